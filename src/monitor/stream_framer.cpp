#include "monitor/stream_framer.h"

#include <algorithm>

namespace quorlin {
namespace {

constexpr unsigned kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kSkippedRun = 256;    // longest run of skipped bytes in one event
constexpr std::size_t kMostHeld = 2 * kMaxMessage;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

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
        held_.push_back(bytes[static_cast<std::size_t>(i)]);
        times_.push_back(last_);
        Scan(false);
        // Every candidate before the awaited one failed long ago.
        if (held_.size() > kMostHeld) DecideRun(cursor_);
    }
}

void CStreamFramer::Idle(MonitorTime now) {
    if (heard_ && !gapClosed_ && now - last_ > gap_) CloseGap();
}

void CStreamFramer::Finish() {
    TakeAddressAnswers();
    Scan(true);
    DecideRun(held_.size());
    FlushSkipped();
    gapClosed_ = true;
}

bool CStreamFramer::Complete(std::size_t start) const {
    return start + 1 < held_.size() && start + LengthAt(start) <= held_.size();
}

// Zero bytes alone are no message here: only pauses around them make them one (Decide).
bool CStreamFramer::Valid(std::size_t start) const {
    const std::span<const std::uint8_t> candidate(held_.data() + start, LengthAt(start));
    if (std::all_of(candidate.begin(), candidate.end(), [](std::uint8_t b) { return b == 0; }))
        return false;
    return valid_(candidate);
}

void CStreamFramer::ExpectAddressAnswers() {
    answersExpected_ = true;
    answersUntil_ = last_ + kAddressAnswerTime;
}

bool CStreamFramer::TakeAddressAnswers() {
    if (!answersExpected_ || held_.empty()) return false;
    if (times_.front() > answersUntil_) {
        answersExpected_ = false;
        return false;
    }
    if (held_.size() >= kMessageOverhead) return false;
    FlushSkipped();
    for (std::size_t k = 0; k < held_.size(); ++k)
        emit_(WireEvent{WireEvent::Kind::AddressAnswer, times_[k], Bytes{held_[k]}});
    Drop(held_.size());
    return true;
}

// Tries candidates in order. One that is still arriving is awaited, unless the stream has
// ended.
void CStreamFramer::Scan(bool endOfStream) {
    while (cursor_ < held_.size()) {
        if (!Complete(cursor_)) {
            if (!endOfStream) return;
        } else if (Valid(cursor_)) {
            Accept(cursor_);
            continue;
        }
        ++cursor_;
    }
}

// The earliest start after the awaited candidate from which good frames, back to back, end
// exactly at the last byte held; kNone when there is none.
std::size_t CStreamFramer::ChainToPause() const {
    const std::size_t size = held_.size();
    std::vector<bool> reaches(size + 1, false);
    reaches[size] = true;
    std::size_t earliest = kNone;
    for (std::size_t start = size; start-- > cursor_ + 1;) {
        if (Complete(start) && reaches[start + LengthAt(start)] && Valid(start)) {
            reaches[start] = true;
            earliest = start;
        }
    }
    return earliest;
}

void CStreamFramer::Accept(std::size_t start) {
    const std::size_t length = LengthAt(start);
    WireEvent frame{WireEvent::Kind::Frame, times_[start],
                    Bytes(held_.begin() + static_cast<std::ptrdiff_t>(start),
                          held_.begin() + static_cast<std::ptrdiff_t>(start + length))};
    DecideRun(start);
    Drop(length);
    cursor_ = 0;
    FlushSkipped();
    emit_(std::move(frame));
}

void CStreamFramer::CloseGap() {
    gapClosed_ = true;
    if (TakeAddressAnswers()) return;
    // Frames that end at the pause are taken one by one: each may switch the code under which
    // the next one reads.
    for (std::size_t start = ChainToPause(); start != kNone; start = ChainToPause()) {
        Accept(start);
        Scan(false);
    }
    // The awaited candidate may still be arriving, split by late reads: it is kept, with what
    // follows it, until it completes or a frame after it ends at a pause. What failed before it
    // is decided now.
    DecideRun(Delimited(held_.size()) ? held_.size() : cursor_);
    if (!held_.empty()) gaps_.push_back(held_.size());
    FlushSkipped();
}

bool CStreamFramer::Delimited(std::size_t end) const {
    return end >= kMessageOverhead && end == LengthAt(0);
}

// A run that no good frame claimed: a frame whose checksum failed when its own length byte
// delimits it exactly, noise otherwise.
void CStreamFramer::Decide(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    const std::size_t n = end - begin;
    if (n >= kMessageOverhead && n == LengthAt(begin)) {
        FlushSkipped();
        emit_(WireEvent{WireEvent::Kind::Frame, times_[begin],
                        Bytes(held_.begin() + static_cast<std::ptrdiff_t>(begin),
                              held_.begin() + static_cast<std::ptrdiff_t>(end))});
    } else {
        Skip(begin, end);
    }
}

// Decides the first `end` held bytes, which no good frame claimed, and lets them go. The pauses
// among them delimit, unless the whole run is one frame by its length byte (late reads can put
// a pause inside a frame).
void CStreamFramer::DecideRun(std::size_t end) {
    end = std::min(end, held_.size());
    if (Delimited(end)) {
        Decide(0, end);
    } else {
        std::size_t begin = 0;
        for (std::size_t gap : gaps_) {
            if (gap >= end) break;
            Decide(begin, gap);
            begin = gap;
        }
        Decide(begin, end);
    }
    Drop(end);
}

void CStreamFramer::Drop(std::size_t count) {
    count = std::min(count, held_.size());
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count));
    std::erase_if(gaps_, [count](std::size_t gap) { return gap <= count; });
    for (std::size_t& gap : gaps_) gap -= count;
    cursor_ = cursor_ > count ? cursor_ - count : 0;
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
