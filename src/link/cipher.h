// The six-digit byte cipher of the encryption layer. It works in place, keeps the length and
// is exactly reversible: Decipher(Encipher(x)) == x for every code and every length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorlin {

// Six decimal digits, d[0] the most significant.
using CodeDigits = std::array<std::uint8_t, 6>;

inline constexpr int kStartCode = 581736;

// Only the six lowest decimal digits of value count; negative values count as 0.
CodeDigits SplitCode(long long value);
int JoinCode(const CodeDigits& digits);

void Encipher(const CodeDigits& digits, std::span<std::uint8_t> span);
void Decipher(const CodeDigits& digits, std::span<std::uint8_t> span);

}  // namespace quorlin
