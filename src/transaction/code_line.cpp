#include "transaction/code_line.h"

#include <cwchar>

namespace quorlin {
namespace {

constexpr std::string_view kMark = "[Code] ";
constexpr std::size_t kDigits = 6;

}  // namespace

std::wstring CodeLine(int code) {
    wchar_t text[32];
    std::swprintf(text, 32, L"[Code] %06d", code);
    return text;
}

std::optional<int> CodeOfLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() < kMark.size() + kDigits) return std::nullopt;
    const std::string_view digits = line.substr(line.size() - kDigits);
    if (line.substr(line.size() - kDigits - kMark.size(), kMark.size()) != kMark)
        return std::nullopt;
    // The mark begins the line or follows a session record's time; a note that quotes a code
    // ("[note] ...") is no change of code.
    const std::string_view before = line.substr(0, line.size() - kDigits - kMark.size());
    if (!before.empty() && (before.back() != ' ' ||
                            before.find_first_not_of("0123456789-:. ") != std::string_view::npos))
        return std::nullopt;
    int code = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        code = code * 10 + (digit - '0');
    }
    return code;
}

}  // namespace quorlin
