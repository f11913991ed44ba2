#include "transaction/operator_input.h"

#include <climits>
#include <cstdio>
#include <cwctype>
#include <vector>

namespace quorlin {
namespace {

struct CIntRead {
    std::optional<long> value;
    std::size_t consumed = 0;
};

CIntRead ReadInt(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const std::size_t firstDigit = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX) return {};  // too large for the int the pages read into
    }
    if (i == firstDigit) return {};
    return {negative ? -value : value, i};
}

bool IsHexDigit(wchar_t c) {
    return std::iswxdigit(static_cast<wint_t>(c)) && c < 128;
}
unsigned HexValue(wchar_t c) {
    return c <= L'9' ? static_cast<unsigned>(c - L'0')
                     : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
}

// Hexadecimal numbers separated by spaces; nothing when another character appears.
std::optional<std::vector<unsigned long long>> HexNumbers(std::wstring_view text) {
    std::vector<unsigned long long> numbers;
    unsigned long long current = 0;
    bool inNumber = false;
    for (wchar_t c : text) {
        if (c == L' ') {
            if (inNumber) numbers.push_back(current);
            current = 0;
            inNumber = false;
        } else if (IsHexDigit(c)) {
            current = current * 16 + HexValue(c);  // wraps, never overflows into UB
            inNumber = true;
        } else {
            return std::nullopt;
        }
    }
    if (inNumber) numbers.push_back(current);
    return numbers;
}

long TwoLetters(wchar_t first, wchar_t second) {
    return static_cast<long>(first & 0xFFFF) * 256 + static_cast<long>(second & 0xFFFF);
}

}  // namespace

std::optional<long> ReadLeadingInt(std::wstring_view text) {
    return ReadInt(text).value;
}

std::optional<long> ReadWholeInt(std::wstring_view text) {
    const CIntRead read = ReadInt(text);
    if (!read.value || read.consumed != text.size()) return std::nullopt;
    return read.value;
}

long CountryArgument(std::wstring_view text) {
    if (text.size() != 2) return -1;
    return TwoLetters(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[0]))),
                      static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[1]))));
}

std::optional<long> CurrencyCountryArgument(std::wstring_view text) {
    if (text.empty()) return 0;
    if (text.size() != 2) return std::nullopt;
    return TwoLetters(text[0], text[1]);
}

std::optional<long> EncryptionCodeArgument(std::wstring_view text) {
    if (text.size() != 6) return std::nullopt;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    return value;
}

std::optional<long> AddressArgument(std::wstring_view text) {
    const auto value = ReadWholeInt(text);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return value;
}

std::optional<long> BillPositionArgument(std::wstring_view text) {
    return ReadLeadingInt(text);
}

std::wstring CheckFreeCommand(std::wstring_view text) {
    int digits = 0;
    int value = 0;
    int count = 0;
    auto close = [&]() -> std::wstring {
        if (digits == 0) return {};
        if (value > 255) return L"Invalid Data";
        if (++count > 253) return L"Data Count too match";
        digits = 0;
        value = 0;
        return {};
    };
    for (wchar_t c : text) {
        if (c == L' ') {
            if (auto refusal = close(); !refusal.empty()) return refusal;
        } else if (c >= L'0' && c <= L'9') {
            value = value * 10 + (c - L'0');
            if (++digits > 3) return L"Invalid Data length";
        } else {
            return L"Invalid Data";
        }
    }
    if (auto refusal = close(); !refusal.empty()) return refusal;
    return count == 0 ? kNoFreeCommand : L"";
}

std::optional<EightBytes> ParsePumpRng(std::wstring_view text) {
    const auto numbers = HexNumbers(text);
    if (!numbers || numbers->size() != 8) return std::nullopt;
    EightBytes bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>((*numbers)[i] & 0xFF);
    return bytes;
}

std::wstring FormatEightBytes(const EightBytes& b) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%02x %02x %02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7]);
    return text;
}

CEnableKeyResult ParseEnableKey(std::wstring_view text) {
    if (text.empty()) return {std::nullopt, kInputEnableKey};
    const auto numbers = HexNumbers(text);
    if (!numbers || numbers->size() != 1) return {std::nullopt, kInvalidDataLower};
    return {static_cast<long>((*numbers)[0] & 0x7FFFFFFF), {}};
}

std::optional<int> FontSizeArgument(std::wstring_view text) {
    const auto value = ReadWholeInt(text);
    if (!value || *value < 1 || *value > kMaxFontSize) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace quorlin
