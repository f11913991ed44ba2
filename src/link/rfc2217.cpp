#include "link/rfc2217.h"

#include <algorithm>

namespace quorlin {

using namespace telnet;

void CTelnetDecoder::Feed(std::span<const std::uint8_t> in, Bytes& data,
                          std::vector<STelnetCommand>& commands) {
    for (const std::uint8_t byte : in) {
        switch (state_) {
            case EState::Data:
                if (byte == kIac) {
                    state_ = EState::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case EState::Iac:
                if (byte == kIac) {  // an escaped data byte 0xFF
                    data.push_back(byte);
                    state_ = EState::Data;
                } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                    verb_ = byte;
                    state_ = EState::Option;
                } else if (byte == kSb) {
                    sub_ = STelnetCommand{kSb, 0, {}};
                    subHasOption_ = false;
                    subTooLong_ = false;
                    state_ = EState::Sub;
                } else {
                    // NOP, go-ahead, data mark, break and the like: nothing of the line's data.
                    commands.push_back({byte, 0, {}});
                    state_ = EState::Data;
                }
                break;
            case EState::Option:
                commands.push_back({verb_, byte, {}});
                state_ = EState::Data;
                break;
            case EState::Sub:
                if (byte == kIac) {
                    state_ = EState::SubIac;
                } else if (!subHasOption_) {
                    sub_.option = byte;
                    subHasOption_ = true;
                } else if (sub_.sub.size() < kMaxSub) {
                    sub_.sub.push_back(byte);
                } else {
                    subTooLong_ = true;
                }
                break;
            case EState::SubIac:
                if (byte == kIac) {  // 0xFF inside the subnegotiation's value
                    if (sub_.sub.size() < kMaxSub) {
                        sub_.sub.push_back(byte);
                    } else {
                        subTooLong_ = true;
                    }
                    state_ = EState::Sub;
                } else if (byte == kSe) {
                    if (subHasOption_ && !subTooLong_) commands.push_back(std::move(sub_));
                    sub_ = {};
                    state_ = EState::Data;
                } else {
                    // A command inside an unfinished subnegotiation: the subnegotiation is
                    // dropped and the command taken as if it stood alone.
                    sub_ = {};
                    state_ = EState::Iac;
                    const std::uint8_t again[] = {byte};
                    Feed(again, data, commands);
                }
                break;
        }
    }
}

Bytes EscapeIac(std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(data.size() + static_cast<std::size_t>(std::count(data.begin(), data.end(), kIac)));
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac) out.push_back(kIac);
    }
    return out;
}

Bytes TelnetNegotiation(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

Bytes ComPortCommand(EComPort command, std::span<const std::uint8_t> value) {
    Bytes out{kIac, kSb, kComPort, static_cast<std::uint8_t>(command)};
    const Bytes escaped = EscapeIac(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

Bytes BaudValue(std::uint32_t baud) {
    return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

bool CTelnetOptions::Wanted(std::uint8_t option) const {
    return option == kBinary || option == kSuppressGoAhead;
}

Bytes CTelnetOptions::Opening() {
    Bytes out;
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        local_[option] = remote_[option] = true;
        for (const std::uint8_t verb : {kWill, kDo}) {
            const Bytes one = TelnetNegotiation(verb, option);
            out.insert(out.end(), one.begin(), one.end());
        }
    }
    local_[kComPort] = true;
    const Bytes comPort = TelnetNegotiation(kWill, kComPort);
    out.insert(out.end(), comPort.begin(), comPort.end());
    return out;
}

Bytes CTelnetOptions::Answer(const STelnetCommand& command) {
    const std::uint8_t option = command.option;
    switch (command.verb) {
        case kDo:
            if (option == kComPort) comPortAccepted_ = true;
            if (Wanted(option) || option == kComPort) {
                if (local_[option]) return {};
                local_[option] = true;
                return TelnetNegotiation(kWill, option);
            }
            return TelnetNegotiation(kWont, option);
        case kDont:
            if (option == kComPort) comPortRefused_ = true;
            if (!local_[option]) return {};
            local_[option] = false;
            return TelnetNegotiation(kWont, option);
        case kWill:
            // Not the server's echo: it would send the host's own bytes back a second time.
            if (!Wanted(option)) return TelnetNegotiation(kDont, option);
            if (remote_[option]) return {};
            remote_[option] = true;
            return TelnetNegotiation(kDo, option);
        case kWont:
            if (!remote_[option]) return {};
            remote_[option] = false;
            return TelnetNegotiation(kDont, option);
        default:
            return {};
    }
}

std::optional<SComPortReply> ComPortReplyOf(const STelnetCommand& command) {
    if (command.verb != kSb || command.option != kComPort || command.sub.empty()) {
        return std::nullopt;
    }
    const std::uint8_t code = command.sub.front();
    if (code < kComPortReply || code > kComPortReply + static_cast<int>(EComPort::PurgeData)) {
        return std::nullopt;
    }
    return SComPortReply{static_cast<EComPort>(code - kComPortReply),
                         Bytes(command.sub.begin() + 1, command.sub.end())};
}

}  // namespace quorlin
