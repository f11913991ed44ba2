// Cuts ccTalk frames out of a bus that someone else drives, where nothing marks where a frame
// starts: the listener may join mid-frame, bytes get lost or damaged, noise comes in between.
//
// A frame is wherever a length byte and a good checksum agree: every position of the held
// bytes is a candidate start, and the first candidate whose announced length has fully arrived
// and reads as a whole message (the validator says so: checksum, after deciphering when the
// bus is enciphered) is taken. A checksum that agrees is stronger evidence than timing, so such
// a frame is taken even when a pause split it.
//
// What lies between frames is delimited by gaps: a pause longer than a few character times at
// the line speed ends whatever is held. A held run that is exactly as long as its own length
// byte says is reported as a frame (its checksum failed: the reader marks it); anything else
// is skipped and counted, except a tail that may be the start of a frame still arriving (it is
// shorter than its length byte promises): that is kept across the gap, in case the rest
// follows. If it then completes a good frame the frame is taken, otherwise the next gap or the
// next good frame skips it.
//
// Bytes held without a decision never exceed two longest messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "monitor/wire_event.h"

namespace quorlin {

// A pause longer than this many character times ends what is held.
inline constexpr int kGapCharacters = 3;

// One character on the line (start bit, 8 data bits, stop bit) at `baud`.
MonitorTime CharacterTime(unsigned baud);

class CStreamFramer {
  public:
    using Validator = std::function<bool(std::span<const std::uint8_t>)>;
    using Emit = std::function<void(WireEvent)>;

    CStreamFramer(unsigned baud, Validator valid, Emit emit);

    // Bytes read at `at`. A read may hold bytes that were queued for a while: they are taken
    // to have arrived one character time apart, the last one at `at`.
    void Feed(std::span<const std::uint8_t> bytes, MonitorTime at);

    // Nothing arrived up to `now`; a long enough pause ends what is held.
    void Idle(MonitorTime now);

    // End of the stream: everything held is decided.
    void Finish();

    MonitorTime GapTime() const { return gap_; }
    std::size_t Held() const { return held_.size(); }

  private:
    void Append(std::uint8_t byte, MonitorTime at);
    bool TakeCompletedFrame();
    void CloseGap();
    void Decide(std::size_t begin, std::size_t end);
    void Drop(std::size_t count);
    void Skip(std::size_t begin, std::size_t end);
    void FlushSkipped();

    MonitorTime character_;
    MonitorTime gap_;
    Validator valid_;
    Emit emit_;

    Bytes held_;                      // bytes not decided yet
    std::vector<MonitorTime> times_;  // arrival of each held byte
    std::size_t gapAt_ = 0;           // held_[gapAt_] came after a pause (0: no pause held)
    MonitorTime last_{0};
    bool heard_ = false;     // a byte has arrived
    bool gapClosed_ = true;  // the pause since the last byte has been dealt with
    WireEvent skipped_{WireEvent::Kind::Skipped, MonitorTime{0}, {}};
};

}  // namespace quorlin
