// What the whole session saw on the line, for the hints quorlin-cli gives on standard error
// about the usual faults, each naming the option that fixes it: a port on which nothing echoes
// (not the bus, or an interface that does not return the host's bytes), echoes and no reply at
// all (no device at that address, or one on another speed or checksum), replies that all fail
// their checksum (another code, the encryption the other way, the 8-bit checksum), replies
// where echoes should be (--echo off) or echoes where replies should be (--echo on), and a port
// that cannot be opened (permission, busy, absent). A hint is given only when every
// transaction of the session points the same way.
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
    // One transaction has ended with this echo and reply (either may be empty), for the
    // request it opened with (plain; empty when not known).
    void Transaction(const Bytes& echo, const Bytes& reply, const Bytes& request = {});

    // Hints about the session as a whole, each one line without its line end; none when
    // nothing points to one of the usual faults. `port` as the operator should read it (its
    // device path), `destination` and `echo` the settings in use.
    std::vector<std::string> Hints(bool encrypted, const std::string& port,
                                   int destination = 40, bool echo = true) const;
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
    int sum8Replies_ = 0;    // of the bad checksums, replies whose 8-bit sum is good
    int repliesForEchoes_ = 0;  // the first frame back was a reply to the host, not the request
    int echoesForReplies_ = 0;  // the frame taken for the reply was the request itself
};

// What to try when the port could not be opened; none when there is nothing to add to the
// reason itself.
std::vector<std::string> PortOpenHints(const CPortError& error, const std::string& port);

// Told once when a port on a device server opens: the network's delay, so that the operator
// can choose a reply time-out that leaves room for it.
std::string NetworkDelayNote(const std::string& port, std::chrono::microseconds roundTrip,
                             int timeoutMs);

}  // namespace quorlin
