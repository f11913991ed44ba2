// One probe of the device finder: a request that changes nothing in a device (a simple poll, the
// address poll or an identification request), written in one framing (checksum, encryption),
// and what came back for it, read from the raw bytes the port delivered. The bytes are read
// whole, so one probe tells whether the interface returned the host's bytes and whether a device
// answered in the probe's framing, in another one, or not at all.
#pragma once

#include <cstdint>
#include <optional>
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

// The address poll in the four framings (checksum and encryption), to be written back to back:
// a device reads only the one in its own framing and takes the others for damaged messages. The
// 8-bit plain one goes last: coin acceptors at address 2 use it, and a device answers 4 ms per
// unit of its address after its own request, which must find the host done writing.
std::vector<SProbe> AddressPollFramings(bool configuredEncrypt);

enum class EHeard {
    Nothing,     // not a byte
    EchoOnly,    // the interface returned the request; nobody answered (yet)
    Answer,      // a whole reply to the host whose checksum holds in the probe's framing
    Unreadable,  // a whole frame to the host whose checksum does not hold (another code, say)
    Noise,       // bytes that make no frame for the host (yet)
    Addresses,   // the address poll was answered
};

struct SProbeResult {
    EHeard heard = EHeard::Nothing;
    bool echo = false;                // the bytes began with the request as written
    bool complete = false;            // nothing more is awaited: the probe may end now
    bool inProgress = false;          // a reply to the host has begun and is not through yet
    Bytes reply;                      // Answer: the reply in plain
    Bytes frame;                      // Answer and Unreadable: the frame as it came
    std::vector<unsigned> addresses;  // Addresses: each answering address once, in order
};

// Where the echo of `wire` begins in `heard`: at the start (whole, or the first part of it while
// the rest is on its way), or whole further on, after bytes of an earlier probe that came late.
// None when the interface did not return it.
std::optional<std::size_t> EchoAt(const Bytes& wire, const Bytes& heard);

// Reads `heard`, everything that came back since `probe` was written as `wire`. Only a frame to
// the host, in the probe's framing, from the probed address where the framing names the source,
// answers the probe. A multi-drop answer is never complete: devices answer in their own time
// slots until the window closes.
SProbeResult ReadProbe(const SProbe& probe, const Bytes& wire, const Bytes& heard,
                       const CodeDigits& code);

// The data of an answer as text: printable ASCII kept, anything else as "?".
std::string ReplyDataText(const Bytes& reply);

}  // namespace quorlin
