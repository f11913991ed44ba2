#include "request_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli_front.h"
#include "did_you_mean.h"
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

CParsedRequest FromOptional(int code, std::optional<long> value, const std::wstring& refusal) {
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

std::wstring Range(const SArgumentRule& rule) {
    return std::to_wstring(rule.low) + L".." + std::to_wstring(rule.high);
}

// The form the argument must have, in words, when its meaning does not already say it.
std::wstring Form(const SArgumentRule& rule) {
    switch (rule.kind) {
        case EArgument::Number:
            // "1|0" already lists the choices.
            return std::string_view(rule.shown).find('|') == std::string_view::npos ? Range(rule)
                                                                                    : L"";
        case EArgument::Country:
            return L"two letters";
        case EArgument::OptionalCountry:
            return L"two capital letters, or nothing";
        case EArgument::Code:
            return L"six digits";
        case EArgument::Address:
        case EArgument::BillType:
            return Range(rule);
        case EArgument::EnableKey:
            return L"one hexadecimal number";
        case EArgument::FreeText:
            return L"";
        case EArgument::None:
            break;
    }
    return L"";
}

// "157 (request-bill-id) needs TYPE (1..16): the bill type", the argument named as
// --list-commands shows it, with its range or form unless the meaning says it already.
std::wstring Needs(int code, const SArgumentRule& rule) {
    const std::wstring meaning = FromUtf8(rule.meaning);
    std::wstring form = Form(rule);
    const std::wstring spelled = std::to_wstring(rule.low) + L" to " + std::to_wstring(rule.high);
    if (meaning.find(form) != std::wstring::npos || meaning.find(spelled) != std::wstring::npos)
        form.clear();
    return Named(code) + L" needs " + FromUtf8(rule.shown) +
           (form.empty() ? L"" : L" (" + form + L")") + L": " + meaning;
}

bool IsLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}
bool IsCapital(wchar_t c) {
    return c >= L'A' && c <= L'Z';
}

// What is wrong with a free command's text that the Free Command page refuses, in words: the
// page allows decimal numbers of up to three digits, 0 to 255, one blank between them, at most
// 253 of them (the header and its data).
std::wstring FreeTextFault(std::wstring_view text) {
    constexpr std::size_t kMostNumbers = 253;
    std::size_t numbers = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == L' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        const std::wstring_view word = text.substr(at, end - at);
        const std::wstring quoted =
            L"\"" + std::wstring(word.substr(0, 12)) + (word.size() > 12 ? L"...\"" : L"\"");
        if (word.find_first_not_of(L"0123456789") != std::wstring_view::npos)
            return quoted + L" is not a decimal number (blanks, and only blanks, between them)";
        if (word.size() > 3) return quoted + L" has more than three digits";
        if (std::stoi(std::wstring(word)) > 255) return quoted + L" is more than 255";
        if (++numbers > kMostNumbers)
            return L"more than 253 numbers (the header and 252 data bytes at most)";
        at = end;
    }
    if (numbers == 0) return L"nothing to send: give at least the header";
    return L"";
}

std::wstring FreeTextRefusal(int code, const SArgumentRule& rule, std::wstring_view text) {
    std::wstring why = Needs(code, rule);
    if (const std::wstring fault = FreeTextFault(text); !fault.empty()) why += L"; " + fault;
    return why;
}

// Every name the command line takes.
std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const SCommandInfo& row : kCommandRegistry) names.push_back(CommandName(row.code));
    return names;
}

std::wstring NotACommand(const std::wstring& text) {
    std::wstring why = L"Not a command code or name (quorlin-cli --list-commands lists them)";
    if (const auto nearest = NearestWord(ToUtf8(text), CommandNames()))
        why += L"; did you mean " + FromUtf8(*nearest) + L"?";
    return why;
}

// The options a command reads for its page's fields: the "--" words of its registry row.
std::vector<std::string> OptionsOf(int code) {
    std::vector<std::string> options;
    const SCommandInfo* row = FindCommandInfo(code);
    if (row == nullptr) return options;
    for (std::string_view rest = row->options;;) {
        const auto at = rest.find("--");
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at);
        const auto end = rest.find_first_of(" ,()");
        options.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return options;
}

bool Reads(int code, const std::string& option) {
    const std::vector<std::string> options = OptionsOf(code);
    return std::find(options.begin(), options.end(), option) != options.end();
}

}  // namespace

