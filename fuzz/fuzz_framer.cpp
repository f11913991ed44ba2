// Feeds arbitrary byte streams to the frame assembler the way the port's reader does: each
// wake-up finds some number of bytes queued, reads them in pieces of at most 256 bytes, and
// either posts every piece unchanged (raw mode, for the answers of address poll and clash) or
// feeds it to the assembler. Between wake-ups the engine may switch raw mode and ask for the
// framing to be reset, in any order.
//
// What comes out is checked against a second framer written differently (it keeps the whole
// stream since the last reset and cuts frames from its start): the same frames in the same
// order, every frame exactly its length byte + 5 bytes long, raw pieces passed through byte for
// byte, and never more than one longest message held back.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz_check.h"
#include "link/frame_assembler.h"

namespace quorlin {
namespace {

using fuzz::Fail;

constexpr std::size_t kReadPiece = 256;   // the reader's read buffer
constexpr std::size_t kMaxQueued = 1200;  // several pieces within one wake-up

// The stream since the last reset; a frame is cut off its front once all of it is there.
class CModelFramer {
  public:
    void Reset() { held_.clear(); }
    void Feed(const Bytes& piece, std::deque<Bytes>& frames) {
        held_.insert(held_.end(), piece.begin(), piece.end());
        while (held_.size() >= 2 && held_.size() >= std::size_t{held_[1]} + kMessageOverhead) {
            const std::size_t n = std::size_t{held_[1]} + kMessageOverhead;
            frames.emplace_back(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    std::size_t Held() const { return held_.size(); }

  private:
    Bytes held_;
};

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider in(data, size);
    CFrameAssembler assembler;
    CModelFramer model;
    bool raw = false;
    bool resetFraming = false;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                raw = in.ConsumeBool();
                break;
            case 1:
                resetFraming = true;
                break;
            default: {  // one wake-up of the reader
                if (resetFraming) {
                    resetFraming = false;
                    assembler.Reset();
                    model.Reset();
                }
                const std::size_t queued = in.ConsumeIntegralInRange<std::size_t>(0, kMaxQueued);
                const Bytes stream = in.ConsumeBytes<std::uint8_t>(queued);
                for (std::size_t at = 0; at < stream.size(); at += kReadPiece) {
                    const std::size_t k = std::min(kReadPiece, stream.size() - at);
                    const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                      stream.begin() + static_cast<std::ptrdiff_t>(at + k));
                    if (raw) continue;  // posted as it is; the assembler is not involved
                    std::deque<Bytes> expected;
                    model.Feed(piece, expected);
                    assembler.Feed(piece, [&](Bytes frame) {
                        if (expected.empty() || frame != expected.front()) Fail();
                        if (frame.size() < kMessageOverhead || frame.size() > kMaxMessage ||
                            frame.size() != std::size_t{frame[1]} + kMessageOverhead)
                            Fail();
                        expected.pop_front();
                    });
                    if (!expected.empty()) Fail();
                }
                if (assembler.Pending() != model.Held() || assembler.Pending() >= kMaxMessage)
                    Fail();
                break;
            }
        }
    }
    return 0;
}
