// The port a bus monitor listens on. It is opened for reading only, so that not one byte can
// reach the bus through it; the line is set raw at the chosen speed, and whatever was queued
// before listening started is dropped.
#pragma once

#include <termios.h>

#include <string>

#include "link/message.h"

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

    enum class Event { Bytes, Quiet, Woken, Lost };

    // Waits until bytes arrive (appended to `bytes`), `quietMs` pass without any (-1: no
    // limit), or `wake` becomes readable. Lost, with the reason, when the port has gone away
    // (a hang-up, an unplugged adapter); what it still held is in `bytes`.
    Event Wait(int quietMs, int wake, Bytes& bytes, std::string& error);

  private:
    int fd_ = -1;
    termios saved_{};  // the port's settings before the monitor opened it
};

}  // namespace quorlin
