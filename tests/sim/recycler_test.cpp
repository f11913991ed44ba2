// The recycler's headers 22 to 31: key exchange, pay-out and store with their counters.
#include <gtest/gtest.h>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

constexpr std::uint8_t kUnit = 3;

Bytes DispenseData(std::uint8_t count) {
    return {kUnit, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, count};
}

// Status bytes: status bits, event counter, remain, paid, unpaid, stored, store.
Bytes Status(CSimBus& bus) {
    return Ask(bus, 29, {kUnit}).data;
}

TEST(Recycler, DispenseRemainCounterCountsDownPerStatusPoll) {
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    EXPECT_EQ(Ask(bus, 28, DispenseData(3)).data, Bytes{3});
    EXPECT_EQ(bus.Device(0).Recycler().lastDispenseKey[0], 0xA5);
    EXPECT_EQ(Ask(bus, 28, DispenseData(1)).header, 6) << "busy while paying out";

    EXPECT_EQ(Status(bus), (Bytes{0x40, 1, 2, 1, 0, 0, 0}));
    EXPECT_EQ(Status(bus), (Bytes{0x40, 1, 1, 2, 0, 0, 0}));
    EXPECT_EQ(Status(bus), (Bytes{0x00, 2, 0, 3, 0, 0, 0}));
    EXPECT_EQ(Status(bus), (Bytes{0x00, 2, 0, 3, 0, 0, 0}));                    // stays at 0
    EXPECT_EQ(Ask(bus, 26, {kUnit}).data, (Bytes{0, 2, 0, 3, 0, 0, 0, 0, 0}));  // IN 20, OUT 3
}

TEST(Recycler, EmergencyStopEndsThePayOut) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    Ask(bus, 28, DispenseData(5));
    EXPECT_EQ(Status(bus)[2], 4);
    EXPECT_EQ(Ask(bus, 30, {kUnit, 1}).data, Bytes{4});
    const Bytes s = Status(bus);
    EXPECT_EQ(s[2], 0);  // remain
    EXPECT_EQ(s[3], 1);  // paid
    EXPECT_EQ(s[4], 4);  // unpaid
}

TEST(Recycler, StoreMovesEveryBillToTheBox) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    EXPECT_EQ(Ask(bus, 31, {kUnit}).data, Bytes{20});
    int polls = 0;
    Bytes s;
    do {
        s = Status(bus);
        ++polls;
    } while (s[2] != 0 && polls < 100);
    EXPECT_EQ(polls, 20);
    EXPECT_EQ(s, (Bytes{0x04, 2, 0, 0, 0, 20, 20}));  // EMPTY
    EXPECT_EQ(Ask(bus, 26, {kUnit}).data, (Bytes{0, 2, 0, 0, 0, 0, 0, 2, 0}));
    // Nothing left: a pay-out finishes with every bill unpaid.
    Ask(bus, 28, DispenseData(2));
    Status(bus);
    EXPECT_EQ(Status(bus), (Bytes{0x04, 4, 0, 0, 2, 20, 20}));
}

TEST(Recycler, DisabledUnitRefusesToPay) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    EXPECT_EQ(Ask(bus, 27, {0}).header, 0);
    EXPECT_EQ(Status(bus)[0], 0x10);
    EXPECT_EQ(Ask(bus, 28, DispenseData(1)).header, 5);
    EXPECT_EQ(Ask(bus, 31, {kUnit}).header, 5);
    EXPECT_EQ(Ask(bus, 27, {0x5A}).header, 0);
    EXPECT_EQ(Ask(bus, 28, DispenseData(1)).data, Bytes{1});
}

TEST(Recycler, CipherKeyFollowsThePumpedChallenge) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    EXPECT_EQ(Ask(bus, 22, {1, 2, 3, 4, 5, 6, 7, 8}).header, 0);
    EXPECT_EQ(Ask(bus, 23).data, (Bytes{0x5B, 0x3E, 0x95, 0x0B, 0xC6, 0x6F, 0xA2, 0x16}));
}

}  // namespace
}  // namespace quorlin::test
