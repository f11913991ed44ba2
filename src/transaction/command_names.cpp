#include "transaction/command_names.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "commands/header_id.h"
#include "transaction/command_codes.h"
#include "transaction/command_table.h"

namespace quorlin {
namespace {

struct SLocalName {
    int code;
    const char* name;
};

// Codes the standard's header names do not cover: the recycler's own headers, and the codes
// above 255 that send no header of their own number.
constexpr std::array<SLocalName, 16> kLocalNames{{
    {22, "recycler-pump-rng"},
    {23, "recycler-request-cipher-key"},
    {24, "recycler-request-variable-set"},
    {25, "recycler-modify-variable-set"},
    {26, "recycler-request-total-count"},
    {27, "recycler-enable"},
    {kCodeDispense, "recycler-dispense"},
    {29, "recycler-request-status"},
    {kCodeEmergencyStop, "recycler-emergency-stop"},
    {kCodeStore, "recycler-store"},
    {kCodePollAccept, "poll-accept"},
    {kCodePollRepeat, "poll-repeat"},
    {kCodeEnableAll, "enable-all"},
    {kCodeAbort, "abort"},
    {kCodeEnterCode, "enter-encryption-code"},
    {kCodeFreeCommand, "free-command"},
}};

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
    if (!IsKnownCommandCode(code)) return {};
    const auto local = std::find_if(kLocalNames.begin(), kLocalNames.end(),
                                    [code](const SLocalName& n) { return n.code == code; });
    if (local != kLocalNames.end()) return local->name;
    if (code < 0 || code > 255) return {};
    const wchar_t* name = FindHeaderName(RequestHeaderNames(), static_cast<std::uint8_t>(code));
    return std::wstring_view(name) == kUnknownHeader ? std::string() : Dashed(name);
}

std::optional<int> CommandByName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (int code : KnownCommandCodes()) {
        if (CommandName(code) == name) return code;
    }
    return std::nullopt;
}

}  // namespace quorlin
