#include "link/cipher.h"

namespace quorlin {
namespace {

constexpr std::uint8_t kTaps[10] = {7, 4, 5, 3, 1, 2, 3, 2, 6, 1};
constexpr int kRounds = 12;

struct Keys {
    std::uint8_t k1;        // XORed first on the way in
    std::uint8_t k2;        // XORed last on the way in
    std::uint8_t f;         // per-bit whitening of the shift chain
    std::uint8_t reversal;  // bit (i mod 4) set: byte i is bit-reversed
    std::uint8_t tapStart;
};

Keys DeriveKeys(const CodeDigits& d) {
    return Keys{static_cast<std::uint8_t>(~(16 * d[0] + d[4])),
                static_cast<std::uint8_t>(17 * d[2]), static_cast<std::uint8_t>(d[5] ^ 0x63), d[3],
                d[1]};
}

std::uint8_t ReverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

inline unsigned Bit(unsigned value, unsigned bit) {
    return (value >> bit) & 1u;
}

void XorAll(std::span<std::uint8_t> b, std::uint8_t k) {
    for (auto& x : b) x ^= k;
}

void ReverseSelected(std::span<std::uint8_t> b, std::uint8_t mask) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (Bit(mask, i % 4)) b[i] = ReverseBits(b[i]);
}

std::uint8_t Tap(const Keys& k, std::size_t i) {
    return kTaps[(k.tapStart + i) % 10];
}

}  // namespace

CodeDigits SplitCode(long long value) {
    if (value < 0) value = 0;
    CodeDigits d{};
    for (std::size_t i = 6; i-- > 0;) {
        d[i] = static_cast<std::uint8_t>(value % 10);
        value /= 10;
    }
    return d;
}

int JoinCode(const CodeDigits& d) {
    int v = 0;
    for (auto digit : d) v = v * 10 + digit;
    return v;
}

void Encipher(const CodeDigits& digits, std::span<std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n == 0) return;
    const Keys k = DeriveKeys(digits);
    XorAll(b, k.k1);
    ReverseSelected(b, k.reversal);
    for (int r = 0; r < kRounds; ++r) {
        unsigned f = Bit(b[n - 1], 0);
        for (std::size_t i = 0; i < n; ++i) f ^= Bit(b[i], Tap(k, i));
        unsigned carry = f;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned out = Bit(b[i], 0) ^ Bit(k.f, (i + static_cast<unsigned>(r)) % 8);
            b[i] = static_cast<std::uint8_t>((b[i] >> 1) | (carry << 7));
            carry = out;
        }
    }
    XorAll(b, k.k2);
}

void Decipher(const CodeDigits& digits, std::span<std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n == 0) return;
    const Keys k = DeriveKeys(digits);
    XorAll(b, k.k2);
    for (int r = kRounds - 1; r >= 0; --r) {
        unsigned g = Bit(b[0], 7);
        for (std::size_t i = 0; i < n; ++i) g ^= Bit(b[i], Tap(k, i) - 1u);
        unsigned carry = g;
        for (std::size_t i = n; i-- > 0;) {
            // (i - 1 + r) mod 8 without going negative for i = 0 (that value is never used).
            const unsigned out = Bit(b[i], 7) ^ Bit(k.f, (i + 7 + static_cast<unsigned>(r)) % 8);
            b[i] = static_cast<std::uint8_t>(((b[i] << 1) & 0xFF) | carry);
            carry = out;
        }
    }
    ReverseSelected(b, k.reversal);
    XorAll(b, k.k1);
}

}  // namespace quorlin
