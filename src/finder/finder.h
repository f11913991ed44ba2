// The device finder: for the operator whose tool meets silence, it tries what the usual causes
// need, on the configured port and optionally on other ports and line speeds: a simple poll to
// the configured address and to the usual addresses of bill validators, with and without the
// encryption layer (under the current code), in CRC-16 and, to tell it apart only, in the 8-bit
// checksum; then the address poll, and the same polls to every address it brings up. Every
// probe is read from the raw bytes, so it also tells whether the interface returns the host's
// bytes. Each device that answers is asked for its manufacturer, category and product code.
// Nothing else is sent: no request that changes a device.
//
// Standard library only. The link (a port opened raw, a write, one timer) and the front
// (progress, the end) are interfaces; the Qt adapter drives them on an event queue, tests on a
// made-up clock. All calls come on one thread, one event at a time.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "finder/probe.h"

namespace quorlin {

// A port at a line speed.
struct SFindLine {
    std::string port;
    unsigned baud = 9600;
    bool operator==(const SFindLine&) const = default;
};

// The settings in use: where the search starts, and what the advice compares with.
struct SFindSettings {
    std::string port;
    unsigned baud = 9600;
    unsigned destination = 40;
    bool encrypt = true;
    bool echo = true;
    int code = kStartCode;  // the active encryption code
    int timeoutMs = 1000;   // the reply time-out
};

// A probe waits for its answer no longer than this (nor than the reply time-out): devices
// answer a poll within a few milliseconds, and a silent port is tried dozens of times.
inline constexpr int kMaxProbeWindowMs = 250;
// The address poll waits as long as the engine does: every address has its time slot.
inline constexpr int kAddressPollWindowMs = 2000;
// After each probe, bytes still arriving for it are let pass before the next one goes out.
inline constexpr int kProbeGapMs = 20;
// Addresses the address poll brings up are followed up to this many per line.
inline constexpr std::size_t kMaxFollowedAddresses = 16;

// The addresses bill validators come at: 40, and 41 to 47 where several share a bus.
std::vector<unsigned> UsualValidatorAddresses();
// The rates Setup offers, which a search over line speeds tries.
std::vector<unsigned> FindLineSpeeds();

struct SFindPlan {
    SFindSettings settings;
    std::vector<SFindLine> lines;     // the configured port at its speed first
    std::vector<unsigned> addresses;  // the configured destination first
    int probeWindowMs = kMaxProbeWindowMs;
    int addressPollWindowMs = kAddressPollWindowMs;
};

// The plan for `settings`: its port at its speed, then every other port of `ports` and speed of
// `bauds` (each combination once).
SFindPlan MakeFindPlan(const SFindSettings& settings, const std::vector<std::string>& ports = {},
                       const std::vector<unsigned>& bauds = {});

enum class EReplyKind {
    Ack,              // an acknowledge
    Nak,              // a NAK: the device hears and refuses
    Other,            // another header (busy, say), in good order
    Unreadable,       // a frame came back, but its checksum holds in no framing tried
    AddressPollOnly,  // it answered the address poll and no simple poll
};

struct SFoundDevice {
    SFindLine line;
    bool echo = false;  // the interface returned the host's bytes
    unsigned address = 0;
    EChecksum checksum = EChecksum::Crc16;
    bool encrypt = false;  // under the current code
    EReplyKind reply = EReplyKind::Ack;
    std::string manufacturer;  // empty when not read
    std::string category;
    std::string productCode;
};

struct SLineOutcome {
    SFindLine line;
    bool opened = false;
    std::string error;   // why it could not be opened, or went away
    bool echo = false;   // the interface returned the host's bytes at least once
    bool noise = false;  // bytes came back that made no frame
};

struct SFindReport {
    std::vector<SFoundDevice> devices;
    std::vector<SLineOutcome> lines;
    bool cancelled = false;
};

class CFinderLink {
  public:
    virtual ~CFinderLink() = default;
    // Opens the port at the speed, 8N1, every byte read handed to BytesReceived as it comes.
    // False, with the reason in words, when it cannot; it is then closed.
    virtual bool OpenLine(const SFindLine& line, std::string& reason) = 0;
    virtual void CloseLine() = 0;
    // Writes and waits until the bytes have left. False, with the reason, when the port fails.
    virtual bool WriteLine(const Bytes& bytes, std::string& reason) = 0;
    // One timer; starting it again restarts it.
    virtual void StartTimer(int milliseconds) = 0;
    virtual void StopTimer() = 0;
};

class CFinderFront {
  public:
    virtual ~CFinderFront() = default;
    // What is being tried now, as one line; `step` of about `steps` (follow-ups add steps).
    virtual void FindProgress(const std::string& text, int step, int steps) = 0;
    // The search has ended (or was cancelled); the report is complete.
    virtual void FindFinished() = 0;
};

class CDeviceFinder {
  public:
    CDeviceFinder(CFinderLink& link, CFinderFront& front) : link_(link), front_(front) {}

    void Start(SFindPlan plan);
    // Ends the search at once: the timer stops, the port closes, the report keeps what was found.
    void Cancel();
    bool Running() const { return phase_ != EPhase::Idle; }

    // Events.
    void BytesReceived(const Bytes& bytes);
    void TimerExpired();

    const SFindPlan& Plan() const { return plan_; }
    const SFindReport& Report() const { return report_; }

  private:
    enum class EPhase { Idle, Probing, Gap };
    struct SStep {
        SProbe probe;
        std::size_t device = 0;  // an identification request: the row it fills
    };

    void OpenNextLine();
    void PlanLine();
    void NextStep();
    void EndProbe();
    void TakeResult(const SStep& step, const SProbeResult& result);
    void FollowUp(unsigned address);
    void QueueIdentification();
    void EndLineRows();
    void EndLine();
    void Finish();
    int StepsLeftEstimate() const;
    std::string Describe(const SStep& step) const;

    CFinderLink& link_;
    CFinderFront& front_;
    SFindPlan plan_;
    SFindReport report_;
    CodeDigits code_{};
    EPhase phase_ = EPhase::Idle;
    std::size_t lineIndex_ = 0;
    std::deque<SStep> steps_;
    SStep current_;
    Bytes wire_;
    Bytes heard_;
    int done_ = 0;
    bool identified_ = false;  // this line's identification requests are queued
    std::size_t lineFirstDevice_ = 0;
    // Addresses on this line: polled already, and what was heard from them short of an answer.
    std::vector<unsigned> polled_;
    struct SHeardOnly {
        unsigned address;
        bool echo;
        bool encrypt;
        EReplyKind kind;
    };
    std::vector<SHeardOnly> heardOnly_;
};

}  // namespace quorlin
