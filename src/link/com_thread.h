// The serial port owner: opens a port by name, applies line settings, writes requests and runs
// a reader thread that cuts the incoming bytes into ccTalk frames by their length byte.
//
// A port name "rfc2217://HOST:PORT" or "tcp://HOST:PORT" opens a serial line on a device
// server instead (CNetLink); framing, writes, the lost port and every other promise here are
// the same for it.
//
// Opening is careful with what it is given: a name that could lead outside /dev is refused,
// and so is a path that is no terminal, before anything is written to it. The port's own
// terminal settings are put back when it is closed.
//
// Opening a port on a device server waits for the network (up to CNetLink::kConnectMs and
// kReplyMs); StartOpen and FinishOpen open it without the caller waiting at all.
//
// Threads: Open, StartOpen, FinishOpen, ApplyLineSettings, Write, SetRawMode, SetResetFraming and
// Close are called from the engine's thread. The frame sink and the lost sink are called on the
// reader thread, the frame sink once per frame (or raw chunk), in arrival order, the lost sink
// once, after the last frame, when the port goes away; they must only hand over (post), never touch
// the engine. The reader never calls either after Close has returned.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "link/frame_assembler.h"
#include "link/message.h"
#include "link/port_error.h"

namespace quorlin {

class CNetLink;
class CNetOpening;

class CComThread {
  public:
    using FrameSink = std::function<void(Bytes frame)>;
    using LostSink = std::function<void()>;

    CComThread();
    ~CComThread();
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

    // Opens the port for exclusive use at 9600 8N1 raw and starts the reader. A port that is
    // missing, in use, not a terminal or not this user's to use leaves the object closed; the
    // reason is kept for LastError(). A USB-serial adapter is asked for low latency (its
    // driver otherwise holds received bytes back for several milliseconds).
    bool Open(const std::string& portName, FrameSink sink, LostSink lost = nullptr);

    // For a port on a device server: starts connecting (and, for RFC 2217, setting the line at
    // the rate `mode` names, 8N1) on a thread of its own and returns at once. `done` runs on that
    // thread when the attempt has ended (it must only hand over); the caller then calls
    // FinishOpen. Until then the port is closed (IsOpen() false, writes fail). False, starting
    // nothing and never calling `done`, for a name that is no device server's or a malformed
    // mode (LastError() says which). Close() or another open gives the attempt up.
    bool StartOpen(const std::string& portName, const std::string& mode,
                   std::function<void()> done);
    // Takes the connection StartOpen made and starts the reader on it, as Open does; false, with
    // LastError(), when the attempt failed or none was made.
    bool FinishOpen(FrameSink sink, LostSink lost = nullptr);

    // "baud=RATE parity=N data=8 stop=1". A malformed string or a refused rate leaves the
    // previous settings.
    bool ApplyLineSettings(const std::string& mode);

    // Waits until the driver has taken every byte. Fails, writing nothing, when closed or lost.
    // A write that cannot finish (the line takes no byte for 2 s, or an error part-way) fails
    // with its reason and discards what the driver still holds of the message, so that the
    // next write starts on a clean line.
    bool Write(const Bytes& bytes);

    // Wakes and joins the reader, puts the port's own settings back and closes it. Safe to call
    // when closed.
    void Close();

    bool IsOpen() const { return running_.load(); }
    // Why the last open, line setting or write failed, or why the reader gave the port up
    // (EPortFault::Lost); no fault while the port works.
    CPortError LastError() const;
    // The device path in use, or the one the last open tried; empty before any open. A
    // device server's port is named by its address as given.
    const std::string& DevicePath() const { return path_; }
    // For a port on a device server: the network's round trip measured when it was opened.
    std::optional<std::chrono::microseconds> NetworkRoundTrip() const { return roundTrip_; }

    // Written by the engine at each send (raw for address poll and clash) and time-out.
    void SetRawMode(bool raw) { rawMode_.store(raw); }
    void SetResetFraming() { resetFraming_.store(true); }

    // Every byte that has reached the port since it was first opened: those the reader has
    // read (framed or not) and those still waiting to be read.
    std::uint64_t BytesArrived();

    // Drops every byte that has reached the port and is not handed over yet, held in a half-cut
    // frame or still waiting to be read, and returns them in the order they came. `whileHeld`
    // runs while the reader is held, so that it hands nothing over meanwhile: the owner drops
    // there what was handed over but not taken yet.
    Bytes DiscardInput(const std::function<void()>& whileHeld = nullptr);
    // Takes the bytes of the frame being cut, which has not ended; the next byte starts anew.
    Bytes TakeHalfFrame();
    // Bytes that have reached the port and are not handed over: in a half-cut frame or still
    // waiting to be read.
    std::size_t BytesHeld();
    // How many bytes the port held when it was opened (they were dropped then), once: the
    // count is 0 until the next open.
    std::size_t TakeDroppedAtOpen() { return droppedAtOpen_.exchange(0); }

  private:
    bool OpenNet(FrameSink sink, LostSink lost);
    bool AdoptNet(std::unique_ptr<CNetLink> net, FrameSink sink, LostSink lost);
    bool StartReader(FrameSink sink, LostSink lost);
    // Passes bytes read to the sink, whole in raw mode, else as the frames they complete.
    void Hand(std::span<const std::uint8_t> bytes);
    int DrainNet();
    void ReaderLoop();
    // Reads everything queued now; returns 0, or the error that shows the port has gone.
    int Drain();
    int QueuedBytes() const;
    // The reader's way out when the port goes away: IsOpen() turns false, writes fail.
    void MarkLost(int error);
    bool Fail(EPortFault fault, int error);
    bool Fail(int error);
    bool AbandonWrite(EPortFault fault, int error);
    // Asks a USB-serial driver to pass received bytes on at once; a driver that will not is
    // left as it is.
    void RequestLowLatency();
    void RestorePort();

    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd: Close wakes the reader's poll() through it
    std::atomic<bool> running_{false};
    std::atomic<bool> rawMode_{false};
    std::atomic<bool> resetFraming_{false};
    std::atomic<int> lostError_{0};  // errno that ended the reader, 0 while the port is fine
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::size_t> droppedAtOpen_{0};
    // Held by the reader while it reads, cuts and hands over, and by DiscardInput.
    std::mutex readMutex_;
    CFrameAssembler assembler_;
    std::thread reader_;
    FrameSink sink_;
    LostSink lost_;
    std::string path_;
    CPortError lastError_;
    termios savedTermios_{};         // the port's settings before it was opened here
    int savedSerialFlags_ = -1;      // the serial driver's flags before low latency, -1 unchanged
    std::unique_ptr<CNetLink> net_;  // the device server's connection; fd_ is its socket
    std::unique_ptr<CNetOpening> opening_;  // StartOpen's attempt, until FinishOpen or Close
    std::optional<std::chrono::microseconds> roundTrip_;
};

// Where a port name leads: an absolute path as given, "COMn" (also written "\\.\COMn") to
// /dev/ttyS(n-1), any other bare name under /dev/. A bare name that contains "/" or "..", a name
// with control characters and an empty name lead nowhere: the result is empty.
std::string DevicePathForPort(const std::string& portName);

// The line settings every opener of a port starts from: raw bytes both ways, 8N1 at 9600, no
// flow control of any kind, modem lines ignored.
void MakeRaw8N1(termios& tio);

// Applies what a mode string ("baud=RATE parity=N data=8 stop=1") names to an open terminal.
// 0, or the errno that refused it (a malformed string is EINVAL); a refusal leaves the
// previous settings.
int ApplyLineMode(int fd, const std::string& mode);

}  // namespace quorlin
