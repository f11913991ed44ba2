// The simulated bus behind a pseudo-terminal: the host opens PortPath() as it would open a
// serial port. One thread serves the master side with ppoll(): it reads what the host wrote,
// puts it on the line (CSimLine) and writes what the line delivers back when it is due. Every
// wait is the poll's time-out until the next byte is due; nothing sleeps and nothing spins.
//
// The host's speed is the one it set on its end of the terminal: the master reports the slave's
// settings, read each time the host writes. The devices run at it too, unless the configuration
// fixes their speed; then a host at another speed garbles what they hear and reads garbage.
//
// Control() may be called from any thread; it is serialised with the serving thread.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "control.h"
#include "line.h"
#include "tap.h"

namespace quorlin {

class CPtySimulator {
  public:
    explicit CPtySimulator(const SSimConfig& config);
    ~CPtySimulator();
    CPtySimulator(const CPtySimulator&) = delete;
    CPtySimulator& operator=(const CPtySimulator&) = delete;

    // Opens the pseudo-terminal and starts serving it. False, with the reason, on failure.
    bool Start(std::string& error);
    // Ends the serving thread and closes the pseudo-terminal. Safe to call more than once.
    void Stop();

    // The slave side, for example /dev/pts/3; empty before Start.
    std::string PortPath() const { return portPath_; }

    // A second terminal that hears every byte of the bus (see CPtyTap); before Start.
    bool OpenTap(std::string& error) { return tap_.Open(error); }
    std::string TapPath() const { return tap_.Path(); }

    SControlResult Control(const std::string& line);

  private:
    void Serve();
    void ReadFromHost(SimTime now);
    void TakeLineSpeed();
    void SendToHost(SimTime now);
    void FlushOutput();

    mutable std::mutex mutex_;  // guards line_
    CSimLine line_;
    std::string portPath_;
    int master_ = -1;
    int slave_ = -1;  // kept open so that the master never sees a hang-up between host opens
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    CPtyTap tap_;

    // Serving thread only.
    Bytes ready_;  // due, not yet taken by the pty
    bool masterLost_ = false;
};

}  // namespace quorlin
