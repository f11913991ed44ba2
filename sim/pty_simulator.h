// The simulated bus behind a pseudo-terminal: the host opens PortPath() as it would open a
// serial port. One thread serves the master side with poll(): it reads what the host wrote,
// hands it to the bus and writes the bus's output back when it is due. Timed answers ride on
// poll time-outs; nothing sleeps.
//
// Control() may be called from any thread; it is serialised with the serving thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bus.h"
#include "control.h"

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

    SControlResult Control(const std::string& line);

  private:
    using Clock = std::chrono::steady_clock;

    void Serve();
    int PollTimeoutMs(Clock::time_point now) const;
    void ReadFromHost(Clock::time_point now);
    void MoveDueOutput(Clock::time_point now);
    void FlushOutput();

    mutable std::mutex mutex_;  // guards bus_
    CSimBus bus_;
    std::string portPath_;
    int master_ = -1;
    int slave_ = -1;  // kept open so that the master never sees a hang-up between host opens
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;

    // Serving thread only.
    std::multimap<Clock::time_point, Bytes> scheduled_;  // equal times keep their order
    Bytes ready_;                                        // due, not yet taken by the pty
    Clock::time_point lastInput_{};
    bool masterLost_ = false;
};

}  // namespace quorlin
