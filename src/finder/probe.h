// One probe of the device finder: a request that changes nothing in a device (a simple poll, the
// address poll or an identification request), written in one framing (checksum, encryption),
// and what came back for it, read from the raw bytes the port delivered. The bytes are read
// whole, so one probe tells whether the interface returned the host's bytes and whether a device
// answered in the probe's framing, in another one, or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/cipher.h"
#include "link/message.h"
#include "link/sum8.h"

namespace quorlin {

// The headers a probe may send; none of them makes a device act.
inline constexpr std::uint8_t kProbeSimplePoll = 254;
inline constexpr std::uint8_t kProbeAddressPoll = 253;
inline constexpr std::uint8_t kProbeManufacturer = 246;
inline constexpr std::uint8_t kProbeCategory = 245;
inline constexpr std::uint8_t kProbeProductCode = 244;

struct SProbe {
    unsigned address = 0;  // 0 for the address poll, which goes to every device
    std::uint8_t header = kProbeSimplePoll;
    EChecksum checksum = EChecksum::Crc16;
    bool encrypt = false;  // enciphered with the finder's code from offset 2, as the engine does
    bool operator==(const SProbe&) const = default;
};

// The request in plain, and as written to the port.
Bytes ProbeRequest(const SProbe& probe);
Bytes ProbeWire(const SProbe& probe, const CodeDigits& code);

enum class EHeard {
    Nothing,     // not a byte
    EchoOnly,    // the interface returned the request; nobody answered (yet)
    Answer,      // a whole reply whose checksum holds in the probe's framing
    Unreadable,  // a whole frame whose checksum does not hold (another code, another framing)
    Noise,       // bytes that make no frame (yet)
    Addresses,   // the address poll was answered
};

struct SProbeResult {
    EHeard heard = EHeard::Nothing;
    bool echo = false;                // the bytes began with the request as written
    bool complete = false;            // nothing more is awaited: the probe may end now
    Bytes reply;                      // Answer: the reply in plain
    std::vector<unsigned> addresses;  // Addresses: each answering address once, in order
};

// Reads `heard`, everything that came back since `probe` was written as `wire`. A multi-drop
// answer is never complete: devices answer in their own time slots until the window closes.
SProbeResult ReadProbe(const SProbe& probe, const Bytes& wire, const Bytes& heard,
                       const CodeDigits& code);

// The data of an answer as text: printable ASCII kept, anything else as "?".
std::string ReplyDataText(const Bytes& reply);

}  // namespace quorlin
