#include "line.h"

#include <algorithm>
#include <utility>

namespace quorlin {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

SUartFrame FrameOf(const SLineSpeed& speed) {
    return {speed.baud, speed.bitsPerByte};
}

}  // namespace

CSimLine::CSimLine(const SSimConfig& config)
    : bus_(config),
      fast_(config.fast),
      turnaround_(std::clamp(config.turnaroundMs, 0, kSimMaxTurnaroundMs)),
      interByte_(std::clamp(config.interByteMs, 1, kSimMaxInterByteMs)),
      fixedSpeed_(config.baud != 0) {
    if (config.baud != 0) hostSpeed_.baud = deviceSpeed_.baud = config.baud;
}

void CSimLine::SetSpeed(SLineSpeed speed) {
    if (speed.baud == 0 || speed.bitsPerByte == 0) return;
    hostSpeed_ = speed;
    if (!fixedSpeed_) deviceSpeed_ = speed;
}

nanoseconds CSimLine::ByteTime() const {
    return fast_ ? nanoseconds(0) : UartByteTime(FrameOf(hostSpeed_));
}

nanoseconds CSimLine::DeviceByteTime() const {
    return fast_ ? nanoseconds(0) : UartByteTime(FrameOf(deviceSpeed_));
}

nanoseconds CSimLine::Turnaround() const {
    return fast_ ? nanoseconds(0) : nanoseconds(turnaround_);
}

// The host's transmitter sends whatever it is given at once, after what it sent before; it
// does not listen first. Devices at another speed read the bytes as their own UART makes them
// out.
void CSimLine::HostWrote(std::span<const std::uint8_t> bytes, SimTime now) {
    const nanoseconds byteTime = ByteTime();
    const SimTime start = std::max(now, hostFree_);
    const bool same = SameSpeed();
    SimTime at = start;
    for (std::uint8_t b : bytes) {
        at += byteTime;
        hostBytes_.push_back({at, b, same});
    }
    hostFree_ = at;
    if (same || bytes.empty()) return;
    const SUartSend send{nanoseconds(0), FrameOf(hostSpeed_), Bytes(bytes.begin(), bytes.end())};
    for (const SUartByte& read : ReadWire(std::span(&send, 1), FrameOf(deviceSpeed_))) {
        const SWireByte byte{start + read.end, read.value, true};
        const auto later = std::upper_bound(
            heardBytes_.begin(), heardBytes_.end(), byte.due,
            [](SimTime due, const SWireByte& b) { return due < b.due; });
        heardBytes_.insert(later, byte);
    }
}

std::optional<SimTime> CSimLine::NextDue() const {
    std::optional<SimTime> next;
    const auto consider = [&next](SimTime t) { next = next ? std::min(*next, t) : t; };
    if (!hostBytes_.empty()) consider(hostBytes_.front().due);
    if (!heardBytes_.empty()) consider(heardBytes_.front().due);
    if (!deviceBytes_.empty()) consider(deviceBytes_.front().due);
    if (bus_.HasPartialFrame()) consider(lastHeard_ + interByte_);
    return next;
}

// The queues merge by time; on a tie the host's byte goes first, as in fast mode, where
// everything is due at once and the echo of a write comes before the answers it caused.
Bytes CSimLine::TakeDue(SimTime now, Bytes* carried) {
    Bytes toHost;
    Bytes wire;
    for (;;) {
        const auto due = [now](const std::deque<SWireByte>& q) -> std::optional<SimTime> {
            if (q.empty() || q.front().due > now) return std::nullopt;
            return q.front().due;
        };
        const auto host = due(hostBytes_);
        const auto heard = due(heardBytes_);
        const auto device = due(deviceBytes_);
        if (host && (!heard || *host <= *heard) && (!device || *host <= *device)) {
            const SWireByte byte = hostBytes_.front();
            hostBytes_.pop_front();
            HostByteCrossed(byte, toHost, wire);
        } else if (heard && (!device || *heard <= *device)) {
            const SWireByte byte = heardBytes_.front();
            heardBytes_.pop_front();
            if (bus_.EchoesHost()) DevicesHear(byte.due, byte.value);
        } else if (device) {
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

// The byte is through: the host hears it back and, at its speed, the devices hear it, at the
// same moment.
void CSimLine::HostByteCrossed(const SWireByte& byte, Bytes& toHost, Bytes& carried) {
    DropStalePartialFrame(byte.due);
    if (!bus_.EchoesHost()) return;  // a dead bus
    if (byte.heard) DevicesHear(byte.due, byte.value);
    if (!bus_.ReturnsHostBytes()) {  // an interface without echo: only the bus carried it
        carried.push_back(byte.value);
        return;
    }
    std::uint8_t echo = byte.value;
    if (std::exchange(faults_.damageEcho, false)) echo ^= kEchoDamageMask;
    toHost.push_back(echo);
    carried.push_back(echo);
}

void CSimLine::DevicesHear(SimTime at, std::uint8_t value) {
    DropStalePartialFrame(at);
    if (faults_.deafUntil && at < *faults_.deafUntil) {
        // A request the devices heard only part of is spoilt.
        bus_.DropPartialFrame();
        return;
    }
    lastHeard_ = at;
    ScheduleAnswers(bus_.Hear(std::span(&value, 1)), at);
    NoteCode(at);
}

// A pending late or lost reply is used up by the next request that gets any answer, even when
// both are pending. The answers to one request start each in its own time and do not wait for
// each other: where they overlap, or where the host reads at another speed, the host gets what
// its UART makes of the wire.
void CSimLine::ScheduleAnswers(const std::vector<SBusOutput>& answers, SimTime requestEnd) {
    if (answers.empty()) return;
    const milliseconds late = std::exchange(faults_.late, milliseconds(0));
    if (std::exchange(faults_.loseReply, false)) return;
    const nanoseconds byteTime = DeviceByteTime();
    const SimTime start = requestEnd + Turnaround() + late;
    const SimTime floor = std::max(deviceFree_, hostFree_);
    std::vector<SUartSend> sends;
    bool overlap = false;
    SimTime busyUntil{};
    for (const SBusOutput& answer : answers) {
        const SimTime from = std::max(start + milliseconds(answer.delayMs), floor);
        const SimTime end = from + byteTime * static_cast<long long>(answer.bytes.size());
        overlap = overlap || (!sends.empty() && from < busyUntil);
        busyUntil = std::max(busyUntil, end);
        sends.push_back({from - floor, FrameOf(deviceSpeed_), answer.bytes});
    }
    deviceFree_ = std::max(deviceFree_, busyUntil);
    if (fast_ || (!overlap && SameSpeed())) {
        for (const SUartSend& send : sends) {
            SimTime at = floor + send.start;
            for (std::uint8_t b : send.bytes) {
                at += byteTime;
                deviceBytes_.push_back({at, b});
            }
        }
        return;
    }
    for (const SUartByte& read : ReadWire(sends, FrameOf(hostSpeed_)))
        deviceBytes_.push_back({floor + read.end, read.value});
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
    if (bus_.HasPartialFrame() && now - lastHeard_ >= interByte_) {
        bus_.DropPartialFrame();
    }
}

}  // namespace quorlin
