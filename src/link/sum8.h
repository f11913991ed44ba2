// The other checksum of ccTalk: plain messages with a source address and a simple 8-bit sum,
//
//   [0] destination  [1] data length N  [2] source  [3] header  [4..3+N] data  [4+N] checksum
//
// where all N + 5 bytes add up to 0 modulo 256. The tool talks in CRC-16 only; it builds and
// recognises these messages to tell a device that uses them from one that is silent.
#pragma once

#include <cstdint>
#include <span>

#include "link/message.h"

namespace quorlin {

enum class EChecksum { Crc16, Sum8 };

// The host's address, which it puts in the source byte.
inline constexpr unsigned kHostSourceAddress = 1;

// Lays out a complete message: destination and source (low 8 bits), length, header, data, sum.
Bytes BuildSum8Message(unsigned destination, unsigned source, std::uint8_t header,
                       std::span<const std::uint8_t> data = {});

// True when the message has the length its length byte promises and its bytes add up to 0.
bool HasValidLengthAndSum8(std::span<const std::uint8_t> message);

// The check of `checksum` on a whole message.
bool HasValidChecksum(std::span<const std::uint8_t> message, EChecksum checksum);

}  // namespace quorlin
