// quorlin-sim: a simulated ccTalk bus behind a pseudo-terminal, driven by control lines.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "options.h"
#include "pty_simulator.h"

int main(int argc, char** argv) {
    using namespace quorlin;
    const std::vector<std::string> args(argv + 1, argv + argc);
    SSimOptions options;
    std::string error;
    if (!ParseSimOptions(args, options, error)) {
        std::cerr << "quorlin-sim: " << error << "\n" << SimUsage();
        return 2;
    }
    if (options.help) {
        std::cout << SimUsage();
        return 0;
    }
    // A reader of our output that goes away must not kill the bus mid-session.
    std::signal(SIGPIPE, SIG_IGN);

    CPtySimulator simulator(options.config);
    if ((options.tap && !simulator.OpenTap(error)) || !simulator.Start(error)) {
        std::cerr << "quorlin-sim: " << error << "\n";
        return 1;
    }
    std::cout << simulator.PortPath() << std::endl;
    if (options.tap) std::cout << simulator.TapPath() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        const SControlResult result = simulator.Control(line);
        if (result.status == EControlStatus::Refused) {
            std::cerr << result.message << std::endl;
        } else if (!result.message.empty()) {
            std::cout << result.message << std::endl;
        }
        if (result.status == EControlStatus::Quit) break;
    }
    simulator.Stop();
    return 0;
}
