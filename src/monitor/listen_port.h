// The port a bus monitor listens on, and the loop that listens on it. The port is opened for
// reading only, so that not one byte can reach the bus through it; the line is set raw at the
// chosen speed, and whatever was queued before listening started is dropped.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/message.h"
#include "link/net_link.h"
#include "monitor/wire_event.h"

namespace quorlin {

class CListenPort {
  public:
    CListenPort() = default;
    ~CListenPort();
    CListenPort(const CListenPort&) = delete;
    CListenPort& operator=(const CListenPort&) = delete;

    // False, with the reason, when the port cannot be opened, is no terminal or refuses the
    // speed.
    bool Open(const std::string& portName, unsigned baud, std::string& error);

    enum class Event { Read, Quiet, Woken, Lost };

    // Waits until bytes arrive (appended to `bytes`), `quietMs` pass without any (-1: no
    // limit), or `wake` becomes readable. Lost, with the reason, when the port has gone away
    // (a hang-up, an unplugged adapter); what it still held is in `bytes`.
    Event Wait(int quietMs, int wake, Bytes& bytes, std::string& error);

  private:
    int fd_ = -1;
    termios saved_{};  // the port's settings before the monitor opened it
    // A port on a device server (rfc2217://, tcp://): only its line bytes are heard; the
    // monitor writes nothing to the line through it either.
    std::unique_ptr<CNetLink> net_;
};

// Where the listening loop hands what it hears; times count from the loop's `start`.
struct ListenSinks {
    // Bytes just read, stamped with the time they were read.
    std::function<void(const Bytes& bytes, MonitorTime at)> heard;
    // Nothing has arrived since the last bytes up to `now`: a pause long enough to settle what
    // the monitor holds. Told until the line has been quiet for longer than `gap`.
    std::function<void(MonitorTime now)> quiet;
};

enum class ListenEnd { Woken, Lost };

// After a read the listener lets the line queue up a while before it reads again. While the
// line is busy (the last read found it at least half full since the read before) that is the
// time of 2048 characters at the line speed, at most 200 ms: on a saturated 115200-baud line
// about 5 reads a second instead of one for every byte or two, each line shown at most 0.2 s
// late. Each wake-up finds the caches cold on a busy machine and costs far more than the bytes
// it reads: with 50 ms batches the whole monitor cost about twice as much. Otherwise it is the
// pause `gap` that ends what is held, so that on a line with pauses each pause falls between
// reads. A pause within a busy window is seen before that read's bytes rather than among them
// (frames are found by their checksum either way).
inline constexpr int kBatchCharacters = 2048;
inline constexpr MonitorTime kLongestBatch = std::chrono::milliseconds(200);
// `bytes` were read `since` after the read before.
MonitorTime BatchWindow(MonitorTime gap, std::size_t bytes, MonitorTime since);

// Reads `port` until `wake` becomes readable or the port goes away (Lost, with the reason in
// `error`), in batches (BatchWindow). After bytes, it wakes once `gap` has passed without more,
// so that the monitor hears of the pause on time; with nothing held it sleeps until something
// happens.
ListenEnd ListenUntilWoken(CListenPort& port, MonitorTime gap, int wake,
                           std::chrono::steady_clock::time_point start, const ListenSinks& sinks,
                           std::string& error);

}  // namespace quorlin
