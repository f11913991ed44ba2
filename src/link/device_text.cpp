#include "link/device_text.h"

#include <cwchar>

namespace quorlin {
namespace {

void AppendShown(std::wstring& out, std::uint32_t c) {
    if (c == '\\') {
        out += L"\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<wchar_t>(c));
    } else {
        wchar_t escape[16];
        std::swprintf(escape, 16, c <= 0xFF ? L"\\x%02x" : L"\\u{%x}", c);
        out += escape;
    }
}

}  // namespace

std::wstring DeviceText(std::span<const std::uint8_t> bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) AppendShown(out, b);
    return out;
}

std::wstring DeviceText(std::wstring_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (const wchar_t c : bytes) AppendShown(out, static_cast<std::uint32_t>(c));
    return out;
}

}  // namespace quorlin
