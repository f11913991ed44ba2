#include "link_health.h"

#include "link/net_link.h"
#include "link/sum8.h"

namespace {

constexpr std::uint8_t kHostAddress = 1;  // where every reply goes

}  // namespace

namespace quorlin {

void CLinkHealth::Transaction(const Bytes& echo, const Bytes& reply, const Bytes& request) {
    ++transactions_;
    if (!echo.empty()) ++echoed_;
    if (!echo.empty() && reply.empty()) ++unanswered_;
    if (reply.size() >= kMessageOverhead && reply.size() == reply[1] + kMessageOverhead) {
        ++framedReplies_;
        if (!HasValidLengthAndCrc(reply)) {
            ++badChecksums_;
            if (HasValidLengthAndSum8(reply)) ++sum8Replies_;
        }
    }
    if (request.empty()) return;
    // A whole message to the host where the request's echo should be.
    if (echo != request && echo.size() >= kMessageOverhead && echo[0] == kHostAddress &&
        echo.size() == echo[1] + kMessageOverhead)
        ++repliesForEchoes_;
    if (!reply.empty() && reply == request) ++echoesForReplies_;
}

std::vector<std::string> CLinkHealth::Hints(bool encrypted, const std::string& port,
                                            int destination, bool echo) const {
    std::vector<std::string> hints;
    if (transactions_ == 0) return hints;
    if (echo && repliesForEchoes_ == transactions_) {
        hints.push_back(
            "hint: what came back first after each request was the device's reply, "
            "not the echo of the request: the interface does not return the host's "
            "bytes; give --echo off.");
        return hints;
    }
    if (!echo && echoesForReplies_ == transactions_) {
        hints.push_back(
            "hint: each request came back where the reply should be: the interface "
            "returns the host's bytes, as a one-wire bus does; give --echo on.");
        return hints;
    }
    if (echo && unanswered_ == transactions_) {
        hints.push_back("hint: the requests echoed on " + port +
                        " and no device answered at "
                        "address " +
                        std::to_string(destination) +
                        ": the device is at another address or line speed, or speaks another "
                        "checksum; quorlin-cli --find looks for it and names the options to "
                        "give.");
        return hints;
    }
    if (transactions_ > 0 && echoed_ == 0) {
        hints.push_back("hint: nothing came back from " + port +
                        ", not even the echo of the requests. A ccTalk bus echoes every byte "
                        "the host sends: this is not the port the bus is on, or the interface "
                        "does not return the host's bytes (then give --echo off); quorlin-cli "
                        "--find looks for the device.");
    }
    if (badChecksums_ == 0 || badChecksums_ != framedReplies_) return hints;
    if (sum8Replies_ == badChecksums_) {
        hints.push_back(
            "hint: every reply failed its checksum and carries the 8-bit sum: the "
            "device speaks the 8-bit checksum, which this tool does not; quorlin-cli "
            "--find tells which device answers how.");
    } else if (encrypted) {
        hints.push_back(
            "hint: every reply failed its checksum. With encryption on, that is what a device "
            "on another code gives: give its code with --code NNNNNN (a command that changes "
            "the code prints the new one as [Code] NNNNNN), or --encrypt 0 for a device that "
            "does not encipher.");
    } else {
        hints.push_back(
            "hint: every reply failed its checksum. With encryption off, that is "
            "what a device that enciphers gives: give --encrypt 1 (and its code "
            "with --code NNNNNN).");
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
