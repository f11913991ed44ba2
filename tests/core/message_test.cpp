#include "link/message.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorlin {
namespace {

struct Worked {
    unsigned destination;
    std::uint8_t header;
    Bytes data;
    Bytes expected;
    std::uint16_t crc;
};

TEST(Message, WorkedExamplesByteForByte) {
    const Worked cases[] = {
        {40, 254, {}, {40, 0, 182, 254, 33}, 0x21B6},
        {40, 1, {}, {40, 0, 70, 1, 63}, 0x3F46},
        {40, 230, {}, {40, 0, 143, 230, 178}, 0xB28F},
        {40, 228, {1}, {40, 1, 234, 228, 1, 73}, 0x49EA},
        {40, 231, {255, 255}, {40, 2, 95, 231, 255, 255, 223}, 0xDF5F},
        {1, 0, {}, {1, 0, 48, 0, 55}, 0x3730},
    };
    for (const auto& c : cases) {
        const Bytes m = BuildMessage(c.destination, c.header, c.data);
        EXPECT_EQ(m, c.expected) << "header " << int(c.header);
        EXPECT_EQ(CalcCrc16(m), c.crc);
        EXPECT_TRUE(HasValidLengthAndCrc(m));
    }
}

TEST(Message, XmodemCheckValue) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(Crc16Xmodem({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0x31C3);
}

TEST(Message, ChecksumIgnoresItsOwnSlots) {
    Bytes m = {40, 1, 0, 228, 1, 0};
    const auto crc = CalcCrc16(m);
    m[2] = 0xAA;
    m[5] = 0x55;
    EXPECT_EQ(CalcCrc16(m), crc);
}

TEST(Message, DestinationKeepsLowEightBitsAndLongestMessage) {
    EXPECT_EQ(BuildMessage(40 + 256, 254)[0], 40);
    const Bytes data(255, 0x5A);
    const Bytes m = BuildMessage(40, 100, data);
    EXPECT_EQ(m.size(), 260u);
    EXPECT_EQ(m[1], 255);
    EXPECT_TRUE(HasValidLengthAndCrc(m));
}

TEST(Message, ValidityCheckRejectsDamage) {
    Bytes m = BuildMessage(40, 231, Bytes{255, 255});
    EXPECT_FALSE(HasValidLengthAndCrc(Bytes(m.begin(), m.end() - 1)));
    m[2] ^= 1;
    EXPECT_FALSE(HasValidLengthAndCrc(m));
    EXPECT_FALSE(HasValidLengthAndCrc(Bytes{}));
    EXPECT_FALSE(HasValidLengthAndCrc(Bytes{40}));
}

}  // namespace
}  // namespace quorlin
