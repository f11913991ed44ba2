#include "finder/probe.h"

#include <algorithm>
#include <string>

namespace quorlin {

Bytes ProbeRequest(const SProbe& probe) {
    return probe.checksum == EChecksum::Sum8
               ? BuildSum8Message(probe.address, kHostSourceAddress, probe.header)
               : BuildMessage(probe.address, probe.header);
}

Bytes ProbeWire(const SProbe& probe, const CodeDigits& code) {
    Bytes wire = ProbeRequest(probe);
    if (probe.encrypt) Encipher(code, std::span(wire).subspan(2));
    return wire;
}

std::vector<SProbe> AddressPollFramings(bool configuredEncrypt) {
    return {{0, kProbeAddressPoll, EChecksum::Sum8, true},
            {0, kProbeAddressPoll, EChecksum::Crc16, !configuredEncrypt},
            {0, kProbeAddressPoll, EChecksum::Crc16, configuredEncrypt},
            {0, kProbeAddressPoll, EChecksum::Sum8, false}};
}

std::optional<std::size_t> EchoAt(const Bytes& wire, const Bytes& heard) {
    if (wire.empty() || heard.empty()) return std::nullopt;
    const std::size_t common = std::min(wire.size(), heard.size());
    if (std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(common),
                   wire.begin()))
        return 0;
    const auto found = std::search(heard.begin(), heard.end(), wire.begin(), wire.end());
    if (found == heard.end()) return std::nullopt;
    return static_cast<std::size_t>(found - heard.begin());
}

SProbeResult ReadProbe(const SProbe& probe, const Bytes& wire, const Bytes& heard,
                       const CodeDigits& code) {
    SProbeResult result;
    // The request comes back first when the interface returns it. A part of it is the start of
    // an echo still on its way: no device answers before the request is through.
    const std::optional<std::size_t> echoAt = EchoAt(wire, heard);
    if (echoAt && heard.size() < *echoAt + wire.size()) {
        result.heard = EHeard::Noise;
        result.echo = true;
        result.inProgress = true;
        return result;
    }
    result.echo = echoAt.has_value();
    const Bytes rest(heard.begin() + static_cast<std::ptrdiff_t>(echoAt ? *echoAt + wire.size() : 0),
                     heard.end());

    if (probe.header == kProbeAddressPoll) {
        // Raw address bytes; 0 is every device's, so no device answers with it.
        for (std::uint8_t b : rest) {
            if (b != 0 && std::find(result.addresses.begin(), result.addresses.end(), b) ==
                              result.addresses.end()) {
                result.addresses.push_back(b);
            }
        }
        result.heard = !result.addresses.empty() ? EHeard::Addresses
                       : !rest.empty()           ? EHeard::Noise
                       : result.echo             ? EHeard::EchoOnly
                                                 : EHeard::Nothing;
        return result;
    }

    if (rest.empty()) {
        result.heard = result.echo ? EHeard::EchoOnly : EHeard::Nothing;
        return result;
    }
    // A reply is addressed to the host: anything else is not one, whatever follows.
    result.heard = EHeard::Noise;
    if (rest[0] != kHostSourceAddress) return result;
    if (rest.size() < 2 || rest.size() < std::size_t{rest[1]} + kMessageOverhead) {
        result.inProgress = true;
        return result;
    }
    Bytes frame(rest.begin(),
                rest.begin() + static_cast<std::ptrdiff_t>(rest[1] + kMessageOverhead));
    result.frame = frame;
    if (probe.encrypt) Decipher(code, std::span(frame).subspan(2));
    result.complete = true;
    if (!HasValidChecksum(frame, probe.checksum)) {
        result.heard = EHeard::Unreadable;
    } else if (probe.checksum == EChecksum::Sum8 && frame[2] != (probe.address & 0xFF)) {
        result.heard = EHeard::Noise;  // a good frame, but from another device
    } else {
        result.heard = EHeard::Answer;
        result.reply = std::move(frame);
    }
    return result;
}

std::string ReplyDataText(const Bytes& reply) {
    std::string text;
    if (reply.size() < kMessageOverhead) return text;
    const std::size_t n = std::min<std::size_t>(reply[1], reply.size() - kMessageOverhead);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = reply[4 + i];
        text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
    }
    return text;
}

}  // namespace quorlin
