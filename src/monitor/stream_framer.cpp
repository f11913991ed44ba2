#include "monitor/stream_framer.h"

#include <algorithm>

namespace quorlin {
namespace {

constexpr unsigned kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kSkippedRun = 256;    // longest run of skipped bytes in one event
constexpr std::size_t kMostHeld = 2 * kMaxMessage;

}  // namespace

MonitorTime CharacterTime(unsigned baud) {
    if (baud == 0) baud = 9600;
    const unsigned long long bitMicros = 1000000ULL * kBitsPerCharacter;
    return MonitorTime((bitMicros + baud - 1) / baud);
}

CStreamFramer::CStreamFramer(unsigned baud, Validator valid, Emit emit)
    : character_(CharacterTime(baud)),
      gap_(character_ * kGapCharacters),
      valid_(std::move(valid)),
      emit_(std::move(emit)) {}

// The bytes of one read arrived one character apart, the last at `at` (never before the byte
// heard last): so the stamps do not depend on how the reads cut the stream, and the pause
// before the read is what remains of the time since the last byte.
void CStreamFramer::Feed(std::span<const std::uint8_t> bytes, MonitorTime at) {
    if (bytes.empty()) return;
    const auto n = static_cast<MonitorTime::rep>(bytes.size());
    const MonitorTime first = std::max<MonitorTime>(last_, at - character_ * (n - 1));
    if (heard_ && !gapClosed_ && first - last_ - character_ > gap_) CloseGap();
    heard_ = true;
    gapClosed_ = false;
    for (MonitorTime::rep i = 0; i < n; ++i) {
        last_ = std::max<MonitorTime>(first, at - character_ * (n - 1 - i));
        Append(bytes[static_cast<std::size_t>(i)], last_);
    }
}

void CStreamFramer::Idle(MonitorTime now) {
    if (heard_ && !gapClosed_ && now - last_ > gap_) CloseGap();
}

void CStreamFramer::Finish() {
    if (gapAt_ > 0) {
        Decide(0, gapAt_);
        Drop(gapAt_);
    }
    Decide(0, held_.size());
    Drop(held_.size());
    FlushSkipped();
    gapClosed_ = true;
}

void CStreamFramer::Append(std::uint8_t byte, MonitorTime at) {
    held_.push_back(byte);
    times_.push_back(at);
    if (TakeCompletedFrame()) return;
    // Every candidate that starts more than a longest message back has been complete for a
    // while and was not a frame: those bytes can only be noise.
    if (held_.size() > kMostHeld) {
        const std::size_t count = held_.size() - kMaxMessage;
        Skip(0, count);
        Drop(count);
    }
}

// The newest byte completes every candidate whose length byte announced exactly the bytes
// now held from its start; the earliest of them that reads as a message is the frame.
bool CStreamFramer::TakeCompletedFrame() {
    const std::size_t size = held_.size();
    for (std::size_t p = 0; p + kMessageOverhead <= size; ++p) {
        if (p + held_[p + 1] + kMessageOverhead != size) continue;
        const std::span<const std::uint8_t> candidate(held_.data() + p, size - p);
        if (!valid_(candidate)) continue;
        WireEvent frame{WireEvent::Kind::Frame, times_[p],
                        Bytes(candidate.begin(), candidate.end())};
        if (gapAt_ > 0 && gapAt_ < p) {
            Decide(0, gapAt_);
            Decide(gapAt_, p);
        } else {
            Decide(0, p);
        }
        Drop(size);
        FlushSkipped();
        emit_(std::move(frame));
        return true;
    }
    return false;
}

void CStreamFramer::CloseGap() {
    gapClosed_ = true;
    if (gapAt_ > 0) {
        Decide(0, gapAt_);
        Drop(gapAt_);
    }
    const std::size_t size = held_.size();
    const bool delimited = size >= kMessageOverhead && size == held_[1] + kMessageOverhead;
    if (!delimited) {
        // Keep from the first position whose frame, if it is one, is still arriving.
        std::size_t start = 0;
        while (start + 1 < size && start + held_[start + 1] + kMessageOverhead <= size) ++start;
        Decide(0, start);
        Drop(start);
        gapAt_ = held_.size();
    } else {
        Decide(0, size);
        Drop(size);
    }
    FlushSkipped();
}

// A run that no good frame claimed: a frame whose checksum failed when its own length byte
// delimits it exactly, noise otherwise.
void CStreamFramer::Decide(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    const std::size_t n = end - begin;
    if (n >= kMessageOverhead && n == held_[begin + 1] + kMessageOverhead) {
        FlushSkipped();
        emit_(WireEvent{WireEvent::Kind::Frame, times_[begin],
                        Bytes(held_.begin() + static_cast<std::ptrdiff_t>(begin),
                              held_.begin() + static_cast<std::ptrdiff_t>(end))});
    } else {
        Skip(begin, end);
    }
}

void CStreamFramer::Drop(std::size_t count) {
    count = std::min(count, held_.size());
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count));
    gapAt_ = gapAt_ > count ? gapAt_ - count : 0;
}

void CStreamFramer::Skip(std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
        if (skipped_.bytes.empty()) skipped_.time = times_[k];
        skipped_.bytes.push_back(held_[k]);
        if (skipped_.bytes.size() == kSkippedRun) FlushSkipped();
    }
}

void CStreamFramer::FlushSkipped() {
    if (skipped_.bytes.empty()) return;
    emit_(std::move(skipped_));
    skipped_ = WireEvent{WireEvent::Kind::Skipped, MonitorTime{0}, {}};
}

}  // namespace quorlin
