#include "commands/simple_commands.h"

#include <cstdio>

namespace quorlin {

CSimpleCommand::CSimpleCommand(const SSimpleCommand& row, unsigned destination,
                               std::span<const std::uint8_t> data)
    : row_(row) {
    BuildRequest(destination, row.header, data);
}

ReplyResult CSimpleCommand::ProcessReply(const Bytes& echo, const Bytes& reply,
                                         std::wstring& text) {
    return row_.read(row_.label, echo, reply, *this, text);
}

ReplyResult ReplyOneByteAck(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                            const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return ReplyFailed;
    const bool ok = reply[1] == 1;
    text = std::wstring(label) + L" = " + (ok ? L"OK" : L"???") + kLineEnd;
    return ok ? ReplyOk : ReplyFailed;
}

ReplyResult ReplyAddresses(const wchar_t* label, const Bytes& echo, const Bytes& answer,
                           const CccTalkHeader& command, std::wstring& text) {
    text = ValidateEcho(echo, command);
    if (!text.empty()) return ReplyFailed;
    text = std::wstring(label) + L" =";
    for (auto b : answer) {
        wchar_t field[8];
        std::swprintf(field, 8, L" %03d", static_cast<int>(b));
        text += field;
    }
    text += kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
