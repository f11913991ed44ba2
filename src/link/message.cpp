#include "link/message.h"

#include <array>

namespace quorlin {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

inline std::uint16_t Step(std::uint16_t crc, std::uint8_t b) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
}

}  // namespace

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t b : bytes) crc = Step(crc, b);
    return crc;
}

std::uint16_t CalcCrc16(const std::uint8_t* message) {
    const std::size_t n = message[1];
    std::uint16_t crc = Step(Step(0, message[0]), message[1]);
    return Crc16Xmodem({message + 3, n + 1}, crc);
}

Bytes BuildMessage(unsigned destination, std::uint8_t header, std::span<const std::uint8_t> data) {
    const std::size_t n = data.size() > 255 ? 255 : data.size();
    Bytes m(n + kMessageOverhead, 0);
    m[0] = static_cast<std::uint8_t>(destination & 0xFF);
    m[1] = static_cast<std::uint8_t>(n);
    m[3] = header;
    for (std::size_t i = 0; i < n; ++i) m[4 + i] = data[i];
    const std::uint16_t crc = CalcCrc16(m);
    m[2] = static_cast<std::uint8_t>(crc & 0xFF);
    m[4 + n] = static_cast<std::uint8_t>(crc >> 8);
    return m;
}

bool HasValidLengthAndCrc(std::span<const std::uint8_t> message) {
    if (message.size() < 2 || message.size() != std::size_t{message[1]} + kMessageOverhead)
        return false;
    const std::uint16_t crc = CalcCrc16(message.data());
    return message[2] == (crc & 0xFF) && message.back() == (crc >> 8);
}

}  // namespace quorlin
