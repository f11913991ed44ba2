// Hands arbitrary text to every check the pages and the command line apply to what the operator
// types: numbers, addresses, encryption codes, country codes, bill positions, the free command
// (and the message it builds), the pump RNG bytes, the enable key, the font size, and the
// command line's script lines and requests, with its UTF-8 conversions.
//
// Text reaches these checks two ways: from a Qt edit box (any wide characters) and from a
// terminal or script file (bytes decoded from UTF-8); the input chooses. Whatever they accept
// must be within the range the command that receives it can carry.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli_front.h"
#include "commands/free_command.h"
#include "fuzz_check.h"
#include "request_parser.h"
#include "transaction/command_table.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

using fuzz::Check;
using fuzz::Fail;

std::wstring WideText(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return FromUtf8(in.ConsumeRandomLengthString(1500));
    std::wstring text;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 400);
    for (std::size_t k = 0; k < n && in.remaining_bytes() > 0; ++k) {
        // Mostly characters the checks care about, sometimes any 32-bit value.
        static const wchar_t kAlphabet[] = L"0123456789 abcdefABCDEFxX+-\t#\r\n";
        text.push_back(
            in.ConsumeBool()
                ? kAlphabet[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kAlphabet) - 2)]
                : static_cast<wchar_t>(in.ConsumeIntegral<std::int32_t>()));
    }
    return text;
}

bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80         ? 0
                          : (b >> 5) == 6  ? 1
                          : (b >> 4) == 14 ? 2
                          : (b >> 3) == 30 ? 3
                                           : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool IsScalarValue(wchar_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

void PageChecks(const std::wstring& text) {
    const auto whole = ReadWholeInt(text);
    if (whole) Check(ReadLeadingInt(text) == whole);

    if (const auto address = AddressArgument(text)) Check(*address >= 0 && *address <= 255);
    if (const auto code = EncryptionCodeArgument(text))
        Check(text.size() == 6 && *code >= 0 && *code <= 999999);
    Check((CountryArgument(text) == -1) == (text.size() != 2));
    if (const auto country = CurrencyCountryArgument(text)) Check(*country >= 0);
    if (const auto size = FontSizeArgument(text)) Check(*size >= 1);
    (void)BillPositionArgument(text);

    if (const auto bytes = ParsePumpRng(text)) {
        const auto again = ParsePumpRng(FormatEightBytes(*bytes));
        Check(again && *again == *bytes);
    }
    const CEnableKeyResult key = ParseEnableKey(text);
    Check(key.value ? (key.refusal.empty() && *key.value >= 0) : !key.refusal.empty());

    // The free command object never builds a malformed message, whatever the text; a text the
    // page lets through always builds one.
    const CccTalkHFree free(text, 40);
    if (free.HasRequest()) Check(HasValidLengthAndCrc(free.GetRequest()));
    if (CheckFreeCommand(text).empty()) Check(free.HasRequest());
}

void CommandLine(const std::wstring& text) {
    const auto line = SplitScriptLine(text);
    if (!line) return;
    const CParsedRequest request = ParseRequest(line->first, line->rest, line->hasRest);
    if (!request.refusal.empty()) return;
    Check(IsKnownCommandCode(request.code));
    switch (request.code) {
        case 137:
        case 260:
            Check(request.argument >= 0 && request.argument <= 999999);
            break;
        case 251:
            Check(request.argument >= 0 && request.argument <= 255);
            break;
        case kCodeFreeCommand:
            Check(CheckFreeCommand(request.freeText).empty());
            break;
        default:
            break;
    }
}

void Utf8(const std::wstring& text) {
    const std::string bytes = ToUtf8(text);
    Check(IsValidUtf8(bytes));
    bool scalar = true;
    for (wchar_t c : text) scalar = scalar && IsScalarValue(c);
    if (scalar) Check(FromUtf8(bytes) == text);
}

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider in(data, size);
    const std::wstring text = WideText(in);
    PageChecks(text);
    CommandLine(text);
    Utf8(text);
    return 0;
}
