// quorlin-cli --monitor and --replay: listens to a bus that another host drives (or reads back
// what was heard) and prints one line per frame, then a summary. Nothing is written to the
// port. The rest of quorlin-cli is not involved: main reads the command line and hands a
// command line that names --monitor or --replay over here as a whole.
#pragma once

#include <optional>
#include <string>

namespace quorlin {

struct MonitorOptions {
    bool monitor = false;
    std::string replay;
    std::string port;
    unsigned baud = 9600;
    std::optional<bool> encrypt;
    std::optional<int> code;
    std::string capture;
    std::string pcap;
    std::optional<std::string> checksum;  // crc16, sum8 or auto (the default)
};

// What "quorlin-cli --monitor --help" prints.
const char* MonitorUsage();

// Empty when the options make sense together, else why not.
std::string CheckMonitorOptions(const MonitorOptions& options);

// The exit status: 0 listened or replayed to the end (Ctrl-C ends listening), 2 a usage
// error, a port that cannot be opened or went away, or a file that cannot be read or written.
int RunMonitor(const MonitorOptions& options);

}  // namespace quorlin
