#include "link_health.h"

#include "link/net_link.h"

namespace quorlin {

void CLinkHealth::Transaction(const Bytes& echo, const Bytes& reply) {
    ++transactions_;
    if (!echo.empty()) ++echoed_;
    if (!echo.empty() && reply.empty()) ++unanswered_;
    if (reply.size() >= kMessageOverhead && reply.size() == reply[1] + kMessageOverhead) {
        ++framedReplies_;
        if (!HasValidLengthAndCrc(reply)) ++badChecksums_;
    }
}

std::vector<std::string> CLinkHealth::Hints(bool encrypted, const std::string& port) const {
    std::vector<std::string> hints;
    if (transactions_ > 0 && echoed_ == 0) {
        hints.push_back("hint: nothing came back from " + port +
                        ", not even the echo of the requests. A ccTalk bus echoes every byte "
                        "the host sends: this is not the port the bus is on, or the interface "
                        "does not return the host's bytes (then give --echo off); quorlin-cli "
                        "--find looks for the device.");
    }
    if (encrypted && badChecksums_ > 0 && badChecksums_ == framedReplies_) {
        hints.push_back(
            "hint: every reply failed its checksum. With encryption on, that is what a device "
            "on another code gives: give its code with --code NNNNNN (a command that changes "
            "the code prints the new one as [Code] NNNNNN).");
    }
    return hints;
}

std::vector<std::string> CLinkHealth::LateHints(
    std::uint64_t lateBytes, int timeoutMs,
    std::optional<std::chrono::microseconds> roundTrip) const {
    if (lateBytes < kMessageOverhead || unanswered_ < 2) return {};
    std::string hint = "hint: replies kept arriving just after the reply time-out (" +
                       std::to_string(lateBytes) + " late bytes dropped, " +
                       std::to_string(unanswered_) +
                       " requests unanswered in time): a longer --timeout than " +
                       std::to_string(timeoutMs) + " ms would have had them";
    if (roundTrip) hint += " (" + RoundTripText(*roundTrip) + " at connect)";
    return {hint + "."};
}

std::string NetworkDelayNote(const std::string& port, std::chrono::microseconds roundTrip,
                             int timeoutMs) {
    return port + ": " + RoundTripText(roundTrip) + " at connect; the reply time-out (" +
           std::to_string(timeoutMs) +
           " ms) counts from each request's write and must leave room for it both ways";
}

std::vector<std::string> PortOpenHints(const CPortError& error, const std::string& port) {
    switch (error.fault) {
        case EPortFault::PermissionDenied:
            if (error.joinHelps) {
                return {
                    "hint: `id -nG` lists the groups of this session; a group joined since "
                    "logging in counts only after logging in again."};
            }
            return {"hint: `ls -l " + port + "` shows who may use the port."};
        case EPortFault::Busy:
            return {"hint: `fuser -v " + port +
                    "` shows which program holds it (another quorlin, a terminal program, a "
                    "modem manager)."};
        case EPortFault::NoSuchPort:
        case EPortFault::NotATerminal:
            return {"hint: quorlin-cli --list-ports lists the serial ports of this machine."};
        default:
            return {};
    }
}

}  // namespace quorlin
