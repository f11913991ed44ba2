#include "transaction/command_names.h"

#include <string_view>

#include "commands/header_id.h"
#include "transaction/command_registry.h"

namespace quorlin {
namespace {

// "Request manufacturer id" -> "request-manufacturer-id": lower case, every run of other
// characters one dash.
std::string Dashed(const wchar_t* words) {
    std::string out;
    bool gap = false;
    for (const wchar_t* p = words; *p != L'\0'; ++p) {
        wchar_t c = *p;
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) {
            if (gap && !out.empty()) out.push_back('-');
            gap = false;
            out.push_back(static_cast<char>(c));
        } else {
            gap = true;
        }
    }
    return out;
}

}  // namespace

std::string CommandName(int code) {
    const SCommandInfo* row = FindCommandInfo(code);
    if (row == nullptr) return {};
    if (row->name != nullptr) return row->name;
    if (code < 0 || code > 255) return {};
    const wchar_t* name = FindHeaderName(RequestHeaderNames(), static_cast<std::uint8_t>(code));
    return std::wstring_view(name) == kUnknownHeader ? std::string() : Dashed(name);
}

std::optional<int> CommandByName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (const SCommandInfo& row : kCommandRegistry) {
        if (CommandName(row.code) == name) return row.code;
    }
    return std::nullopt;
}

}  // namespace quorlin
