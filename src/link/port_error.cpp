#include "link/port_error.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quorlin {
namespace {

struct ErrnoFault {
    int error;
    EPortFault fault;
};

// What the system errors of open(), flock() and the terminal calls mean for the operator.
constexpr std::array<ErrnoFault, 11> kErrnoFaults{{
    {ENOENT, EPortFault::NoSuchPort},
    {ENXIO, EPortFault::NoSuchPort},
    {ENODEV, EPortFault::NoSuchPort},
    {ENOTDIR, EPortFault::NoSuchPort},
    {EACCES, EPortFault::PermissionDenied},
    {EPERM, EPortFault::PermissionDenied},
    {EROFS, EPortFault::PermissionDenied},
    {EBUSY, EPortFault::Busy},
    {EWOULDBLOCK, EPortFault::Busy},
    {ENOTTY, EPortFault::NotATerminal},
    {EISDIR, EPortFault::NotATerminal},
}};

bool InGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    return found->gr_name != nullptr ? found->gr_name : "";
}

// The usual cause on a desktop: the port belongs to a group ("dialout", "uucp") that the user
// has not joined, and the cure is to join it.
void DescribePermission(const std::string& path, CPortError& error) {
    struct stat node {};
    if (path.empty() || ::stat(path.c_str(), &node) != 0) return;
    error.group = GroupName(node.st_gid);
    const bool groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    error.joinHelps = !error.group.empty() && groupMayUse && !InGroup(node.st_gid);
}

}  // namespace

CPortError MakePortError(EPortFault fault, int error, std::string port) {
    CPortError result;
    result.fault = fault;
    result.error = error;
    result.port = std::move(port);
    return result;
}

CPortError PortErrorFromErrno(int error, const std::string& path) {
    CPortError result;
    result.error = error;
    result.port = path;
    const auto it = std::find_if(kErrnoFaults.begin(), kErrnoFaults.end(),
                                 [error](const ErrnoFault& e) { return e.error == error; });
    result.fault = it != kErrnoFaults.end() ? it->fault : EPortFault::System;
    if (result.fault == EPortFault::PermissionDenied) DescribePermission(path, result);
    return result;
}

std::string PortErrorText(const CPortError& e) {
    // A device server on the network: the same reasons, in the words of a connection.
    const bool network = e.port.find("://") != std::string::npos;
    switch (e.fault) {
        case EPortFault::None:
            return {};
        case EPortFault::NoSuchPort:
            return "no such port";
        case EPortFault::PermissionDenied:
            if (e.joinHelps) {
                return "permission denied: the port belongs to the group \"" + e.group +
                       "\"; join it with `sudo usermod -aG " + e.group +
                       " $USER`, then log in again";
            }
            return "permission denied: this user may not read and write the port";
        case EPortFault::Busy:
            return "busy: another program is using the port";
        case EPortFault::NotATerminal:
            return "not a serial port (not a terminal)";
        case EPortFault::BadName:
            if (e.port.empty()) return "no port name given";
            if (network) {
                return "not a network port name: give rfc2217://HOST:PORT or tcp://HOST:PORT";
            }
            return "not a port name: a name that does not begin with \"/\" may not contain \"/\", "
                   "\"..\" or control characters";
        case EPortFault::Lost:
            if (network) return "the connection to the device server was lost";
            return "the port was lost (unplugged or hung up)";
        case EPortFault::LineSettings:
            if (network && e.error == ETIMEDOUT) {
                return "the device server did not confirm the line settings \"" + e.detail +
                       "\" (is it an RFC 2217 port? a raw one is tcp://)";
            }
            if (network) {
                return "the device server refused the line settings \"" + e.detail + "\"";
            }
            return "the port refused the line settings \"" + e.detail + "\"";
        case EPortFault::WriteStalled:
            return "the write stalled (the line took no byte for " + e.detail +
                   "); the rest of the message was discarded";
        case EPortFault::NoSuchHost:
            return "no such host (" + e.detail + ")";
        case EPortFault::Unreachable:
            return std::string("no device server answers there (") +
                   std::strerror(e.error != 0 ? e.error : ECONNREFUSED) + ")";
        case EPortFault::System:
            break;
    }
    return std::strerror(e.error != 0 ? e.error : EIO);
}

}  // namespace quorlin
