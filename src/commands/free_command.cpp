#include "commands/free_command.h"

#include <cstdint>
#include <vector>

namespace quorlin {
namespace {

// Calls `token(begin, end)` for each token of `text`, in order.
template <typename Visit>
void ForEachToken(const std::wstring& text, Visit token) {
    std::size_t start = 0;
    while (start < text.size()) {
        if (text[start] == L' ') {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && text[end] != L' ') ++end;
        token(start, end);
        start = end;
    }
}

// The token's leading decimal digits, modulo 256 (equal to cutting the whole number to its
// low 8 bits, without ever holding a number longer than a byte).
std::uint8_t TokenValue(const std::wstring& text, std::size_t begin, std::size_t end) {
    unsigned value = 0;
    for (std::size_t k = begin; k < end && text[k] >= L'0' && text[k] <= L'9'; ++k)
        value = (value * 10 + static_cast<unsigned>(text[k] - L'0')) & 0xFF;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::size_t FreeCommandTokenCount(const std::wstring& text) {
    std::size_t count = 0;
    ForEachToken(text, [&count](std::size_t, std::size_t) { ++count; });
    return count;
}

bool FreeCommandHasToken(const std::wstring& text) {
    return FreeCommandTokenCount(text) != 0;
}

CccTalkHFree::CccTalkHFree(const std::wstring& text, unsigned destination) {
    std::vector<std::uint8_t> values;
    ForEachToken(text, [&](std::size_t begin, std::size_t end) {
        values.push_back(TokenValue(text, begin, end));
    });
    if (values.empty() || values.size() > kFreeCommandMaxTokens) return;
    // The operator types the header: any number, named in the enum or not.
    BuildRequest(destination, static_cast<EHeader>(values.front()), std::span(values).subspan(1));
}

ReplyResult CccTalkHFree::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyAckOnly(L"Free Command", echo, reply, *this, text);
}

}  // namespace quorlin
