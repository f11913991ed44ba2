#include "commands/header.h"

#include "link/device_text.h"

namespace quorlin {

std::wstring FaultText(EReplyFault fault) {
    if (fault == EReplyFault::None) return {};
    return std::wstring(L"Error : ") + ReplyFaultText(fault) + kLineEnd;
}

std::wstring ValidateEcho(const Bytes& echo, const CccTalkHeader& command) {
    return FaultText(EchoFault(echo, command.GetRequest()));
}

std::wstring ValidateReply(const Bytes& echo, const Bytes& reply, const CccTalkHeader& command) {
    return FaultText(ReplyFault(echo, reply, command.GetRequest()));
}

std::span<const std::uint8_t> ReplyData(const Bytes& reply) {
    if (reply.size() < kMessageOverhead) return {};
    const std::size_t n = reply[1];
    if (reply.size() < n + kMessageOverhead) return {};
    return {reply.data() + 4, n};
}

std::wstring BytesAsText(std::span<const std::uint8_t> bytes) {
    std::wstring s;
    s.reserve(bytes.size());
    for (auto b : bytes) s.push_back(static_cast<wchar_t>(b));
    return s;
}

ReplyResult ReplyAckOnly(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                         const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return ReplyFailed;
    const bool ok = reply[1] == 0 && reply[3] == HeaderByte(EHeader::Ack);
    text = std::wstring(label) + L" = " + (ok ? L"OK" : L"???") + kLineEnd;
    return ok ? ReplyOk : ReplyFailed;
}

ReplyResult ReplyText(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                      const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return ReplyFailed;
    text = std::wstring(label) + L" = " + DeviceText(ReplyData(reply)) + kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
