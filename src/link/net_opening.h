// One attempt to open a port on a device server, made on a thread of its own, so that the thread
// that asked (the window's) never waits for the network: a server whose host is switched off
// keeps a connect pending for CNetLink::kConnectMs, and one that connects but does not answer
// keeps the line settings waiting for CNetLink::kReplyMs.
//
// The owner gives the attempt up by destroying it (or Abandon): the attempt's thread is woken,
// closes what it opened and ends by itself; the owner does not wait for it, not even for a host
// name still being resolved.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/port_error.h"

namespace quorlin {

class CNetLink;

class CNetOpening {
  public:
    using Done = std::function<void()>;

    // Starts opening `name` (rfc2217:// or tcp://) at `baud` 8N1. `done` runs once, on the
    // attempt's thread, when the attempt has ended, unless it was given up before: it must only
    // hand over (post), and Take then gives the result.
    CNetOpening(const std::string& name, unsigned baud, Done done);
    ~CNetOpening() { Abandon(); }
    CNetOpening(const CNetOpening&) = delete;
    CNetOpening& operator=(const CNetOpening&) = delete;

    // Gives the attempt up. Once this has returned, `done` is not running and never runs.
    void Abandon();
    // After `done`: the open connection, or nothing with `error` saying why.
    std::unique_ptr<CNetLink> Take(CPortError& error);

  private:
    struct SShared;
    std::shared_ptr<SShared> shared_;
};

}  // namespace quorlin
