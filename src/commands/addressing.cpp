#include "commands/addressing.h"

#include <cstdio>

namespace quorlin {

CccTalkH254::CccTalkH254(unsigned destination) {
    BuildRequest(destination, 254);
}
int CccTalkH254::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyAckOnly(L"Poll", echo, reply, *this, text);
}

CccTalkH251::CccTalkH251(unsigned destination, unsigned newAddress) {
    BuildRequest(destination, 251, {static_cast<std::uint8_t>(newAddress & 0xFF)});
}
int CccTalkH251::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyAckOnly(L"MDCES Change", echo, reply, *this, text);
}

CccTalkH250::CccTalkH250() {
    BuildRequest(0, 250);
}
int CccTalkH250::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyAckOnly(L"MDCES Random", echo, reply, *this, text);
}

int CMultiDropCommand::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateEcho(echo, *this);
    if (!text.empty()) return ReplyFailed;
    text = label_;
    for (auto b : reply) {
        wchar_t field[8];
        std::swprintf(field, 8, L" %03d", static_cast<int>(b));
        text += field;
    }
    text += kLineEnd;
    return ReplyOk;
}

CccTalkH253::CccTalkH253() : CMultiDropCommand(L"MDCES Poll =") {
    BuildRequest(0, 253);
}
CccTalkH252::CccTalkH252(unsigned destination) : CMultiDropCommand(L"MDCES Clash =") {
    BuildRequest(destination, 252);
}

}  // namespace quorlin
