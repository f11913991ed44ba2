// quorlin-sim: a simulated ccTalk bus behind a pseudo-terminal, driven by control lines.
//
// It runs until "quit", SIGINT or SIGTERM. Standard input is only read while it can be: at its
// end, or when it is absent, the bus goes on serving; and when it is the terminal of a shell that
// put the simulator in the background ("quorlin-sim &"), it is left alone (a read would stop the
// process) until the job comes to the foreground.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "options.h"
#include "pty_simulator.h"
#include "quorlin_version.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// How often a simulator in the background of a terminal looks whether it is in the
// foreground again.
constexpr int kForegroundCheckMs = 1000;

enum class EInput { Readable, Background, Gone };

EInput InputState() {
    if (::fcntl(STDIN_FILENO, F_GETFL) < 0) return EInput::Gone;  // closed: <&-
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
        return EInput::Background;
    return EInput::Readable;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorlin;
    const std::vector<std::string> args(argv + 1, argv + argc);
    SSimOptions options;
    std::string error;
    if (!ParseSimOptions(args, options, error)) {
        std::cerr << "quorlin-sim: " << error << "\n"
                  << "(quorlin-sim --help lists the options)\n";
        return 2;
    }
    if (options.help) {
        std::cout << SimUsage();
        return 0;
    }
    if (options.version) {
        std::cout << VersionLine("quorlin-sim") << "\n";
        return 0;
    }
    // A reader of our output that goes away must not kill the bus mid-session, and a background
    // job must neither stop to read the terminal nor to write to it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "quorlin-sim: cannot create the signal pipe\n";
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);

    CPtySimulator simulator(options.config);
    if ((options.tap && !simulator.OpenTap(error)) || !simulator.Start(error)) {
        std::cerr << "quorlin-sim: " << error << "\n";
        return 1;
    }
    std::cout << simulator.PortPath() << std::endl;
    if (options.tap) std::cout << simulator.TapPath() << std::endl;
    // For the person starting a host of their own: what it must be set to. Standard output stays
    // the port and the control lines' answers, which scripts read.
    for (const std::string& line : SimBanner(options.config)) std::cerr << line << "\n";
    std::cerr << std::flush;

    std::string pending;
    bool inputEnded = false;
    for (bool quit = false; !quit;) {
        const EInput input = inputEnded ? EInput::Gone : InputState();
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0},
                         {input == EInput::Readable ? STDIN_FILENO : -1, POLLIN, 0}};
        const int wait = input == EInput::Background ? kForegroundCheckMs : -1;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;  // SIGINT or SIGTERM
        if (fds[1].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) continue;
        if (n <= 0) {
            // The end of the control lines is not the end of the bus; a last line without its
            // line end still counts.
            inputEnded = true;
            if (pending.empty()) continue;
            pending.push_back('\n');
        } else {
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        for (auto end = pending.find('\n'); end != std::string::npos && !quit;
             end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const SControlResult result = simulator.Control(line);
            if (result.status == EControlStatus::Refused) {
                std::cerr << result.message << std::endl;
            } else if (!result.message.empty()) {
                std::cout << result.message << std::endl;
            }
            quit = result.status == EControlStatus::Quit;
        }
    }
    simulator.Stop();
    return 0;
}
