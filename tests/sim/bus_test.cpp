// Several devices on one bus: multi-drop addressing, broadcasts and fault injection.
#include <gtest/gtest.h>

#include <random>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

TEST(Addressing, AddressPollWithThreeDevicesGivesThreeTimedBytes) {
    for (bool encrypt : {false, true}) {
        CSimBus bus(SSimConfig{{40, 3, 41}, encrypt, kStartCode});
        const SExchange x = Transact(bus, BuildMessage(0, 253));
        EXPECT_TRUE(x.echoed);
        EXPECT_TRUE(x.replies.empty());
        ASSERT_EQ(x.raw.size(), 3u);
        EXPECT_EQ(x.raw[0].bytes, Bytes{3});
        EXPECT_EQ(x.raw[1].bytes, Bytes{40});
        EXPECT_EQ(x.raw[2].bytes, Bytes{41});
        // Each answer comes in its own slot after the echo, so that it arrives on its own.
        EXPECT_GT(x.raw[0].delayMs, 0);
        EXPECT_GT(x.raw[1].delayMs, x.raw[0].delayMs);
        EXPECT_GT(x.raw[2].delayMs, x.raw[1].delayMs);
    }
}

// Each device at the address answers in a 4 ms slot it draws, so that two of them come apart.
TEST(Addressing, AddressClashIsAnsweredByEveryDeviceAtThatAddress) {
    CSimBus bus(SSimConfig{{40, 40, 41}, true, kStartCode});
    const SExchange x = Transact(bus, BuildMessage(40, 252));
    ASSERT_EQ(x.raw.size(), 2u);
    EXPECT_EQ(x.raw[0].bytes, Bytes{40});
    EXPECT_EQ(x.raw[1].bytes, Bytes{40});
    EXPECT_LT(x.raw[0].delayMs, x.raw[1].delayMs);
    for (const SBusOutput& answer : x.raw) {
        EXPECT_EQ(answer.delayMs % kAddressSlotMs, 0);
        EXPECT_LE(answer.delayMs, kAddressSlotMs * 255);
    }
}

TEST(Addressing, AddressChangeAcknowledgesUnderTheOldAddress) {
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    EXPECT_EQ(Ask(bus, 251, {77}).header, 0);
    EXPECT_TRUE(Transact(bus, BuildMessage(40, 254)).replies.empty());
    EXPECT_EQ(Ask(bus, 254, {}, 77).header, 0);
    // Neither the broadcast nor the host address can be taken.
    EXPECT_EQ(Ask(bus, 251, {0}, 77).header, 5);
    EXPECT_EQ(Ask(bus, 251, {1}, 77).header, 5);
    EXPECT_EQ(bus.Device(0).Address(), 77u);
}

// Every device acknowledges the broadcast at once; the acknowledges are the same bytes, so on
// the wire they make one (the line's collision test shows it).
TEST(Addressing, AddressRandomMovesEveryDeviceAndEachAcknowledges) {
    CSimBus bus(SSimConfig{{40, 41, 42}, true, kStartCode});
    const SExchange x = Transact(bus, BuildMessage(0, 250));
    EXPECT_TRUE(x.echoed);
    ASSERT_EQ(x.replies.size(), 3u);
    for (const Bytes& reply : x.replies) EXPECT_EQ(reply, (Bytes{1, 0, 48, 0, 55}));
    for (std::size_t i = 0; i < bus.DeviceCount(); ++i) {
        const unsigned address = bus.Device(i).Address();
        EXPECT_NE(address, 40u + i);
        EXPECT_GE(address, 2u);
        EXPECT_LE(address, 255u);
    }
}

struct SFaultCase {
    EReplyMode mode;
    bool echoed;
    int replies;
    std::uint8_t header;  // of the reply, when there is one
    bool crcGood;
    bool acted;  // the device carried out the request
};

TEST(FaultInjection, EachModeShapesTheReplies) {
    const SFaultCase cases[] = {
        {EReplyMode::Normal, true, 1, 0, true, true},
        {EReplyMode::Nak, true, 1, 5, true, false},
        {EReplyMode::Busy, true, 1, 6, true, false},
        {EReplyMode::Silent, true, 0, 0, true, false},
        {EReplyMode::Corrupt, true, 1, 0, false, true},
        {EReplyMode::NoEcho, false, 0, 0, true, false},
    };
    for (bool encrypt : {false, true}) {
        for (const SFaultCase& c : cases) {
            SCOPED_TRACE(ReplyModeRule(c.mode).name +
                         std::string(encrypt ? " encrypted" : " plain"));
            CSimBus bus(SSimConfig{{40}, encrypt, kStartCode});
            bus.SetReplyMode(c.mode);
            const SExchange x = Transact(bus, BuildMessage(40, 228, Bytes{0}));
            EXPECT_EQ(x.echoed, c.echoed);
            ASSERT_EQ(static_cast<int>(x.replies.size()), c.replies);
            if (c.replies == 1) {
                EXPECT_EQ(x.replies[0].size(), 5u);
                EXPECT_EQ(x.replies[0][3], c.header);
                EXPECT_EQ(HasValidLengthAndCrc(x.replies[0]), c.crcGood);
            }
            EXPECT_EQ(bus.Device(0).MasterInhibit() == 0, c.acted);
            bus.SetReplyMode(EReplyMode::Normal);
            EXPECT_EQ(Ask(bus, 254).header, 0) << "normal again";
        }
    }
}

TEST(FaultInjection, SilentAndNoEchoSuppressAddressAnswers) {
    for (EReplyMode mode : {EReplyMode::Silent, EReplyMode::NoEcho}) {
        CSimBus bus(SSimConfig{{40, 41}, false, kStartCode});
        bus.SetReplyMode(mode);
        EXPECT_TRUE(Transact(bus, BuildMessage(0, 253)).raw.empty());
    }
}

// Line noise and arbitrary requests: every write is echoed, nothing breaks, and once the
// half-received frame is dropped the device answers as before.
TEST(BusRobustness, ArbitraryBytesNeverBreakTheBus) {
    for (bool encrypt : {false, true}) {
        CSimBus bus(SSimConfig{{40, 2}, encrypt, kStartCode});
        std::mt19937 rng(encrypt ? 11 : 7);
        for (int i = 0; i < 3000; ++i) {
            Bytes noise(rng() % 40);
            for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
            if (!noise.empty() && rng() % 2 == 0) noise[0] = rng() % 2 ? 40 : 0;
            const auto out = bus.Write(noise);
            if (!noise.empty()) {
                ASSERT_FALSE(out.empty());
                ASSERT_EQ(out[0].bytes, noise);
            }
            if (i % 50 == 0) bus.DropPartialFrame();
        }
        bus.DropPartialFrame();
        // The noise may have moved, re-keyed or re-addressed the devices; a fresh look at the
        // first device's state tells where to find it.
        CSimDevice& device = bus.Device(0);
        const SExchange x =
            Transact(bus, BuildMessage(device.Address(), 254), JoinCode(device.Code()));
        EXPECT_TRUE(x.echoed);
        EXPECT_FALSE(x.replies.empty());
    }
}

}  // namespace
}  // namespace quorlin::test
