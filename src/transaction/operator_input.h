// The checks and conversions the pages apply to what the operator types before a command
// request is posted. Shared by the window's pages and the command-line front end, so both
// accept and refuse exactly the same input. Refusal texts are the pages' own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/operator_side.h"

namespace quorlin {

// Reads an integer the way "%d" does: leading blanks, an optional sign, digits; stops at the
// first character that cannot continue the number. Nothing when no digit was read or the
// value does not fit.
std::optional<long> ReadLeadingInt(std::wstring_view text);

// Like ReadLeadingInt, but the number must make up the whole text ("%d%n" consumed it all).
std::optional<long> ReadWholeInt(std::wstring_view text);

// Accept page (bill position, scaling factor): exactly two characters, upper-cased, give
// first * 256 + second; any other length gives -1, which the engine refuses.
long CountryArgument(std::wstring_view text);

// Memory page (currency revision): empty gives 0; two characters give first * 256 + second
// as typed; anything else is refused.
inline constexpr const wchar_t* kCurrencyCountryRefused = L"Country code must be 2 letter or empty";
std::optional<long> CurrencyCountryArgument(std::wstring_view text);

// Encryption page: exactly six decimal digits.
inline constexpr const wchar_t* kIllegalCodeFormat = L"Illegal code format";
std::optional<long> EncryptionCodeArgument(std::wstring_view text);

// Network page: one whole integer from 0 to 255.
inline constexpr const wchar_t* kInvalidAddress = L"Invalid address";
std::optional<long> AddressArgument(std::wstring_view text);

// Accept page, "Request bill id": the "%d" reading of the text. A text that does not begin
// with a number is refused rather than sending a made-up bill type.
inline constexpr const wchar_t* kInvalidBillPosition = L"Enter the bill position as a number";
std::optional<long> BillPositionArgument(std::wstring_view text);

// Free Command page: empty result when the text may be sent, else the refusal text. A text
// without any number is refused too: a message needs at least its header.
inline constexpr const wchar_t* kNoFreeCommand = L"Enter at least a header number";
std::wstring CheckFreeCommand(std::wstring_view text);

// Recycle Key page: exactly eight hexadecimal numbers separated by spaces, each cut to 8 bits.
inline constexpr const wchar_t* kInvalidDataLower = L"Invalid data";
std::optional<EightBytes> ParsePumpRng(std::wstring_view text);
// "%02x %02x %02x %02x %02x %02x %02x %02x"
std::wstring FormatEightBytes(const EightBytes& bytes);

// Recycle page, "Enable Recycle": exactly one hexadecimal number (not cut).
inline constexpr const wchar_t* kInputEnableKey = L"Input Enable/Disable Key";
struct CEnableKeyResult {
    std::optional<long> value;
    std::wstring refusal;  // kInputEnableKey or kInvalidDataLower when no value
};
CEnableKeyResult ParseEnableKey(std::wstring_view text);

// "Font Size": one whole integer from 1 to kMaxFontSize. A few hundred points already fill the
// log with one glyph; far larger sizes would only make the font engine render huge bitmaps.
inline constexpr int kMaxFontSize = 400;
inline constexpr const wchar_t* kInvalidFontSize = L"Invalid font size";
std::optional<int> FontSizeArgument(std::wstring_view text);

}  // namespace quorlin
