#include "request_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli_front.h"
#include "transaction/command_names.h"
#include "transaction/command_registry.h"
#include "transaction/command_table.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// The argument rule of a command that takes one, from its row of the registry.
const SArgumentRule* ArgumentRule(int code) {
    const SCommandInfo* row = FindCommandInfo(code);
    return row == nullptr || row->argument.kind == EArgument::None ? nullptr : &row->argument;
}

CParsedRequest Refuse(int code, std::wstring why) {
    CParsedRequest r;
    r.code = code;
    r.refusal = std::move(why);
    return r;
}

CParsedRequest Accept(int code, long argument) {
    CParsedRequest r;
    r.code = code;
    r.argument = argument;
    return r;
}

CParsedRequest FromOptional(int code, std::optional<long> value, const wchar_t* refusal) {
    return value ? Accept(code, *value) : Refuse(code, refusal);
}

bool Blank(const std::wstring& text) {
    return text.find_first_not_of(L" \t") == std::wstring::npos;
}

std::optional<int> CodeOf(const std::wstring& text) {
    if (const auto number = ReadWholeInt(text)) {
        if (*number < 0 || *number > 0xFFFF) return std::nullopt;
        return static_cast<int>(*number);
    }
    return CommandByName(ToUtf8(text));
}

// The length of the printable character's UTF-8 sequence at `at`, or 0 for a control
// character or a byte that starts no valid sequence.
std::size_t PrintableSequence(const std::string& text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) return b >= 0x20 && b < 0x7F ? 1 : 0;
    const std::size_t length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    const std::wstring decoded = FromUtf8(text.substr(at, length));
    // One character, and none of the C1 controls or the replacement of a broken sequence.
    if (decoded.size() != 1 || decoded[0] < 0xA0 || decoded[0] == 0xFFFD) return 0;
    return length;
}

std::wstring Named(int code) {
    return std::to_wstring(code) + L" (" + FromUtf8(CommandName(code)) + L")";
}

}  // namespace

CParsedRequest ParseRequest(const std::wstring& codeText, const std::wstring& argumentText,
                            bool hasArgument) {
    const auto code = CodeOf(codeText);
    if (!code) {
        if (ReadWholeInt(codeText)) return Refuse(0, L"Unknown command code");
        return Refuse(0, L"Not a command code or name (quorlin-cli --list-commands lists them)");
    }
    const int c = *code;
    if (!IsKnownCommandCode(c)) return Refuse(c, L"Unknown command code");

    const SArgumentRule* rule = ArgumentRule(c);
    if (rule == nullptr) {
        if (hasArgument && !Blank(argumentText)) return Refuse(c, Named(c) + L" takes no argument");
        return Accept(c, 0);
    }
    switch (rule->kind) {
        case EArgument::Number: {
            const auto value = ReadWholeInt(argumentText);
            if (!value || *value < rule->low || *value > rule->high) {
                return Refuse(c, Named(c) + L" needs " + FromUtf8(rule->shown) + L": " +
                                     FromUtf8(rule->meaning));
            }
            return Accept(c, *value);
        }
        case EArgument::Country:
            // Not refused here: the engine answers -1 with its own log line, as in the window.
            return Accept(c, CountryArgument(argumentText));
        case EArgument::OptionalCountry:
            return FromOptional(c, CurrencyCountryArgument(argumentText), kCurrencyCountryRefused);
        case EArgument::Code:
            return FromOptional(c, EncryptionCodeArgument(argumentText), kIllegalCodeFormat);
        case EArgument::Address:
            return FromOptional(c, AddressArgument(argumentText), kInvalidAddress);
        case EArgument::BillType:
            return FromOptional(c, BillPositionArgument(argumentText), kInvalidBillPosition);
        case EArgument::EnableKey: {
            const CEnableKeyResult key = ParseEnableKey(argumentText);
            return key.value ? Accept(c, *key.value) : Refuse(c, key.refusal);
        }
        case EArgument::None:
            break;
        case EArgument::FreeText: {
            const std::wstring refusal = CheckFreeCommand(argumentText);
            if (!refusal.empty()) return Refuse(c, refusal);
            CParsedRequest r = Accept(c, 0);
            r.freeText = argumentText;
            return r;
        }
    }
    return Refuse(c, L"Unknown command code");
}

std::optional<CScriptLine> SplitScriptLine(const std::wstring& line) {
    std::wstring text = line;
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    const auto start = text.find_first_not_of(L" \t");
    if (start == std::wstring::npos || text[start] == L'#') return std::nullopt;
    const auto end = text.find_first_of(L" \t", start);
    CScriptLine out;
    out.first = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (end != std::wstring::npos) {
        // One separating blank; the rest is the argument as typed (a free command keeps its
        // blanks, a country code may be empty).
        out.rest = text.substr(end + 1);
        out.hasRest = true;
    }
    return out;
}

std::string QuoteLine(const std::string& raw) {
    constexpr std::size_t kShownCharacters = 40;
    std::string out = "\"";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < raw.size(); ++shown) {
        if (shown == kShownCharacters) return out + "\"...";
        const std::size_t length = PrintableSequence(raw, i);
        if (length > 0) {
            if (raw[i] == '"' || raw[i] == '\\') out += '\\';
            out.append(raw, i, length);
            i += length;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(raw[i]));
        out += hex;
        ++i;
    }
    return out + "\"";
}

std::string CommandListText() {
    std::string out;
    for (int code : KnownCommandCodes()) {
        std::string argument;
        if (const SArgumentRule* rule = ArgumentRule(code)) {
            argument = std::string(rule->shown) + "  " + rule->meaning;
        }
        if (const char* options = FindCommandInfo(code)->options; *options != '\0') {
            if (!argument.empty()) argument += "; ";
            argument += std::string("options: ") + options;
        }
        char line[256];
        std::snprintf(line, sizeof line, "%3d  %-36s %s", code, CommandName(code).c_str(),
                      argument.c_str());
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    }
    return out;
}

}  // namespace quorlin
