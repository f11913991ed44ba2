// quorlin-cli --monitor and --replay: listens to a bus that another host drives (or reads back
// what was heard) and prints one line per frame, then a summary. Nothing is written to the
// port. The rest of quorlin-cli is not involved: a command line that names --monitor or
// --replay is handled here as a whole.
#pragma once

#include <string>
#include <vector>

namespace quorlin {

bool WantsMonitor(const std::vector<std::string>& args);

// The exit status: 0 listened or replayed to the end (Ctrl-C ends listening), 2 a usage
// error, a port that cannot be opened or went away, or a file that cannot be read or written.
int RunMonitorCli(const std::vector<std::string>& args);

}  // namespace quorlin
