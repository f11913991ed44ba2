// Cuts a byte stream into ccTalk frames by the length byte at offset 1: a frame is exactly
// length + 5 bytes; nothing else is checked. State survives from one Feed to the next, so a
// frame may span reads and one read may hold several frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "link/message.h"

namespace quorlin {

class CFrameAssembler {
  public:
    using Emit = std::function<void(Bytes frame)>;

    // Feeds bytes; calls emit once per completed frame, in order.
    void Feed(std::span<const std::uint8_t> bytes, const Emit& emit);

    // Drops a half-assembled frame; the next byte starts a new one.
    void Reset();

    std::size_t Pending() const { return count_; }
    // The bytes of the half-assembled frame.
    std::span<const std::uint8_t> Held() const { return {frame_, count_}; }

  private:
    std::uint8_t frame_[kMaxMessage]{};
    std::size_t count_ = 0;
};

}  // namespace quorlin
