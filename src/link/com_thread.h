// The serial port owner: opens a port by name, applies line settings, writes requests and runs
// a reader thread that cuts the incoming bytes into ccTalk frames by their length byte.
//
// Threads: Open, ApplyLineSettings, Write, SetRawMode, SetResetFraming and Close are called from
// the engine's thread. The frame sink is called on the reader thread, once per frame (or raw
// chunk), in arrival order; it must only hand the bytes over (post them), never touch the
// engine. The reader never calls the sink after Close has returned.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "link/frame_assembler.h"
#include "link/message.h"

namespace quorlin {

class CComThread {
  public:
    using FrameSink = std::function<void(Bytes frame)>;

    CComThread() = default;
    ~CComThread();
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

    // Opens the port for exclusive use at 9600 8N1 raw and starts the reader. A port that is
    // missing or in use leaves the object closed; the reason is kept for LastError().
    bool Open(const std::string& portName, FrameSink sink);

    // "baud=RATE parity=N data=8 stop=1". A malformed string or a refused rate leaves the
    // previous settings.
    bool ApplyLineSettings(const std::string& mode);

    // Waits until the driver has taken every byte. Fails, writing nothing, when closed or lost.
    bool Write(const Bytes& bytes);

    // Wakes and joins the reader, then closes the port. Safe to call when closed.
    void Close();

    bool IsOpen() const { return running_.load(); }
    // Why the last open or write failed, or why the reader gave the port up.
    std::string LastError() const;

    // Written by the engine at each send (raw for address poll and clash) and time-out.
    void SetRawMode(bool raw) { rawMode_.store(raw); }
    void SetResetFraming() { resetFraming_.store(true); }

  private:
    void ReaderLoop();
    // Reads everything queued now; returns 0, or the error that shows the port has gone.
    int Drain(CFrameAssembler& assembler);
    // The reader's way out when the port goes away: IsOpen() turns false, writes fail.
    void MarkLost(int error);

    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd: Close wakes the reader's poll() through it
    std::atomic<bool> running_{false};
    std::atomic<bool> rawMode_{false};
    std::atomic<bool> resetFraming_{false};
    std::atomic<int> lostError_{0};  // errno that ended the reader, 0 while the port is fine
    std::thread reader_;
    FrameSink sink_;
    std::string lastError_;
};

// Where a port name leads: an absolute path as given, "COMn" to /dev/ttyS(n-1), any other
// bare name under /dev/.
std::string DevicePathForPort(const std::string& portName);

}  // namespace quorlin
