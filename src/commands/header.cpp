#include "commands/header.h"

namespace quorlin {
namespace {

std::wstring Failure(const wchar_t* reason) {
    return std::wstring(L"Error : ") + reason + kLineEnd;
}

}  // namespace

std::wstring ValidateEcho(const Bytes& echo, const CccTalkHeader& command) {
    if (echo.empty()) return Failure(L"All comms is dead");
    if (echo.size() < 2 || echo.size() != std::size_t{echo[1]} + kMessageOverhead ||
        echo != command.GetRequest())
        return Failure(L"Some TX bytes did not loop back");
    return {};
}

std::wstring ValidateReply(const Bytes& echo, const Bytes& reply, const CccTalkHeader& command) {
    std::wstring text = ValidateEcho(echo, command);
    if (!text.empty()) return text;
    if (reply.empty()) return Failure(L"Slave is not responding");
    if (reply.size() < 2 || reply.size() != std::size_t{reply[1]} + kMessageOverhead)
        return Failure(L"Some Rx bytes seem to be missing");
    if (!HasValidLengthAndCrc(reply)) return Failure(L"CRC 16-bit checksum error");
    if (reply[1] == 0 && reply[3] == 5) return Failure(L"Nak message");
    if (reply[3] != 0) return Failure(L"Return header invalid");
    return {};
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

int ReplyAckOnly(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                 const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return ReplyFailed;
    const bool ok = reply[1] == 0 && reply[3] == 0;
    text = std::wstring(label) + L" = " + (ok ? L"OK" : L"???") + kLineEnd;
    return ok ? ReplyOk : ReplyFailed;
}

int ReplyText(const wchar_t* label, const Bytes& echo, const Bytes& reply,
              const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return ReplyFailed;
    text = std::wstring(label) + L" = " + BytesAsText(ReplyData(reply)) + kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
