// quorlin-cli --monitor end to end on a bus saturated at 115200 baud: the bus of monitor_bench
// (frames back to back, no pause) written into a pseudo-terminal at the line's pace, 11,520
// bytes a second in a slice every millisecond, while quorlin-cli --monitor listens on the other
// side and prints every line (to a file). Printed: the monitor process's CPU time per second of
// traffic (all its threads, from the kernel's scheduler statistics, start-up left out), the
// lines it printed against the frames sent, and monitor_bench's in-process figure for the
// same traffic measured in this run, side by side.
//
// Usage: monitor_cli_bench [SECONDS]   (default 20)
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/bus_monitor.h"
#include "saturated_bus.h"

namespace quorlin {
namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of `pid` so far, in seconds (nanosecond resolution).
double ProcessCpu(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) total += static_cast<double>(ns) / 1e9;
    }
    ::closedir(dir);
    return total;
}

double OwnCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// monitor_bench's measurement on the same stream: reads of 32 bytes, every line formatted.
double InProcess(const Bytes& stream) {
    MonitorSettings settings;
    settings.baud = bench::kSaturatedBaud;
    const MonitorTime character = CharacterTime(settings.baud);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::size_t characters = 0;
        CBusMonitor monitor(settings, [&](const WireEvent&, const DecodedEvent& read) {
            characters += MonitorLine(read).size();
        });
        const double start = OwnCpu();
        for (std::size_t at = 0; at < stream.size(); at += 32) {
            const std::size_t k = std::min<std::size_t>(32, stream.size() - at);
            monitor.Feed(std::span(stream).subspan(at, k),
                         character * static_cast<MonitorTime::rep>(at + k));
        }
        monitor.Finish();
        best = std::min(best, OwnCpu() - start);
        if (characters == 0) return -1;
    }
    return best;
}

std::size_t CountLines(const std::string& path) {
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" ms  ") != std::string::npos) ++lines;
    return lines;
}

int Run(int seconds) {
    std::size_t frames = 0;
    const Bytes stream = bench::SaturatedStream(seconds, nullptr, frames);
    const double traffic =
        static_cast<double>(stream.size()) / static_cast<double>(bench::kBytesPerSecond);

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);

    char lines[] = "/tmp/monitor_cli_bench.XXXXXX";
    const int out = ::mkstemp(lines);
    int errPipe[2];
    if (out < 0 || ::pipe(errPipe) != 0) return 1;
    const std::string baud = std::to_string(bench::kSaturatedBaud);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        ::execl(QUORLIN_CLI, QUORLIN_CLI, "--monitor", "--port", name, "--baud", baud.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(errPipe[1]);
    ::close(slave);
    // Listening once it says so on standard error.
    std::string said;
    for (char c; said.find('\n') == std::string::npos && ::read(errPipe[0], &c, 1) == 1;) said += c;
    if (said.rfind("Listening on", 0) != 0) {
        std::fprintf(stderr, "quorlin-cli --monitor did not start: %s\n", said.c_str());
        return 1;
    }

    const double cpuBefore = ProcessCpu(pid);
    const auto start = Clock::now();
    std::size_t written = 0;
    for (int tick = 1; written < stream.size(); ++tick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t due =
            std::min(stream.size(), static_cast<std::size_t>(elapsed * bench::kBytesPerSecond));
        while (written < due) {
            const ssize_t n = ::write(master, stream.data() + written, due - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last lines
    const double cpu = ProcessCpu(pid) - cpuBefore;
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t printed = CountLines(lines);
    ::unlink(lines);
    ::close(master);

    const double inProcess = InProcess(stream);
    const double perSecond = cpu / traffic * 1e3;
    const double benchPerSecond = inProcess / traffic * 1e3;
    std::printf(
        "quorlin-cli --monitor at %u baud, frames back to back, end to end: %.2f ms CPU per "
        "second of traffic (%.2f %% of a core; %zu lines for %zu frames over %.0f s)\n",
        bench::kSaturatedBaud, perSecond, perSecond / 10, printed, frames, traffic);
    std::printf(
        "monitor_bench's measurement of the same traffic in process: %.2f ms CPU per second "
        "(best of 3); end to end is %.1f times that\n",
        benchPerSecond, perSecond / benchPerSecond);
    return printed == frames ? 0 : 1;
}

}  // namespace
}  // namespace quorlin

int main(int argc, char** argv) {
    return quorlin::Run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);
}
