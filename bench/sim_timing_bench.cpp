// How close the simulated bus keeps to the time of a real wire. A host opens the simulator's
// pseudo-terminal at a line speed and runs simple polls one after another (5 bytes out, echo and
// 5-byte acknowledge back). For each transaction it compares the time from its write to the
// last byte of the reply with the wire's floor (10 bytes at the byte time, plus the device's
// turnaround), and for each byte the moment it was read with the moment its stop bit ends on
// the wire. The simulator never delivers early; the figures say how late it is.
//
// Usage: sim_timing_bench [POLLS]   (default 200 per line speed)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/cipher.h"
#include "pty_simulator.h"

namespace quorlin {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

struct SRun {
    const char* label;
    speed_t hostSpeed;
    unsigned baud;
    bool fast;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
    return values[k];
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / values.size();
}

// Reads `count` bytes, noting when each was read; false when they do not come within a second
// beyond anything the simulator needs.
bool ReadTimed(int fd, std::size_t count, std::vector<Clock::time_point>& arrived) {
    arrived.clear();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (arrived.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - arrived.size()));
        if (n > 0) arrived.resize(arrived.size() + static_cast<std::size_t>(n), Clock::now());
    }
    return true;
}

bool Measure(const SRun& run, int polls) {
    SSimConfig config;
    config.fast = run.fast;
    CPtySimulator sim(config);
    std::string error;
    if (!sim.Start(error)) {
        std::printf("cannot start the simulator: %s\n", error.c_str());
        return false;
    }
    const int fd = ::open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
        std::printf("cannot open %s\n", sim.PortPath().c_str());
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, run.hostSpeed);
    ::tcsetattr(fd, TCSANOW, &tio);

    const double byteUs = run.fast ? 0.0 : 10 * 1e6 / run.baud;
    const double turnaroundUs = run.fast ? 0.0 : kSimDefaultTurnaroundMs * 1e3;
    const double floorUs = 10 * byteUs + turnaroundUs;
    Bytes request = BuildMessage(40, 254);
    Encipher(SplitCode(kStartCode), std::span(request).subspan(2));

    std::vector<double> transactionUs;
    std::vector<double> byteLateUs;
    std::vector<Clock::time_point> arrived;
    for (int i = 0; i < polls; ++i) {
        const auto sent = Clock::now();
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            !ReadTimed(fd, 10, arrived)) {
            std::printf("%s: poll %d got no answer\n", run.label, i);
            ::close(fd);
            return false;
        }
        transactionUs.push_back(Micros(arrived.back() - sent).count());
        for (std::size_t k = 0; k < arrived.size(); ++k) {
            const double due = (k + 1) * byteUs + (k >= 5 ? turnaroundUs : 0.0);
            byteLateUs.push_back(Micros(arrived[k] - sent).count() - due);
        }
    }
    ::close(fd);
    sim.Stop();

    const double median = Percentile(transactionUs, 0.5);
    std::printf(
        "%-22s floor %8.0f us | transaction median %8.0f us, p99 %8.0f us, mean %8.0f us "
        "(median %+.1f %% over the floor) | byte after its wire time: median %5.0f us, "
        "p99 %5.0f us, never early: %s\n",
        run.label, floorUs, median, Percentile(transactionUs, 0.99), Mean(transactionUs),
        floorUs > 0 ? (median - floorUs) / floorUs * 100 : 0.0, Percentile(byteLateUs, 0.5),
        Percentile(byteLateUs, 0.99),
        *std::min_element(byteLateUs.begin(), byteLateUs.end()) >= 0 ? "yes" : "NO");
    return true;
}

}  // namespace
}  // namespace quorlin

int main(int argc, char** argv) {
    using namespace quorlin;
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const SRun runs[] = {
        {"9600 baud (default)", B9600, 9600, false},
        {"19200 baud", B19200, 19200, false},
        {"115200 baud", B115200, 115200, false},
        {"--fast (no wire time)", B9600, 9600, true},
    };
    std::printf(
        "simple polls over the simulator's pseudo-terminal, %d per line speed, 8N1, "
        "turnaround %d ms\n",
        polls, kSimDefaultTurnaroundMs);
    for (const SRun& run : runs) {
        if (!Measure(run, polls)) return 1;
    }
    return 0;
}
