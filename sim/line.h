// The wire between the host and the simulated bus, in time, as a one-wire bus at its line speed
// behaves: every byte takes its wire time (a start bit, the data bits, parity when used, the
// stop bits); each byte the host writes comes back as echo once it has crossed the wire, and
// the devices hear it at that same moment. A device starts its reply a turnaround after the end
// of the request, sends it byte by byte, answers one request after another, and does not talk
// while bytes the host wrote are still on their way. Faults of the wire (a reply late or lost, a
// damaged echo, devices deaf for a while) are injected here; the bus keeps its reply modes.
//
// The host and the devices each read the wire at their own speed (uart.h): a host at another
// speed than the devices' garbles what they hear and reads garbage from what they say, and
// answers that overlap in time (several devices answering a broadcast) collide. The interface's
// echo is the host reading its own bytes, always at its own speed.
//
// The line has no clock of its own: the caller says when the host wrote, asks when the next
// byte is due and takes what is due, so that tests can run it on made-up times. Bytes are
// never due before their wire time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bus.h"
#include "uart.h"

namespace quorlin {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

struct SLineSpeed {
    unsigned baud = kSimDefaultBaud;
    unsigned bitsPerByte = 10;  // 8N1: start bit, 8 data bits, stop bit
    bool operator==(const SLineSpeed&) const = default;
};

// One-shot faults that wait for the next reply or echo, and a deaf spell.
struct SLineFaults {
    std::chrono::milliseconds late{0};  // added to the turnaround of the next reply
    bool loseReply = false;             // the next reply never reaches the wire
    bool damageEcho = false;            // the next byte echoed comes back with a bit flipped
    std::optional<SimTime> deafUntil;   // the devices hear nothing the wire carries before then
    bool operator==(const SLineFaults&) const = default;
};

// The bit a damaged echo has flipped.
inline constexpr std::uint8_t kEchoDamageMask = 0x10;

// How long the first device kept each encryption code: the stretches from one switch to the
// next, the one in use counted up to the moment asked.
struct SCodeTimes {
    int code = 0;           // in use now
    std::size_t codes = 0;  // codes used since the start, the one in use included
    std::chrono::milliseconds median{0};
    std::chrono::milliseconds longest{0};
};

class CSimLine {
  public:
    explicit CSimLine(const SSimConfig& config);

    CSimBus& Bus() { return bus_; }
    const CSimBus& Bus() const { return bus_; }

    // The speed the host set on its end. The devices run at it too unless the configuration
    // fixes their speed. Bytes already on the wire keep their times; a speed of 0 baud or 0 bits
    // changes nothing.
    void SetSpeed(SLineSpeed speed);
    SLineSpeed Speed() const { return hostSpeed_; }
    SLineSpeed DeviceSpeed() const { return deviceSpeed_; }
    bool Fast() const { return fast_; }
    // One byte's time on the wire at the host's speed, rounded up to the nanosecond; zero in
    // fast mode.
    std::chrono::nanoseconds ByteTime() const;
    std::chrono::nanoseconds Turnaround() const;

    // The host wrote these bytes at `now`; they follow whatever it wrote before.
    void HostWrote(std::span<const std::uint8_t> bytes, SimTime now);
    // When the next byte reaches the host, or a half-received request runs out; none when the
    // line is quiet.
    std::optional<SimTime> NextDue() const;
    // Everything that has reached the host by `now`, in the order it crossed the wire: the echo
    // of the host's bytes and the devices' answers. `carried`, when given, gets all the wire
    // carried meanwhile, as a listener on the bus hears it: the same, and the host's own bytes
    // also when the interface keeps them from the host.
    Bytes TakeDue(SimTime now, Bytes* carried = nullptr);

    void DelayNextReply(std::chrono::milliseconds extra) { faults_.late = extra; }
    void LoseNextReply() { faults_.loseReply = true; }
    void DamageNextEcho() { faults_.damageEcho = true; }
    void DeafFor(std::chrono::milliseconds span, SimTime now) { faults_.deafUntil = now + span; }
    void ClearFaults() { faults_ = {}; }
    const SLineFaults& Faults() const { return faults_; }

    SCodeTimes CodeTimes(SimTime now) const;

  private:
    struct SWireByte {
        SimTime due;  // the moment its stop bit ends
        std::uint8_t value;
        bool heard = true;  // a host byte the devices read as it is (their speed is the host's)
    };

    bool SameSpeed() const { return fast_ || hostSpeed_ == deviceSpeed_; }
    std::chrono::nanoseconds DeviceByteTime() const;
    void HostByteCrossed(const SWireByte& byte, Bytes& toHost, Bytes& carried);
    void DevicesHear(SimTime at, std::uint8_t value);
    void ScheduleAnswers(const std::vector<SBusOutput>& answers, SimTime requestEnd);
    void DropStalePartialFrame(SimTime now);
    void NoteCode(SimTime now);

    CSimBus bus_;
    bool fast_;
    std::chrono::milliseconds turnaround_;
    std::chrono::milliseconds interByte_;
    bool fixedSpeed_;  // the devices keep their speed whatever the host sets
    SLineSpeed hostSpeed_;
    SLineSpeed deviceSpeed_;
    SLineFaults faults_;
    // Each queue is in time order: the host's bytes as its transmitter sends them, the
    // devices' bytes as they answer one after another.
    std::deque<SWireByte> hostBytes_;
    std::deque<SWireByte> heardBytes_;  // the host's bytes as devices at another speed read them
    std::deque<SWireByte> deviceBytes_;  // as the host reads them
    SimTime hostFree_{};    // when the last byte the host wrote is through
    SimTime deviceFree_{};  // when the last byte of the devices is through
    SimTime lastHeard_{};   // the last byte the devices heard, for the inter-byte time-out
    // The first device's code since when, and how long it kept the ones before: a count per
    // length, so that a run of any length with a key change per poll stays in bounded memory.
    int code_ = 0;
    std::optional<SimTime> codeSince_;
    std::map<std::chrono::milliseconds, std::size_t> codeStretches_;
    std::size_t codesBefore_ = 0;
};

}  // namespace quorlin
