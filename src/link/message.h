// The ccTalk message layout with the 16-bit CRC in place of the source address:
//
//   [0] destination  [1] data length N  [2] CRC low  [3] header  [4..3+N] data  [4+N] CRC high
//
// Every request the tool sends and every frame it accepts has this shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorlin {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMessageOverhead = 5;  // destination, length, 2 CRC bytes, header
inline constexpr std::size_t kMaxMessage = 255 + kMessageOverhead;

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection) over destination, length,
// header and data. Offsets 2 and 4+N are never read, so the result does not depend on
// whether the checksum is already in place. The buffer must hold at least N + 4 bytes.
std::uint16_t CalcCrc16(const std::uint8_t* message);
inline std::uint16_t CalcCrc16(const Bytes& message) {
    return CalcCrc16(message.data());
}

// CRC-16/XMODEM over a plain byte run (the checksum kernel of CalcCrc16).
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// Lays out a complete request: destination (low 8 bits), length, header, data, checksum.
Bytes BuildMessage(unsigned destination, std::uint8_t header,
                   std::span<const std::uint8_t> data = {});

// True when the message has the length its length byte promises and both checksum bytes match.
bool HasValidLengthAndCrc(std::span<const std::uint8_t> message);

}  // namespace quorlin
