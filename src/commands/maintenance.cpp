#include "commands/maintenance.h"

#include <cstdio>

#include "link/device_text.h"

namespace quorlin {

CccTalkH004::CccTalkH004(unsigned destination) {
    BuildRequest(destination, EHeader::RequestCommsRevision);
}
ReplyResult CccTalkH004::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Comms revision = ";
    ReplyResult result = ReplyFailed;
    if (reply[1] == 3) {
        wchar_t value[16];
        std::swprintf(value, 16, L"%d.%d.%d", reply[4], reply[5], reply[6]);
        text += value;
        result = ReplyOk;
    } else {
        text += L"???";
    }
    text += kLineEnd;
    return result;
}

CccTalkH137::CccTalkH137(std::uint32_t newCode, unsigned destination) : newCode_(newCode) {
    auto digit = [newCode](std::uint32_t power) { return (newCode / power) % 10; };
    // Two digits to a byte, the earlier digit of each pair in the low half.
    auto pack = [&](std::uint32_t low, std::uint32_t high) {
        return static_cast<std::uint8_t>((digit(high) << 4) | digit(low));
    };
    BuildRequest(destination, EHeader::SwitchEncryptionCode,
                 {pack(100000, 10000), pack(1000, 100), pack(10, 1)});
}
ReplyResult CccTalkH137::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyAckOnly(L"Switch code", echo, reply, *this, text);
}
// Only a reply that can be the device's answer to this request tells anything: addressed to
// the host, no data, and an acknowledge, a NAK or a busy header. Anything else (a frame of some
// other exchange, the request's own echo taken for the reply) leaves it unknown.
ESwitchOutcome CccTalkH137::Outcome(const Bytes& reply) {
    constexpr std::uint8_t kHost = 1, kAck = 0, kNak = 5, kBusy = 6;
    if (!HasValidLengthAndCrc(reply) || reply[0] != kHost || reply[1] != 0)
        return ESwitchOutcome::Unknown;
    if (reply[3] == kAck) return ESwitchOutcome::Switched;
    if (reply[3] == kNak || reply[3] == kBusy) return ESwitchOutcome::Kept;
    return ESwitchOutcome::Unknown;
}

CccTalkH141::CccTalkH141(unsigned destination) {
    BuildRequest(destination, EHeader::RequestFirmwareUpgradeCapability);
}
ReplyResult CccTalkH141::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Upgrade capability = ";
    ReplyResult result = ReplyOk;
    if (reply[1] == 1 && reply[4] == 0) {
        text += L"No ( ROM / EPROM )";
    } else if (reply[1] == 1 && reply[4] == 1) {
        text += L"Yes ( FLASH / EEPROM )";
    } else {
        text += L"Unknown";
        result = ReplyFailed;
    }
    text += kLineEnd;
    return result;
}

CccTalkH145::CccTalkH145(unsigned destination, long country) {
    const auto code = static_cast<std::uint16_t>(country & 0xFFFF);
    if (code == 0) {
        BuildRequest(destination, EHeader::RequestCurrencyRevision);
    } else {
        BuildRequest(
            destination, EHeader::RequestCurrencyRevision,
            {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)});
    }
}
ReplyResult CccTalkH145::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Currency revision = ";
    text += reply[1] == 0 ? std::wstring(L"OK") : DeviceText(ReplyData(reply));
    text += kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
