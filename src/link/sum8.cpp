#include "link/sum8.h"

#include <numeric>

namespace quorlin {
namespace {

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFF);
}

}  // namespace

Bytes BuildSum8Message(unsigned destination, unsigned source, std::uint8_t header,
                       std::span<const std::uint8_t> data) {
    const std::size_t n = data.size() > 255 ? 255 : data.size();
    Bytes m(n + kMessageOverhead, 0);
    m[0] = static_cast<std::uint8_t>(destination & 0xFF);
    m[1] = static_cast<std::uint8_t>(n);
    m[2] = static_cast<std::uint8_t>(source & 0xFF);
    m[3] = header;
    for (std::size_t i = 0; i < n; ++i) m[4 + i] = data[i];
    m[4 + n] = static_cast<std::uint8_t>(0x100 - Sum(m));
    return m;
}

bool HasValidLengthAndSum8(std::span<const std::uint8_t> message) {
    if (message.size() < 2 || message.size() != std::size_t{message[1]} + kMessageOverhead)
        return false;
    return Sum(message) == 0;
}

bool HasValidChecksum(std::span<const std::uint8_t> message, EChecksum checksum) {
    return checksum == EChecksum::Sum8 ? HasValidLengthAndSum8(message)
                                       : HasValidLengthAndCrc(message);
}

}  // namespace quorlin
