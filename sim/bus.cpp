#include "bus.h"

#include <algorithm>
#include <iterator>

namespace quorlin {
namespace {

constexpr unsigned kBroadcastAddress = 0;

// Destination and length travel in clear; the cipher covers offset 2 to the end.
void DecipherFrame(const CodeDigits& code, Bytes& frame) {
    if (frame.size() >= 3) Decipher(code, std::span(frame).subspan(2));
}

void EncipherFrame(const CodeDigits& code, Bytes& frame) {
    if (frame.size() >= 3) Encipher(code, std::span(frame).subspan(2));
}

// The devices speak CRC-16; with the 8-bit sum a request is read into their layout and the
// reply written back into the sum's, from the device's own address to the request's source.
Bytes ToCrc16Layout(const Bytes& sum8Request) {
    return BuildMessage(sum8Request[0], sum8Request[3],
                        std::span(sum8Request).subspan(4, sum8Request[1]));
}

Bytes ToSum8Layout(const Bytes& crc16Reply, unsigned destination, unsigned source) {
    return BuildSum8Message(destination, source, crc16Reply[3],
                            std::span(crc16Reply).subspan(4, crc16Reply[1]));
}

}  // namespace

CSimBus::CSimBus(const SSimConfig& config)
    : encrypt_(config.encrypt),
      code_(config.code),
      returnsHostBytes_(config.echo),
      checksum_(config.checksum) {
    for (unsigned address : config.addresses) AddDevice(address);
    for (const SSimDeviceProfile& profile : config.profiles) AddDevice(profile);
}

CSimDevice& CSimBus::AddDevice(unsigned address) {
    SSimDeviceProfile profile;
    profile.address = address;
    return AddDevice(profile);
}

CSimDevice& CSimBus::AddDevice(const SSimDeviceProfile& profile) {
    const auto serial = kSimFirstSerialNumber + static_cast<std::uint32_t>(devices_.size());
    devices_.push_back(std::make_unique<CSimDevice>(profile, encrypt_, code_, serial));
    return *devices_.back();
}

std::vector<SBusOutput> CSimBus::Write(std::span<const std::uint8_t> hostBytes) {
    std::vector<SBusOutput> out;
    if (!EchoesHost() || hostBytes.empty()) return out;
    if (ReturnsHostBytes()) out.push_back({0, Bytes(hostBytes.begin(), hostBytes.end())});
    std::vector<SBusOutput> answers = Hear(hostBytes);
    std::move(answers.begin(), answers.end(), std::back_inserter(out));
    return out;
}

std::vector<SBusOutput> CSimBus::Hear(std::span<const std::uint8_t> hostBytes) {
    std::vector<SBusOutput> out;
    if (!EchoesHost()) return out;
    assembler_.Feed(hostBytes, [&](Bytes frame) { HandleFrame(frame, out); });
    std::stable_sort(out.begin(), out.end(), [](const SBusOutput& a, const SBusOutput& b) {
        return a.delayMs < b.delayMs;
    });
    return out;
}

// Every device the frame is addressed to hears it, each deciphering with its own code, and
// each answers in its own time: a broadcast that several devices answer at once collides on the
// wire (the line works out what the host then reads). Raw address bytes go out in time slots.
void CSimBus::HandleFrame(const Bytes& wire, std::vector<SBusOutput>& out) {
    const unsigned destination = wire[0];
    for (auto& device : devices_) {
        if (destination != kBroadcastAddress && destination != device->Address()) continue;
        Bytes plain = wire;
        if (device->Encrypted()) DecipherFrame(device->Code(), plain);
        const bool clash = plain.size() > 3 && plain[3] == HeaderByte(EHeader::AddressClash);
        Bytes reply = Answer(*device, plain);
        if (reply.empty()) continue;
        int delay = 0;
        if (reply.size() == 1)
            delay = kAddressSlotMs * static_cast<int>(clash ? device->DrawClashSlot() : reply[0]);
        out.push_back({delay, std::move(reply)});
    }
}

Bytes CSimBus::Answer(CSimDevice& device, const Bytes& plainRequest) {
    const SReplyModeRule& rule = ReplyModeRule(replyMode_);
    if (!rule.answers) return {};
    Bytes reply;
    const bool sum8 = checksum_ == EChecksum::Sum8;
    unsigned replyTo = kSimHostAddress;  // a request it could not read names no source
    if (HasValidChecksum(plainRequest, checksum_)) {
        if (sum8) replyTo = plainRequest[2];
        reply = rule.standIn ? rule.standIn()
                             : device.Handle(sum8 ? ToCrc16Layout(plainRequest) : plainRequest);
    } else if (device.Encrypted() && plainRequest[0] == device.Address()) {
        // Addressed to this device but unreadable under its code: the address travels in
        // clear, so the device knows it was meant and refuses it. Enciphered with the device's
        // own code, the refusal then fails the host's checksum, which is how a host running
        // with another code finds out.
        reply = CSimDevice::NakReply();
        ++unreadable_;
    } else {
        return {};
    }
    // A raw address byte has no checksum to damage and is never enciphered.
    if (reply.size() > 1) {
        if (sum8) reply = ToSum8Layout(reply, replyTo, device.Address());
        if (rule.damageChecksum) reply.back() ^= 0xFF;
        if (device.Encrypted()) EncipherFrame(device.Code(), reply);
    }
    device.ApplyPendingCode();
    return reply;
}

const SReplyModeRule& ReplyModeRule(EReplyMode mode) {
    static const SReplyModeRule kRules[] = {
        {EReplyMode::Normal, "normal", true, true, nullptr, false},
        {EReplyMode::Nak, "nak", true, true, &CSimDevice::NakReply, false},
        {EReplyMode::Busy, "busy", true, true, &CSimDevice::BusyReply, false},
        {EReplyMode::Silent, "silent", true, false, nullptr, false},
        {EReplyMode::Corrupt, "corrupt", true, true, nullptr, true},
        {EReplyMode::NoEcho, "noecho", false, false, nullptr, false},
    };
    for (const SReplyModeRule& rule : kRules) {
        if (rule.mode == mode) return rule;
    }
    return kRules[0];
}

std::optional<EReplyMode> ReplyModeFromName(std::string_view name) {
    for (EReplyMode mode : {EReplyMode::Normal, EReplyMode::Nak, EReplyMode::Busy,
                            EReplyMode::Silent, EReplyMode::Corrupt, EReplyMode::NoEcho}) {
        if (name == ReplyModeRule(mode).name) return mode;
    }
    return std::nullopt;
}

}  // namespace quorlin
