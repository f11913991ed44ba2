// Cuts ccTalk frames out of a bus that someone else drives, where nothing marks where a frame
// starts: the listener may join mid-frame, bytes get lost or damaged, noise comes in between.
//
// A frame is where a length byte and a good checksum agree (the validator says so: checksum,
// after deciphering when the bus is enciphered). Positions are tried in order: the earliest
// byte not yet accounted for is a candidate start, and its frame is awaited until as many bytes
// as its length byte announces have arrived; only when that candidate fails does the next byte
// become one. So the bytes inside a frame (a run of zeros in its data is a message of its own)
// never cut it.
//
// A pause longer than a few character times at the line speed settles what the order alone
// cannot:
// - a candidate still waiting at the pause gives way when frames after it, back to back, end
//   exactly at the pause (noise announcing a long frame does not hide the frames behind it);
// - a run that no frame claimed is reported as a frame when it is exactly as long as its own
//   length byte says (its checksum failed: the reader marks it), and is skipped otherwise; the
//   pauses within it delimit its pieces;
// - but the candidate still waiting may be a frame split by late reads: it is kept across the
//   pause with what follows it, until it completes (a good frame is taken, a run exactly as
//   long as its length byte is reported as above) or a frame after it ends at a pause.
// At the end of the stream every candidate still waiting fails.
//
// A run of zero bytes is a valid message in either checksum (destination 0, length 0, header 0,
// a checksum of 0), and idle lines and breaks are full of them: it is taken as a frame only
// when pauses delimit it exactly.
//
// After an address poll (told by ExpectAddressAnswers) the devices answer with one raw byte
// each, their address, in time slots of their own: for a while, the bytes between two pauses
// that cannot be a message are address answers, one event a byte, each with its own time.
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

// How long after an address poll raw answers are taken: a device waits 4 ms for each unit of
// its address (up to 1020 ms) and then some.
inline constexpr MonitorTime kAddressAnswerTime = std::chrono::milliseconds(1500);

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

    // Nothing arrived up to `now`; a long enough pause settles what is held.
    void Idle(MonitorTime now);

    // End of the stream: everything held is decided.
    void Finish();

    // The frame just handed over was an address poll: raw answers may follow.
    void ExpectAddressAnswers();

    MonitorTime GapTime() const { return gap_; }
    std::size_t Held() const { return held_.size(); }

  private:
    void Scan(bool endOfStream);
    bool Complete(std::size_t start) const;
    std::size_t LengthAt(std::size_t start) const { return held_[start + 1] + kMessageOverhead; }
    bool Valid(std::size_t start) const;
    std::size_t ChainToPause() const;
    void Accept(std::size_t start);
    void CloseGap();
    // The first `end` held bytes are exactly as long as the first one's length byte says.
    bool Delimited(std::size_t end) const;
    void Decide(std::size_t begin, std::size_t end);
    void DecideRun(std::size_t end);
    void Drop(std::size_t count);
    void Skip(std::size_t begin, std::size_t end);
    void FlushSkipped();
    // Hands over the held bytes as address answers when they came in the answers' time.
    bool TakeAddressAnswers();

    MonitorTime character_;
    MonitorTime gap_;
    Validator valid_;
    Emit emit_;

    Bytes held_;                      // bytes not accounted for yet
    std::vector<MonitorTime> times_;  // arrival of each held byte
    std::size_t cursor_ = 0;          // candidate start awaited; every one before it failed
    std::vector<std::size_t> gaps_;   // held_[gap] came after a pause, in order
    MonitorTime last_{0};
    bool heard_ = false;     // a byte has arrived
    bool gapClosed_ = true;  // the pause since the last byte has been dealt with
    WireEvent skipped_{WireEvent::Kind::Skipped, MonitorTime{0}, {}};
    bool answersExpected_ = false;
    MonitorTime answersUntil_{0};
};

}  // namespace quorlin
