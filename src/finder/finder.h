// The device finder: for the operator whose tool meets silence, it tries what the usual causes
// need, and stops as soon as what it will advise can no longer change. On the configured port at
// the configured speed: a simple poll as configured, then with the encryption the other way;
// then the address poll in every framing (CRC-16 and the 8-bit checksum, with and without the
// encryption layer under the current code), and simple polls to the addresses it brings up,
// best first, only while one of them could still be a better device to advise; when nothing
// answered in good order, simple polls to the usual addresses of bill validators. Each device
// that answers is asked for its manufacturer, category and product code. Every probe is read
// from the raw bytes, so it also tells whether the interface returns the host's bytes. Nothing
// else is sent: no request that changes a device. Other ports and speeds follow only while
// nothing has answered.
//
// Every wait comes from the protocol's timing at the line's speed: a device starts its reply
// within 50 ms and leaves no longer gap inside it; it answers the address poll 4 ms per unit of
// its address after it, and listens again 1.2 s after it. The host's own delays (an adapter's
// latency timer, the echo's round trip measured on the line) are added.
//
// Standard library only. The link (a port opened raw, a write, one timer, a clock) and the front
// (progress, the end) are interfaces; the Qt adapter drives them on an event queue, tests on a
// made-up clock. All calls come on one thread, one event at a time.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "finder/probe.h"

namespace quorlin {

using FindClock = std::chrono::steady_clock;
using FindTime = FindClock::time_point;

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

// The protocol's timing.
inline constexpr int kReplyStartMs = 50;  // from the end of a request to the start of its reply
inline constexpr int kInterByteMs = 50;   // the longest gap between two bytes of one message
inline constexpr int kAddressAnswerSlotMs = 4;  // the address poll's answer: this much per address unit
inline constexpr int kAddressPollDeafMs = 1200;  // devices listen again this long after it
// The host's own delays on top: a USB adapter's latency timer (16 ms by default) and scheduling.
inline constexpr int kHostSlackMs = 30;
// Addresses the address poll brings up are followed up to this many per line; more than that
// in one window is a noisy line rather than a bus.
inline constexpr std::size_t kMaxFollowedAddresses = 16;

// The addresses bill validators come at: 40, and 41 to 47 where several share a bus.
std::vector<unsigned> UsualValidatorAddresses();
// The rates Setup offers, which a search over line speeds tries.
std::vector<unsigned> FindLineSpeeds();

// One byte's time on the wire at `baud` (8N1).
std::chrono::microseconds ByteTimeAt(unsigned baud);
// How long a probe of `requestBytes` waits for the first byte of a reply at `baud` before it
// counts as unanswered, `latency` being the line's measured extra round trip.
std::chrono::milliseconds ProbeWindow(unsigned baud, std::size_t requestBytes,
                                      std::chrono::milliseconds latency = {});
// How long the address poll in every framing, written at once, keeps the line.
std::chrono::milliseconds AddressPollWindow(unsigned baud, std::chrono::milliseconds latency = {});

struct SFindPlan {
    SFindSettings settings;
    std::vector<SFindLine> lines;     // the configured port at its speed first
    std::vector<unsigned> addresses;  // searched when the address poll brings nothing up
};

// The plan for `settings`: its port at its speed, then every other port of `ports` and speed of
// `bauds` (each combination once).
SFindPlan MakeFindPlan(const SFindSettings& settings, const std::vector<std::string>& ports = {},
                       const std::vector<unsigned>& bauds = {});

enum class EReplyKind {
    Ack,         // an acknowledge
    Nak,         // a NAK: the device hears and refuses
    Other,       // another header (busy, say), in good order
    Unreadable,  // the same frame to the host came back twice, its checksum holding in no
                 // framing tried: a device that cannot read us (another code, say)
};

// Whether the row is a device the tool can talk to: a frame with a good checksum answered.
bool InGoodOrder(EReplyKind kind);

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
    bool noise = false;  // bytes came back that made no frame for the host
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
    virtual void StartTimer(std::chrono::milliseconds span) = 0;
    virtual void StopTimer() = 0;
    virtual FindTime Now() const = 0;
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

    // Events. `at`: when the bytes were read.
    void BytesReceived(const Bytes& bytes, FindTime at);
    void TimerExpired();

    const SFindPlan& Plan() const { return plan_; }
    const SFindReport& Report() const { return report_; }

  private:
    enum class EPhase { Idle, Probing, Gap };
    enum class EStage { Configured, AddressPoll, FollowUp, UsualAddresses, Identify, Done };
    struct SStep {
        SStep() = default;
        explicit SStep(std::vector<SProbe> all) : probes(std::move(all)) {}
        explicit SStep(const SProbe& probe, std::size_t row = 0, Bytes first = {})
            : probes{probe}, device(row), firstFrame(std::move(first)) {}
        std::vector<SProbe> probes;  // one, or the address poll in every framing
        std::size_t device = 0;      // an identification request: the row it fills
        Bytes firstFrame;            // a repeat: the unreadable frame the first try got
    };
    // How good a device to advise is: CRC-16 in good order before the 8-bit checksum before an
    // unreadable answer; then fewer changes to the settings; then the configured destination;
    // then the lower address.
    struct SRank {
        int kind = 3;  // 3: nothing
        int changes = 0;
        bool otherAddress = false;
        unsigned address = 0;
        auto operator<=>(const SRank&) const = default;
    };

    void OpenNextLine();
    void PlanLine();
    void NextStep();
    bool NextStage();
    bool Worth(const SStep& step) const;
    void Send(SStep step);
    void EndProbe();
    void TakeResult(const SStep& step);
    void TakeAddresses();
    void TakePoll(const SStep& step, const SProbeResult& result);
    void AddDevice(const SProbe& probe, bool echo, EReplyKind kind);
    void QueueIdentification();
    void EndLine();
    void Finish();
    SRank RankOf(const SProbe& probe, int kind) const;
    SRank BestOnLine() const;
    bool FoundOnLine() const;
    int StepsLeftEstimate() const;
    std::string Describe(const SStep& step) const;

    CFinderLink& link_;
    CFinderFront& front_;
    SFindPlan plan_;
    SFindReport report_;
    CodeDigits code_{};
    EPhase phase_ = EPhase::Idle;
    EStage stage_ = EStage::Done;
    std::size_t lineIndex_ = 0;
    std::deque<SStep> steps_;
    std::vector<SProbe> sent_;  // simple polls sent on this line
    SStep current_;
    Bytes wire_;
    Bytes heard_;
    std::vector<FindTime> heardAt_;  // when each byte of heard_ was read
    FindTime wroteAt_{};
    std::chrono::milliseconds latency_{0};  // the echo's round trip beyond its wire time
    int done_ = 0;
    std::size_t lineFirstDevice_ = 0;
};

}  // namespace quorlin
