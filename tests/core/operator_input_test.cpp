#include "transaction/operator_input.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(OperatorInput, Integers) {
    EXPECT_EQ(ReadLeadingInt(L"7"), 7);
    EXPECT_EQ(ReadLeadingInt(L"12x"), 12);
    EXPECT_EQ(ReadLeadingInt(L"-3"), -3);
    EXPECT_EQ(ReadLeadingInt(L"  +5"), 5);
    EXPECT_EQ(ReadLeadingInt(L"x1"), std::nullopt);
    EXPECT_EQ(ReadLeadingInt(L""), std::nullopt);
    EXPECT_EQ(ReadLeadingInt(L"99999999999999999999"), std::nullopt);
    EXPECT_EQ(ReadWholeInt(L"12"), 12);
    EXPECT_EQ(ReadWholeInt(L"12 "), std::nullopt);
    EXPECT_EQ(ReadWholeInt(L"12a"), std::nullopt);
}

TEST(OperatorInput, CountryCodes) {
    EXPECT_EQ(CountryArgument(L"gb"), 18242);
    EXPECT_EQ(CountryArgument(L"GB"), 18242);
    EXPECT_EQ(CountryArgument(L"G"), -1);
    EXPECT_EQ(CountryArgument(L"GBR"), -1);
    EXPECT_EQ(CurrencyCountryArgument(L"gb"), 26466);  // case kept
    EXPECT_EQ(CurrencyCountryArgument(L""), 0);
    EXPECT_EQ(CurrencyCountryArgument(L"GBR"), std::nullopt);
}

TEST(OperatorInput, CodesAndAddresses) {
    EXPECT_EQ(EncryptionCodeArgument(L"000123"), 123);
    EXPECT_EQ(EncryptionCodeArgument(L"294061"), 294061);
    for (const wchar_t* bad : {L"12345", L"1234567", L"12a456", L"", L" 12345"})
        EXPECT_EQ(EncryptionCodeArgument(bad), std::nullopt) << bad;
    EXPECT_EQ(AddressArgument(L"0"), 0);
    EXPECT_EQ(AddressArgument(L"255"), 255);
    EXPECT_EQ(AddressArgument(L" 40"), 40);
    for (const wchar_t* bad : {L"256", L"-1", L"12 ", L"1a", L""})
        EXPECT_EQ(AddressArgument(bad), std::nullopt) << bad;
    EXPECT_EQ(FontSizeArgument(L"12"), 12);
    EXPECT_EQ(FontSizeArgument(L" +400"), 400);
    for (const wchar_t* bad : {L"0", L"-3", L"12a", L"", L"12 ", L"401", L"99999999999999"})
        EXPECT_EQ(FontSizeArgument(bad), std::nullopt) << bad;
}

TEST(OperatorInput, FreeCommandChecks) {
    std::wstring many;
    for (int i = 0; i < 253; ++i) many += L"1 ";
    const struct {
        std::wstring text;
        std::wstring refusal;
    } cases[] = {
        {L"254", L""},
        {L"1 2  3", L""},
        {L" 231 255 255 ", L""},
        {L"1234", L"Invalid Data length"},
        {L"0001", L"Invalid Data length"},
        {L"256", L"Invalid Data"},
        {L"12,3", L"Invalid Data"},
        {L"256 x", L"Invalid Data"},
        {many, L""},
        {many + L"1", L"Data Count too match"},
        {L"", kNoFreeCommand},
        {L"   ", kNoFreeCommand},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckFreeCommand(c.text), c.refusal) << c.text.size();
}

TEST(OperatorInput, RecyclerHex) {
    EXPECT_EQ(ParsePumpRng(L"1 2 3 4 5 6 7 8"), (EightBytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ParsePumpRng(L"1ff 0 0 0 0 0 0 0")->at(0), 0xff);
    EXPECT_EQ(ParsePumpRng(L"  a  B c d e f 10 11 "), (EightBytes{10, 11, 12, 13, 14, 15, 16, 17}));
    for (const wchar_t* bad : {L"1 2 3 4 5 6 7", L"1 2 3 4 5 6 7 8 9", L"g", L""})
        EXPECT_EQ(ParsePumpRng(bad), std::nullopt) << bad;
    EXPECT_EQ(FormatEightBytes({1, 2, 3, 4, 5, 6, 7, 255}), L"01 02 03 04 05 06 07 ff");

    EXPECT_EQ(ParseEnableKey(L"A5").value, 165);
    EXPECT_EQ(ParseEnableKey(L"1ff").value, 511);
    EXPECT_EQ(ParseEnableKey(L"1 2").refusal, kInvalidDataLower);
    EXPECT_EQ(ParseEnableKey(L"").refusal, kInputEnableKey);
    EXPECT_EQ(ParseEnableKey(L"ffffffffffffffffffffffff").refusal, L"");  // no overflow trap
}

}  // namespace
}  // namespace quorlin
