#include "link/utf8.h"

#include <algorithm>
#include <cstdint>

namespace quorlin {

void AppendUtf8(std::string& out, std::wstring_view text) {
    // Most text is plain ASCII: its characters go in one by one into room made at once.
    const std::size_t ascii = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [](wchar_t c) { return c < 0 || c >= 0x80; }) -
        text.begin());
    const std::size_t at = out.size();
    out.resize(at + ascii);
    for (std::size_t k = 0; k < ascii; ++k) out[at + k] = static_cast<char>(text[k]);
    text.remove_prefix(ascii);
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace quorlin