CParsedRequest ParseRequest(const std::wstring& codeText, const std::wstring& argumentText,
                            bool hasArgument) {
    const auto code = CodeOf(codeText);
    if (!code) {
        if (ReadWholeInt(codeText)) return Refuse(0, L"Unknown command code");
        return Refuse(0, NotACommand(codeText));
    }
    const int c = *code;
    if (!IsKnownCommandCode(c)) return Refuse(c, L"Unknown command code");

    const SArgumentRule* rule = ArgumentRule(c);
    if (rule == nullptr) {
        if (hasArgument && !Blank(argumentText)) return Refuse(c, Named(c) + L" takes no argument");
        return Accept(c, 0);
    }
    const std::wstring needs = Needs(c, *rule);
    auto inRange = [rule](std::optional<long> value) {
        return value && *value >= rule->low && *value <= rule->high ? value : std::nullopt;
    };
    switch (rule->kind) {
        case EArgument::Number:
        case EArgument::BillType:
            return FromOptional(c, inRange(ReadWholeInt(argumentText)), needs);
        case EArgument::Country:
            // Checked here rather than left to the engine's log line, as the window does: a
            // script names its line and nothing is sent. The page's reading upper-cases it.
            if (argumentText.size() != 2 || !IsLetter(argumentText[0]) ||
                !IsLetter(argumentText[1]))
                return Refuse(c, needs);
            return Accept(c, CountryArgument(argumentText));
        case EArgument::OptionalCountry:
            // Sent as typed, as the Memory page sends it: the device knows the capitals only.
            if (!argumentText.empty() && (argumentText.size() != 2 || !IsCapital(argumentText[0]) ||
                                          !IsCapital(argumentText[1])))
                return Refuse(c, needs);
            return FromOptional(c, CurrencyCountryArgument(argumentText), needs);
        case EArgument::Code:
            return FromOptional(c, EncryptionCodeArgument(argumentText), needs);
        case EArgument::Address:
            return FromOptional(c, inRange(AddressArgument(argumentText)), needs);
        case EArgument::EnableKey:
            return FromOptional(c, ParseEnableKey(argumentText).value, needs);
        case EArgument::FreeText: {
            if (!CheckFreeCommand(argumentText).empty())
                return Refuse(c, FreeTextRefusal(c, *rule, argumentText));
            CParsedRequest r = Accept(c, 0);
            r.freeText = argumentText;
            return r;
        }
        case EArgument::None:
            break;
    }
    return Refuse(c, L"Unknown command code");
}

std::vector<std::string> PageFieldOptions() {
    std::vector<std::string> all;
    for (const SCommandInfo& row : kCommandRegistry) {
        for (std::string& option : OptionsOf(row.code)) {
            if (std::find(all.begin(), all.end(), option) == all.end())
                all.push_back(std::move(option));
        }
    }
    return all;
}

std::string OptionOutOfPlace(const std::string& option, const std::vector<int>& codes,
                             bool script) {
    for (int code : codes)
        if (Reads(code, option)) return {};
    auto named = [](int code) { return std::to_string(code) + " (" + CommandName(code) + ")"; };
    std::string readers;
    for (const SCommandInfo& row : kCommandRegistry) {
        if (Reads(row.code, option)) readers += (readers.empty() ? "" : ", ") + named(row.code);
    }
    if (script) return option + " applies to no command of the script; it goes with " + readers;
    std::string given;
    for (int code : codes) given += (given.empty() ? "" : ", ") + named(code);
    return option + " does not apply to " + given + "; it goes with " + readers;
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

std::vector<SCommandListRow> CommandListRows() {
    std::vector<SCommandListRow> rows;
    for (int code : KnownCommandCodes()) {
        std::string takes;
        if (const SArgumentRule* rule = ArgumentRule(code)) {
            takes = std::string(rule->shown) + "  " + rule->meaning;
        }
        if (const char* options = FindCommandInfo(code)->options; *options != '\0') {
            if (!takes.empty()) takes += "; ";
            takes += std::string("options: ") + options;
        }
        rows.push_back({code, CommandName(code), std::move(takes)});
    }
    return rows;
}

std::string CommandListText() {
    std::string out;
    for (const SCommandListRow& row : CommandListRows()) {
        char line[256];
        std::snprintf(line, sizeof line, "%3d  %-36s %s", row.code, row.name.c_str(),
                      row.takes.c_str());
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    }
    return out;
}

}  // namespace quorlin
