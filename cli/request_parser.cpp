#include "request_parser.h"

#include "transaction/command_table.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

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

}  // namespace

CParsedRequest ParseRequest(const std::wstring& codeText, const std::wstring& argumentText,
                            bool hasArgument) {
    const auto code = ReadWholeInt(codeText);
    if (!code) return Refuse(0, L"Not a command code: " + codeText);
    const int c = static_cast<int>(*code);
    if (!IsKnownCommandCode(c)) return Refuse(c, L"Unknown command code: " + codeText);

    switch (c) {
        case 145:
            return FromOptional(c, CurrencyCountryArgument(argumentText), kCurrencyCountryRefused);
        case 155:
        case 156:
            // Not refused here: the engine answers -1 with its own log line, as in the window.
            return Accept(c, CountryArgument(argumentText));
        case 137:
        case kCodeEnterCode:
            return FromOptional(c, EncryptionCodeArgument(argumentText), kIllegalCodeFormat);
        case 251:
            return FromOptional(c, AddressArgument(argumentText), kInvalidAddress);
        case 157:
            return FromOptional(c, BillPositionArgument(argumentText), kInvalidBillPosition);
        case 27: {
            const CEnableKeyResult key = ParseEnableKey(argumentText);
            return key.value ? Accept(c, *key.value) : Refuse(c, key.refusal);
        }
        case kCodeFreeCommand: {
            const std::wstring refusal = CheckFreeCommand(argumentText);
            if (!refusal.empty()) return Refuse(c, refusal);
            CParsedRequest r = Accept(c, 0);
            r.freeText = argumentText;
            return r;
        }
        default:
            break;
    }
    if (!hasArgument) return Accept(c, 0);
    const auto value = ReadWholeInt(argumentText);
    if (!value) return Refuse(c, L"Not a number: " + argumentText);
    return Accept(c, *value);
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

}  // namespace quorlin
