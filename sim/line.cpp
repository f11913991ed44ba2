#include "line.h"

#include <algorithm>
#include <utility>

namespace quorlin {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

CSimLine::CSimLine(const SSimConfig& config)
    : bus_(config),
      fast_(config.fast),
      turnaround_(std::clamp(config.turnaroundMs, 0, kSimMaxTurnaroundMs)) {
    if (config.baud != 0) speed_.baud = config.baud;
}

void CSimLine::SetSpeed(SLineSpeed speed) {
    if (speed.baud != 0 && speed.bitsPerByte != 0) speed_ = speed;
}

nanoseconds CSimLine::ByteTime() const {
    if (fast_) return nanoseconds(0);
    constexpr long long kNsPerSecond = 1'000'000'000;
    const long long bits = speed_.bitsPerByte;
    const long long baud = speed_.baud;
    return nanoseconds((bits * kNsPerSecond + baud - 1) / baud);
}

nanoseconds CSimLine::Turnaround() const {
    return fast_ ? nanoseconds(0) : nanoseconds(turnaround_);
}

// The host's transmitter sends whatever it is given at once, after what it sent before; it
// does not listen first.
void CSimLine::HostWrote(std::span<const std::uint8_t> bytes, SimTime now) {
    const nanoseconds byteTime = ByteTime();
    SimTime at = std::max(now, hostFree_);
    for (std::uint8_t b : bytes) {
        at += byteTime;
        hostBytes_.push_back({at, b});
    }
    hostFree_ = at;
}

std::optional<SimTime> CSimLine::NextDue() const {
    std::optional<SimTime> next;
    const auto consider = [&next](SimTime t) { next = next ? std::min(*next, t) : t; };
    if (!hostBytes_.empty()) consider(hostBytes_.front().due);
    if (!deviceBytes_.empty()) consider(deviceBytes_.front().due);
    if (bus_.HasPartialFrame()) consider(lastHeard_ + milliseconds(kPartialFrameTimeoutMs));
    return next;
}

// The two queues merge by time; on a tie the host's byte goes first, as in fast mode, where
// everything is due at once and the echo of a write comes before the answers it caused.
Bytes CSimLine::TakeDue(SimTime now, Bytes* carried) {
    Bytes toHost;
    Bytes wire;
    for (;;) {
        const bool hostDue = !hostBytes_.empty() && hostBytes_.front().due <= now;
        const bool deviceDue = !deviceBytes_.empty() && deviceBytes_.front().due <= now;
        if (hostDue && (!deviceDue || hostBytes_.front().due <= deviceBytes_.front().due)) {
            const SWireByte byte = hostBytes_.front();
            hostBytes_.pop_front();
            HostByteCrossed(byte, toHost, wire);
        } else if (deviceDue) {
            toHost.push_back(deviceBytes_.front().value);
            wire.push_back(deviceBytes_.front().value);
            deviceBytes_.pop_front();
        } else {
            break;
        }
    }
    DropStalePartialFrame(now);
    if (faults_.deafUntil && *faults_.deafUntil <= now) faults_.deafUntil.reset();
    if (carried != nullptr) carried->insert(carried->end(), wire.begin(), wire.end());
    return toHost;
}

// The byte is through: the host hears it back and the devices hear it, at the same moment.
void CSimLine::HostByteCrossed(const SWireByte& byte, Bytes& toHost, Bytes& carried) {
    DropStalePartialFrame(byte.due);
    if (!bus_.EchoesHost()) return;  // a dead bus
    if (faults_.deafUntil && byte.due < *faults_.deafUntil) {
        // A request the devices heard only part of is spoilt.
        bus_.DropPartialFrame();
    } else {
        lastHeard_ = byte.due;
        ScheduleAnswers(bus_.Hear(std::span(&byte.value, 1)), byte.due);
        NoteCode(byte.due);
    }
    if (!bus_.ReturnsHostBytes()) {  // an interface without echo: only the bus carried it
        carried.push_back(byte.value);
        return;
    }
    std::uint8_t echo = byte.value;
    if (std::exchange(faults_.damageEcho, false)) echo ^= kEchoDamageMask;
    toHost.push_back(echo);
    carried.push_back(echo);
}

// A pending late or lost reply is used up by the next request that gets any answer, even when
// both are pending.
void CSimLine::ScheduleAnswers(const std::vector<SBusOutput>& answers, SimTime requestEnd) {
    if (answers.empty()) return;
    const milliseconds late = std::exchange(faults_.late, milliseconds(0));
    if (std::exchange(faults_.loseReply, false)) return;
    const nanoseconds byteTime = ByteTime();
    const SimTime start = requestEnd + Turnaround() + late;
    for (const SBusOutput& answer : answers) {
        SimTime at = std::max({start + milliseconds(answer.delayMs), deviceFree_, hostFree_});
        for (std::uint8_t b : answer.bytes) {
            at += byteTime;
            deviceBytes_.push_back({at, b});
        }
        deviceFree_ = at;
    }
}

// A switch of the code takes effect when its acknowledge goes out, which the device hears as
// the end of the request.
void CSimLine::NoteCode(SimTime now) {
    if (bus_.DeviceCount() == 0) return;
    const int code = JoinCode(bus_.Device(0).Code());
    if (!codeSince_) {
        code_ = code;
        codeSince_ = now;
    } else if (code != code_) {
        ++codeStretches_[std::chrono::duration_cast<std::chrono::milliseconds>(now - *codeSince_)];
        ++codesBefore_;
        code_ = code;
        codeSince_ = now;
    }
}

SCodeTimes CSimLine::CodeTimes(SimTime now) const {
    SCodeTimes times;
    if (bus_.DeviceCount() == 0) return times;
    times.code = JoinCode(bus_.Device(0).Code());
    std::map<std::chrono::milliseconds, std::size_t> stretches = codeStretches_;
    std::size_t count = codesBefore_;
    if (codeSince_) {
        ++stretches[std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(now, *codeSince_) - *codeSince_)];
        ++count;
    }
    times.codes = std::max<std::size_t>(count, 1);
    if (count == 0) return times;
    // The median is the stretch at rank count / 2 in sorted order.
    std::size_t rank = count / 2;
    for (const auto& [length, n] : stretches) {
        if (rank < n) {
            times.median = length;
            break;
        }
        rank -= n;
    }
    times.longest = stretches.rbegin()->first;
    return times;
}

// A request left half-received drops out, as a device's inter-byte time-out would drop it.
void CSimLine::DropStalePartialFrame(SimTime now) {
    if (bus_.HasPartialFrame() && now - lastHeard_ >= milliseconds(kPartialFrameTimeoutMs)) {
        bus_.DropPartialFrame();
    }
}

}  // namespace quorlin
