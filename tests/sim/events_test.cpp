// Buffered bill events, escrow, barcode and the encryption code switch, through the bus.
#include <gtest/gtest.h>

#include "control.h"
#include "sim_helpers.h"

namespace quorlin::test {
namespace {

struct SEvents {
    int counter = -1;
    std::vector<SBillEvent> newestFirst;
};

SEvents ReadEvents(CSimBus& bus, int code = kStartCode) {
    const SReply r = Ask(bus, 159, {}, 40, code);
    SEvents e;
    if (r.data.size() != 11) {
        ADD_FAILURE() << "159 reply has " << r.data.size() << " data bytes";
        return e;
    }
    e.counter = r.data[0];
    for (int k = 0; k < 5; ++k) e.newestFirst.push_back({r.data[1 + 2 * k], r.data[2 + 2 * k]});
    return e;
}

void Control(CSimLine& line, const std::string& text) {
    const SControlResult r = ApplyControlLine(line, text, SimTime{});
    ASSERT_EQ(r.status, EControlStatus::Accepted) << text << ": " << r.message;
}

TEST(BillEvents, CounterWrapsFrom255To1AndHoldsTheLastFive) {
    CSimLine line(SSimConfig{{40}, true, kStartCode});
    CSimBus& bus = line.Bus();
    EXPECT_EQ(ReadEvents(bus).counter, 0);
    for (int i = 1; i <= 255; ++i) bus.Device(0).QueueEvent({0, static_cast<std::uint8_t>(i % 21)});
    EXPECT_EQ(ReadEvents(bus).counter, 255);

    Control(line, "credit 1");
    Control(line, "event 11");
    const SEvents e = ReadEvents(bus);
    EXPECT_EQ(e.counter, 2);
    // 255 % 21 = 3, 254 % 21 = 2, 253 % 21 = 1
    const std::vector<SBillEvent> expected{{0, 11}, {1, 0}, {0, 3}, {0, 2}, {0, 1}};
    EXPECT_EQ(e.newestFirst, expected);
}

TEST(BillEvents, ResetEmptiesTheBufferAndCounter) {
    CSimLine line(SSimConfig{{40}, false, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "credit 2");
    EXPECT_EQ(Ask(bus, 1).header, 0);
    const SEvents e = ReadEvents(bus);
    EXPECT_EQ(e.counter, 0);
    EXPECT_EQ(e.newestFirst, std::vector<SBillEvent>(5));
}

TEST(BillEvents, EscrowThenRouteAcceptGivesACredit) {
    CSimLine line(SSimConfig{{40}, true, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "escrow 4");
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{4, 1}));
    const SReply routed = Ask(bus, 154, {1});
    EXPECT_EQ(routed.header, 0);
    EXPECT_TRUE(routed.data.empty());
    const SEvents e = ReadEvents(bus);
    EXPECT_EQ(e.counter, 2);
    EXPECT_EQ(e.newestFirst[0], (SBillEvent{4, 0}));
    EXPECT_EQ(Ask(bus, 154, {1}).data, Bytes{254});  // nothing left in escrow
}

TEST(BillEvents, RouteReturnGivesTheReturnedEvent) {
    CSimLine line(SSimConfig{{40}, false, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "escrow 2");
    EXPECT_EQ(Ask(bus, 154, {7}).data, Bytes{255});  // not a route code; the bill stays
    EXPECT_TRUE(Ask(bus, 154, {0}).data.empty());
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{0, 1}));
    EXPECT_EQ(Ask(bus, 154, {0}).data, Bytes{254});
}

// Route code 255 asks for more time: the bill stays in escrow, acknowledged, with no event,
// and can still be stacked; with nothing in escrow the answer is the usual 254.
TEST(BillEvents, RouteCode255ExtendsTheEscrowTime) {
    CSimLine line(SSimConfig{{40}, false, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "escrow 3");
    const SReply extended = Ask(bus, 154, {255});
    EXPECT_EQ(extended.header, 0);
    EXPECT_TRUE(extended.data.empty());
    EXPECT_EQ(bus.Device(0).Escrow(), 3);
    EXPECT_EQ(bus.Device(0).EscrowExtensions(), 1u);
    EXPECT_EQ(ReadEvents(bus).counter, 1) << "no event";
    EXPECT_TRUE(Ask(bus, 154, {1}).data.empty());
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{3, 0}));
    EXPECT_EQ(Ask(bus, 154, {255}).data, Bytes{254});
}

TEST(BillEvents, RefusedBillsGiveTheirRejectEvents) {
    CSimLine line(SSimConfig{{40}, false, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "credit 15");  // type not in use
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{0, 2}));
    Ask(bus, 231, {0xFE, 0xFF});
    Control(line, "credit 1");
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{0, 4}));
    Ask(bus, 228, {0});
    Control(line, "escrow 2");
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{0, 0}));
    EXPECT_FALSE(bus.Device(0).Escrow().has_value());
}

TEST(BillEvents, BarcodeIsAnnouncedAndRead) {
    CSimLine line(SSimConfig{{40}, true, kStartCode});
    CSimBus& bus = line.Bus();
    Control(line, "barcode 0123 4567 89");
    EXPECT_EQ(ReadEvents(bus).newestFirst[0], (SBillEvent{0, 20}));
    EXPECT_EQ(Ask(bus, 129).data, Text("0123 4567 89"));
}

TEST(EncryptionCode, SwitchTakesEffectFromTheNextMessage) {
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    // 123456: two digits a byte, the earlier one in the low half.
    const SReply ack = Ask(bus, 137, {0x21, 0x43, 0x65});  // deciphered with the old code
    EXPECT_EQ(ack.header, 0);
    EXPECT_TRUE(ack.data.empty());

    const SExchange old = Transact(bus, BuildMessage(40, 254));  // under the old code
    ASSERT_EQ(old.replies.size(), 1u);
    EXPECT_FALSE(HasValidLengthAndCrc(old.replies[0])) << "refused under the new code";
    EXPECT_EQ(Ask(bus, 254, {}, 40, 123456).header, 0);
    EXPECT_EQ(JoinCode(bus.Device(0).Code()), 123456);

    EXPECT_EQ(Ask(bus, 136, {}, 40, 123456).header, 0);
    EXPECT_EQ(bus.Device(0).StoredCode(), 123456);
}

TEST(EncryptionCode, CodeWithANonDecimalDigitIsRefused) {
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    EXPECT_EQ(Ask(bus, 137, {0x21, 0x4A, 0x65}).header, 5);
    EXPECT_EQ(Ask(bus, 254).header, 0);  // still the old code
}

TEST(EncryptionCode, EachDeviceDeciphersWithItsOwnCode) {
    CSimBus bus(SSimConfig{{40, 41}, true, kStartCode});
    EXPECT_EQ(Ask(bus, 137, {0, 0, 0}, 41).header, 0);  // device 41 now uses 000000
    EXPECT_EQ(Ask(bus, 254, {}, 41, 0).header, 0);
    EXPECT_EQ(Ask(bus, 254, {}, 40).header, 0);
}

}  // namespace
}  // namespace quorlin::test
