#include "uart.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace quorlin {
namespace {

using std::chrono::nanoseconds;

constexpr long long kNsPerSecond = 1'000'000'000;

// The moment bit `bit` of byte `index` of a send begins.
nanoseconds BitStart(const SUartSend& send, nanoseconds byteTime, std::size_t index,
                     unsigned bit) {
    const long long bits = send.frame.bitsPerByte;
    return send.start + byteTime * static_cast<long long>(index) + byteTime * bit / bits;
}

// The level one send drives at `t`: 1 outside its bytes.
int LevelOf(const SUartSend& send, nanoseconds byteTime, nanoseconds t) {
    if (t < send.start) return 1;
    const long long index = (t - send.start) / byteTime;
    if (index >= static_cast<long long>(send.bytes.size())) return 1;
    const nanoseconds into = t - send.start - byteTime * index;
    const long long bits = send.frame.bitsPerByte;
    // The bit whose span holds `into`: the largest b with b * byteTime / bits <= into.
    long long bit = into * bits / byteTime;
    while (bit > 0 && byteTime * bit / bits > into) --bit;
    while (bit + 1 < bits && byteTime * (bit + 1) / bits <= into) ++bit;
    if (bit == 0) return 0;             // start bit
    if (bit == bits - 1) return 1;      // stop bit
    if (bit - 1 >= 8) return 1;         // a parity or second stop bit reads as 1
    return (send.bytes[static_cast<std::size_t>(index)] >> (bit - 1)) & 1;
}

class CWire {
  public:
    explicit CWire(std::span<const SUartSend> sends) : sends_(sends.begin(), sends.end()) {
        for (const SUartSend& send : sends_) byteTimes_.push_back(UartByteTime(send.frame));
    }

    int Level(nanoseconds t) const {
        for (std::size_t i = 0; i < sends_.size(); ++i) {
            if (LevelOf(sends_[i], byteTimes_[i], t) == 0) return 0;
        }
        return 1;
    }

    // The first fall from 1 to 0 at or after `from`; none when the wire stays idle.
    std::optional<nanoseconds> NextFall(nanoseconds from) const {
        for (nanoseconds t = from;;) {
            std::optional<nanoseconds> edge;
            for (std::size_t i = 0; i < sends_.size(); ++i) {
                if (const auto e = NextBoundary(i, t)) edge = edge ? std::min(*edge, *e) : *e;
            }
            if (!edge) return std::nullopt;
            if (Level(*edge - nanoseconds(1)) == 1 && Level(*edge) == 0) return edge;
            t = *edge + nanoseconds(1);
        }
    }

  private:
    // The first bit boundary of send `i` at or after `t`.
    std::optional<nanoseconds> NextBoundary(std::size_t i, nanoseconds t) const {
        const SUartSend& send = sends_[i];
        const nanoseconds byteTime = byteTimes_[i];
        const nanoseconds end = send.start + byteTime * static_cast<long long>(send.bytes.size());
        if (send.bytes.empty() || t > end) return std::nullopt;
        if (t <= send.start) return send.start;
        const auto index = static_cast<std::size_t>((t - send.start) / byteTime);
        for (std::size_t k = index; k < send.bytes.size(); ++k) {
            for (unsigned bit = 0; bit < send.frame.bitsPerByte; ++bit) {
                const nanoseconds b = BitStart(send, byteTime, k, bit);
                if (b >= t) return b;
            }
        }
        return end;
    }

    std::vector<SUartSend> sends_;
    std::vector<nanoseconds> byteTimes_;
};

}  // namespace

nanoseconds UartByteTime(const SUartFrame& frame) {
    const long long bits = std::max(1u, frame.bitsPerByte);
    const long long baud = std::max(1u, frame.baud);
    return nanoseconds((bits * kNsPerSecond + baud - 1) / baud);
}

std::vector<SUartByte> ReadWire(std::span<const SUartSend> sends, const SUartFrame& frame) {
    const CWire wire(sends);
    const nanoseconds byteTime = UartByteTime(frame);
    const long long bits = std::max(2u, frame.bitsPerByte);
    std::vector<SUartByte> read;
    nanoseconds from = std::numeric_limits<nanoseconds>::min() / 2;
    while (const auto fall = wire.NextFall(from)) {
        // The middle of bit `j` of the receiver's frame.
        const auto sample = [&](long long j) { return *fall + byteTime * (2 * j + 1) / (2 * bits); };
        if (wire.Level(sample(0)) != 0) {  // a glitch, not a start bit
            from = sample(0);
            continue;
        }
        std::uint8_t value = 0;
        for (long long j = 1; j <= std::min<long long>(8, bits - 2); ++j)
            value = static_cast<std::uint8_t>(value | wire.Level(sample(j)) << (j - 1));
        read.push_back({*fall + byteTime, value});
        from = sample(bits - 1);
    }
    return read;
}

}  // namespace quorlin
