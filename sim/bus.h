// A one-wire ccTalk bus with simulated devices on it. Whatever the host writes comes back (the
// echo every host on a one-wire bus hears); complete requests then go to the addressed devices,
// which answer. The bus knows no clock: it says how long after the end of a request each answer
// is due, and the caller delivers. CSimLine (line.h) puts the bytes on a wire that takes time;
// tests that only care about the answers call Write.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device.h"
#include "link/frame_assembler.h"
#include "link/sum8.h"

namespace quorlin {

// Fault injection for the replies that follow, until set back to normal.
enum class EReplyMode {
    Normal,
    Nak,      // a NAK instead of the answer; the device does not act on the request
    Busy,     // a reply with the busy header and no data; the device does not act
    Silent,   // the echo but no answer; the device does not hear the request
    Corrupt,  // the device acts, but one checksum byte of its reply is damaged
    NoEcho,   // nothing comes back at all: a dead bus
};

struct SReplyModeRule {
    EReplyMode mode;
    const char* name;  // as the control line spells it
    bool echo;
    bool answers;         // the device hears the request and a reply goes out
    Bytes (*standIn)();   // a reply sent instead of the device's own, or none
    bool damageChecksum;  // flip the bits of the reply's high checksum byte
};
const SReplyModeRule& ReplyModeRule(EReplyMode mode);
std::optional<EReplyMode> ReplyModeFromName(std::string_view name);

// The line speed a host that sets none meets, and the device's usual pause between the end of a
// request and the start of its reply.
inline constexpr unsigned kSimDefaultBaud = 9600;
inline constexpr int kSimDefaultTurnaroundMs = 5;
inline constexpr int kSimMaxTurnaroundMs = 2000;

// A request left half-received for this long is dropped, as a device's inter-byte time-out
// would; the next byte then starts a new frame. Device manuals give 50 ms as the longest gap
// inside a message.
inline constexpr int kSimDefaultInterByteMs = 50;
inline constexpr int kSimMaxInterByteMs = 10000;
// Answers to address poll and address clash are single bytes in time slots: this much per unit
// of the address (or, for the clash, of a number the device draws), so that devices at
// neighbouring addresses answer one after the other at the usual speeds, and overlap on the wire
// at slow ones.
inline constexpr int kAddressSlotMs = 4;

struct SSimConfig {
    // Devices with the default profile at these addresses, then the devices of `profiles`.
    std::vector<unsigned> addresses{kSimDefaultAddress};
    bool encrypt = true;  // for the devices whose profile does not say
    int code = kStartCode;
    // Timing of the wire, kept by CSimLine. Fast: no wire time and no turnaround, every answer
    // comes back at once.
    bool fast = false;
    int turnaroundMs = kSimDefaultTurnaroundMs;
    unsigned baud = 0;  // bits per second; 0: whatever the host set on its end of the line
    // False: the interface does not return the host's bytes; the devices still hear them.
    bool echo = true;
    // The devices' checksum. With the 8-bit sum they answer only requests that carry it, from
    // their own address to the request's source, and stay silent to CRC-16 requests (and the
    // other way round).
    EChecksum checksum = EChecksum::Crc16;
    // A half-received request is dropped after this long without a byte.
    int interByteMs = kSimDefaultInterByteMs;
    std::vector<SSimDeviceProfile> profiles{};
};

struct SBusOutput {
    int delayMs = 0;  // after the write that caused it
    Bytes bytes;
};

class CSimBus {
  public:
    explicit CSimBus(const SSimConfig& config);

    // The host wrote these bytes. Returns what comes back, ordered by delay: the echo first,
    // then the answers to the requests the bytes completed.
    std::vector<SBusOutput> Write(std::span<const std::uint8_t> hostBytes);
    // The devices hear these bytes from the wire. Returns the answers to the requests the bytes
    // completed, ordered by delay after the end of the request.
    std::vector<SBusOutput> Hear(std::span<const std::uint8_t> hostBytes);
    // False on a dead bus (reply mode noecho): nothing comes back and nobody hears.
    bool EchoesHost() const { return ReplyModeRule(replyMode_).echo; }
    // False when the interface keeps the host's bytes to itself (on a live bus).
    bool ReturnsHostBytes() const { return returnsHostBytes_ && EchoesHost(); }

    bool HasPartialFrame() const { return assembler_.Pending() != 0; }
    void DropPartialFrame() { assembler_.Reset(); }

    CSimDevice& AddDevice(unsigned address);
    CSimDevice& AddDevice(const SSimDeviceProfile& profile);
    std::size_t DeviceCount() const { return devices_.size(); }
    CSimDevice& Device(std::size_t index) { return *devices_[index]; }
    const CSimDevice& Device(std::size_t index) const { return *devices_[index]; }

    void SetReplyMode(EReplyMode mode) { replyMode_ = mode; }
    EReplyMode ReplyMode() const { return replyMode_; }
    bool Encrypt() const { return encrypt_; }  // of the devices whose profile does not say
    // Requests addressed to a device that it could not read under its code (refused).
    std::size_t UnreadableRequests() const { return unreadable_; }

  private:
    void HandleFrame(const Bytes& wire, std::vector<SBusOutput>& out);
    // The reply of one device after fault injection, enciphered for the wire; empty for none.
    Bytes Answer(CSimDevice& device, const Bytes& plainRequest);

    std::vector<std::unique_ptr<CSimDevice>> devices_;
    CFrameAssembler assembler_;
    bool encrypt_;
    int code_;
    bool returnsHostBytes_;
    EChecksum checksum_;
    EReplyMode replyMode_ = EReplyMode::Normal;
    std::size_t unreadable_ = 0;
};

}  // namespace quorlin
