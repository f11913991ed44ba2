// What the whole session saw on the line, for the hints quorlin-cli gives on standard error
// about the usual faults: a port on which nothing echoes (not the bus, or an interface that does
// not return the host's bytes), replies that all fail their checksum on an enciphered link (the
// device is on another code), and a port that cannot be opened (permission, busy, absent).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/message.h"
#include "link/port_error.h"

namespace quorlin {

class CLinkHealth {
  public:
    // One transaction has ended with this echo and reply (either may be empty).
    void Transaction(const Bytes& echo, const Bytes& reply);

    // Hints about the session as a whole, each one line without its line end; none when
    // nothing points to one of the usual faults.
    std::vector<std::string> Hints(bool encrypted, const std::string& port) const;
    // When replies kept coming after the reply time-out (the engine dropped `lateBytes` late
    // bytes and more than one request went unanswered): a longer --timeout would have had
    // them. The network's round trip, when the port is on a device server, is named as well.
    std::vector<std::string> LateHints(std::uint64_t lateBytes, int timeoutMs,
                                       std::optional<std::chrono::microseconds> roundTrip) const;

  private:
    int transactions_ = 0;
    int echoed_ = 0;
    int framedReplies_ = 0;  // replies as long as their length byte says
    int badChecksums_ = 0;   // of those, the ones whose checksum fails
    int unanswered_ = 0;     // echoed, and no reply by the time-out
};

// What to try when the port could not be opened; none when there is nothing to add to the
// reason itself.
std::vector<std::string> PortOpenHints(const CPortError& error, const std::string& port);

// Told once when a port on a device server opens: the network's delay, so that the operator
// can choose a reply time-out that leaves room for it.
std::string NetworkDelayNote(const std::string& port, std::chrono::microseconds roundTrip,
                             int timeoutMs);

}  // namespace quorlin
