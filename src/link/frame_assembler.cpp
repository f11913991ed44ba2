#include "link/frame_assembler.h"

namespace quorlin {

// The frame buffer holds the longest possible message (data length 255, 260 bytes), so every
// frame the length byte can announce is assembled whole; nothing is ever written past it.
void CFrameAssembler::Feed(std::span<const std::uint8_t> bytes, const Emit& emit) {
    for (std::uint8_t b : bytes) {
        frame_[count_++] = b;
        if (count_ >= 2 && count_ == std::size_t{frame_[1]} + kMessageOverhead) {
            emit(Bytes(frame_, frame_ + count_));
            count_ = 0;
        }
    }
}

void CFrameAssembler::Reset() {
    count_ = 0;
}

}  // namespace quorlin
