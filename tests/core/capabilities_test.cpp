#include "commands/capabilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_host.h"
#include "reading_cases.h"

namespace quorlin {
namespace {

using test::Reply;

// The eight option lines for a flags byte, as the log shows them.
std::wstring OptionLines(const wchar_t* const (&values)[8]) {
    std::wstring text = L"[ Option Flags ]\r\n";
    for (int bit = 0; bit < 8; ++bit)
        text += std::wstring(kOptionFlagNames[bit]) + L" = " + values[bit] + L"\r\n";
    return text;
}

TEST(Capabilities, TablesHaveTheirShape) {
    for (const wchar_t* name : kOptionFlagNames) EXPECT_EQ(std::wstring(name).size(), 26u) << name;
    EXPECT_EQ(std::wstring(kOptionFlagNames[0]), L"Stacker supported         ");
    EXPECT_EQ(std::wstring(kFaultCodeTexts[0]), L"Passed");
    EXPECT_EQ(std::wstring(kFaultCodeTexts[35]), L"D.C.E. fault");
    EXPECT_EQ(std::wstring(kFaultCodeTexts[53]), L"RTC fault");
    for (const wchar_t* fault : kFaultCodeTexts) EXPECT_FALSE(std::wstring(fault).empty());
}

TEST(Capabilities, WorkedRequests) {
    EXPECT_EQ(CccTalkH232(40).GetRequest(), (Bytes{40, 0, 65, 232, 83}));
    for (const Bytes& q : {CccTalkH192(40).GetRequest(), CccTalkH213(40).GetRequest(),
                           CccTalkH216(40).GetRequest()}) {
        EXPECT_EQ(q.size(), 5u);
        EXPECT_TRUE(HasValidLengthAndCrc(q));
    }
    EXPECT_EQ(CccTalkH213(40).GetRequest()[3], 213);
}

TEST(Capabilities, Readings) {
    const wchar_t* const stackerOnly[8] = {L"Yes", L"No", L"No", L"No", L"No", L"No", L"No", L"No"};
    const wchar_t* const topBitOnly[8] = {L"No", L"No", L"No", L"No", L"No", L"No", L"No", L"Yes"};
    const wchar_t* const unknown[8] = {L"???", L"???", L"???", L"???",
                                       L"???", L"???", L"???", L"???"};
    test::CReadingCase cases[] = {
        {std::make_unique<CccTalkH192>(40), Reply({'B', '7', '1'}), L"Build code = B71\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH192>(40), Reply({}), L"Build code = \r\n", ReplyOk},
        {std::make_unique<CccTalkH213>(40), Reply({1}), OptionLines(stackerOnly), ReplyOk},
        {std::make_unique<CccTalkH213>(40), Reply({0x80}), OptionLines(topBitOnly), ReplyOk},
        {std::make_unique<CccTalkH213>(40), Reply({1, 0}), OptionLines(unknown), ReplyFailed},
        {std::make_unique<CccTalkH213>(40), Reply({}), OptionLines(unknown), ReplyFailed},
        {std::make_unique<CccTalkH216>(40), Reply({1, 0, 16, 0, 0}),
         L"Memory type = volatile ( lost on power-down )\r\n"
         L"Read support = 256 blocks, size 16 bytes\r\nWrite support = None available\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH216>(40), Reply({3, 1, 1, 2, 255}),
         L"Memory type = permanent ( unlimited use )\r\n"
         L"Read support = 1 block, size 1 byte\r\nWrite support = 2 blocks, size 255 bytes\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH216>(40), Reply({4, 0, 0, 0, 0}),
         L"Memory type = Unknown memory type 4\r\n"
         L"Read support = None available\r\nWrite support = None available\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH216>(40), Reply({0, 1, 1, 1}),
         L"Memory type = ???\r\nRead support = ???\r\nWrite support = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({}), L"Self test = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH232>(40), Reply({0}), L"Self test = Passed\r\n", ReplyOk},
        {std::make_unique<CccTalkH232>(40), Reply({0, 7}), L"Self test = Passed ( 7 )\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH232>(40), Reply({39, 2}), L"Self test = Bill jammed ( 2 )\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({53}), L"Self test = RTC fault\r\n", ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({54}), L"Self test = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({54, 9}), L"Self test = ??? ( 9 )\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({255}), L"Self test = Unspecified fault code\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({255, 0}),
         L"Self test = Unspecified fault code ( 0 )\r\n", ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({0, 0, 0}), L"Self test = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH232>(40), Reply({}, 5), L"Error : Nak message\r\n", ReplyFailed},
    };
    test::ExpectReadings(cases);
}

}  // namespace
}  // namespace quorlin
