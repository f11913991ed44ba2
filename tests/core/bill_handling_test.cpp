#include "commands/bill_handling.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_host.h"
#include "reading_cases.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::Reply;

constexpr long kGB = 'G' * 256 + 'B';

TEST(BillHandling, WorkedRequests) {
    const struct {
        Bytes request, expected;
    } cases[] = {
        {CccTalkH152(40).GetRequest(), {40, 0, 214, 152, 45}},
        {CccTalkH153(40, 3).GetRequest(), {40, 1, 173, 153, 3, 23}},
        {CccTalkH154(40, 1).GetRequest(), {40, 1, 188, 154, 1, 98}},
        {CccTalkH154(40, 0).GetRequest(), {40, 1, 157, 154, 0, 114}},
        {CccTalkH155(kGB, 40).GetRequest(), {40, 2, 228, 155, 71, 66, 147}},
        {CccTalkH156(kGB, 40).GetRequest(), {40, 2, 116, 156, 71, 66, 22}},
        {CccTalkH157(40, 1).GetRequest(), {40, 1, 43, 157, 1, 251}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request, c.expected);
}

TEST(BillHandling, Readings) {
    const std::wstring mode = L"[ Operating Mode ]\r\n";
    test::CReadingCase cases[] = {
        {std::make_unique<CccTalkH152>(40), Reply({2}),
         mode + L"Use stacker = No\r\nUse escrow  = Yes\r\n", ReplyOk},
        {std::make_unique<CccTalkH152>(40), Reply({3}),
         mode + L"Use stacker = Yes\r\nUse escrow  = Yes\r\n", ReplyOk},
        {std::make_unique<CccTalkH152>(40), Reply({}),
         mode + L"Use stacker = ???\r\nUse escrow  = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH153>(40, 3), Reply({}), L"Set operating mode = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH153>(40, 3), Reply({0}), L"Set operating mode = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH154>(40, 1), Reply({}), L"Route bill = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH154>(40, 0), Reply({}), L"Route bill = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH154>(40, 1), Reply({254}), L"Route bill = Escrow is empty\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH154>(40, 1), Reply({255}),
         L"Route bill = Failed to route bill\r\n", ReplyFailed},
        {std::make_unique<CccTalkH154>(40, 1), Reply({0}), L"Route bill = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH154>(40, 1), Reply({254, 0}), L"Route bill = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH155>(kGB, 40), Reply({0x07, 0x01}),
         L"Bill position = 00000001 00000111\r\n", ReplyOk},
        {std::make_unique<CccTalkH155>(kGB, 40), Reply({1}), L"Bill position = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH155>(kGB, 40), Reply({1, 2, 3}), L"Bill position = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH156>(kGB, 40), Reply({0, 0, 2}),
         L"Scalling Factor = Not Supported\r\n", ReplyOk},
        {std::make_unique<CccTalkH156>(kGB, 40), Reply({5, 0, 2}),
         L"Scaling factor = 5\r\nDecimal places = 2\r\n"
         L"Example : 1 > 0.05\r\nExample : 10 > 0.50\r\nExample : 100 > 5.00\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH156>(kGB, 40), Reply({0xFF, 0xFF, 0}),
         L"Scaling factor = 65535\r\nDecimal places = 0\r\n"
         L"Example : 1 > 65535.0\r\nExample : 10 > 655350.0\r\nExample : 100 > 6553500.0\r\n",
         ReplyOk},
        // Beyond 9 places 10^places no longer fits 32 bits; the digits are still exact.
        {std::make_unique<CccTalkH156>(kGB, 40), Reply({0xFF, 0xFF, 12}),
         L"Scaling factor = 65535\r\nDecimal places = 12\r\nExample : 1 > 0.000000065535\r\n"
         L"Example : 10 > 0.000000655350\r\nExample : 100 > 0.000006553500\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH156>(kGB, 40), Reply({5, 0}),
         L"Scalling Factor = ???\r\nDecimal places = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH157>(40, 1), Reply({'G', 'B', '0', '0', '5', 'A'}),
         L"Bill ID = GB005A\r\n", ReplyOk},
        {std::make_unique<CccTalkH157>(40, 1), Reply({}), L"Bill ID = \r\n", ReplyOk},
        {std::make_unique<CccTalkH157>(40, 1),
         {},
         L"Error : Slave is not responding\r\n",
         ReplyFailed},
    };
    test::ExpectReadings(cases);
}

TEST(BillHandling, ScaledValueTextPlacesThePointInTheDigits) {
    const struct {
        std::uint64_t value;
        unsigned places;
        std::wstring text;
    } cases[] = {
        {5, 0, L"5.0"},
        {0, 0, L"0.0"},
        {5, 2, L"0.05"},
        {500, 2, L"5.00"},
        {12345, 2, L"123.45"},
        {6553500, 9, L"0.006553500"},
        {6553500, 10, L"0.0006553500"},
        {1, 20, L"0.00000000000000000001"},
        {6553500, 3, L"6553.500"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScaledValueText(c.value, c.places), c.text);
    const std::wstring widest = ScaledValueText(6553500, 255);
    EXPECT_EQ(widest.size(), 257u);
    EXPECT_EQ(widest.substr(0, 2), L"0.");
    EXPECT_EQ(widest.substr(widest.size() - 7), L"6553500");
}

TEST(BillHandling, KeptValues) {
    std::wstring text;
    CccTalkH156 scaling(kGB, 40), notSupported(kGB, 40), wrongShape(kGB, 40);
    scaling.ProcessReply(scaling.GetRequest(), Reply({0x10, 0x27, 3}), text);
    notSupported.ProcessReply(notSupported.GetRequest(), Reply({0, 0, 4}), text);
    wrongShape.ProcessReply(wrongShape.GetRequest(), Reply({1, 2, 3, 4}), text);
    EXPECT_EQ(scaling.ScalingFactor(), 10000);
    EXPECT_EQ(scaling.DecimalPlaces(), 3u);
    EXPECT_EQ(notSupported.ScalingFactor(), 0);
    EXPECT_EQ(notSupported.DecimalPlaces(), 4u);
    EXPECT_EQ(wrongShape.ScalingFactor(), 0);
    EXPECT_EQ(wrongShape.DecimalPlaces(), 0u);

    CccTalkH157 named(40, 2), failed(40, 2), empty(40, 2);
    EXPECT_EQ(failed.BillId(), L"???");
    named.ProcessReply(named.GetRequest(), Reply({'E', 'U', '0', '1', '0', 'A'}), text);
    failed.ProcessReply(failed.GetRequest(), Reply({}, 5), text);
    empty.ProcessReply(empty.GetRequest(), Reply({}), text);
    EXPECT_EQ(named.BillId(), L"EU010A");
    EXPECT_EQ(failed.BillId(), L"???");
    EXPECT_EQ(empty.BillId(), L"");
}

TEST(BillHandling, EngineBuildsFromTheArguments) {
    test::CFakeHost host;
    CTransactionEngine engine{host};
    EXPECT_EQ(test::Exchange(engine, host, 153, 2, Reply({})), L"Set operating mode = OK\r\n");
    EXPECT_EQ(host.written.back(), CccTalkH153(40, 2).GetRequest());
    EXPECT_EQ(test::Exchange(engine, host, 155, kGB, Reply({1, 0})),
              L"Bill position = 00000000 00000001\r\n");
    EXPECT_EQ(host.written.back(), (Bytes{40, 2, 228, 155, 71, 66, 147}));
    EXPECT_EQ(test::Exchange(engine, host, 157, 16, Reply({'X'})), L"Bill ID = X\r\n");
    EXPECT_EQ(host.written.back(), CccTalkH157(40, 16).GetRequest());
}

}  // namespace
}  // namespace quorlin
