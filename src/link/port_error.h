// Why a serial port could not be opened, refused its line settings, or went away: one reason
// from a short list, with what the operator needs to put it right (the group that may use the
// device node, say), and one text for every front end.
#pragma once

#include <string>

namespace quorlin {

enum class EPortFault {
    None,
    NoSuchPort,        // no device node, or no device behind it
    PermissionDenied,  // the node exists, this user may not read and write it
    Busy,              // another program (or another owner in this one) has the port
    NotATerminal,      // a file, directory, pipe or device that is no serial port
    BadName,           // a name that leads nowhere; no file was touched
    Lost,              // the port was open and went away: unplugged or hung up
    LineSettings,      // the port refused the requested line settings
    WriteStalled,      // a write could not finish: the line took no byte for too long
    NoSuchHost,        // a network port's host name did not resolve (detail: the resolver's word)
    Unreachable,       // no device server accepted the connection at the address named
    System,            // any other failure, by its system error
};

struct CPortError {
    EPortFault fault = EPortFault::None;
    int error = 0;       // the system error behind it (errno), 0 when there is none
    std::string port;    // the device path, or the name as given when it leads nowhere
    std::string detail;  // LineSettings: the mode string that was refused; NoSuchHost: why
    // PermissionDenied: the group that owns the device node, and whether joining it would help
    // (the node gives its group read and write, and this process is not in that group yet).
    std::string group;
    bool joinHelps = false;

    explicit operator bool() const { return fault != EPortFault::None; }
};

CPortError MakePortError(EPortFault fault, int error, std::string port);

// Sorts a system error met while opening `path` into its reason. For a refused permission the
// device node is looked at to name its group.
CPortError PortErrorFromErrno(int error, const std::string& path);

// The reason in words, without the port's name (the caller says which port): "no such port",
// "permission denied: ...", "busy: ...", and so on. Empty for no error.
std::string PortErrorText(const CPortError& error);

}  // namespace quorlin
