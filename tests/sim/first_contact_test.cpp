// What a host meets on a new bench: an interface that does not return the host's bytes, and
// devices on the 8-bit checksum, which answer only requests that carry it.
#include <gtest/gtest.h>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

SSimConfig Config(std::vector<unsigned> addresses, bool encrypt, bool echo,
                  EChecksum checksum = EChecksum::Crc16) {
    SSimConfig config{std::move(addresses), encrypt, kStartCode};
    config.echo = echo;
    config.checksum = checksum;
    return config;
}

// Only the devices' answers come back, the same answers an echoing interface passes on.
TEST(NoEcho, OnlyTheAnswersComeBack) {
    for (const bool encrypt : {false, true}) {
        CSimBus bus(Config({40, 3}, encrypt, false));
        CSimBus echoing(Config({40, 3}, encrypt, true));
        const Bytes poll = Wire(BuildMessage(40, 254), encrypt, SplitCode(kStartCode));
        const std::vector<SBusOutput> out = bus.Write(poll);
        const std::vector<SBusOutput> expected = echoing.Write(poll);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_EQ(out[0].bytes, expected[1].bytes);

        const std::vector<SBusOutput> answers =
            bus.Write(Wire(BuildMessage(0, 253), encrypt, SplitCode(kStartCode)));
        ASSERT_EQ(answers.size(), 2u) << "two address bytes, no echo";
        EXPECT_EQ(answers[0].bytes, Bytes{3});
        EXPECT_EQ(answers[1].bytes, Bytes{40});
    }
    CSimBus quiet(Config({40}, false, false));
    quiet.SetReplyMode(EReplyMode::Silent);
    EXPECT_TRUE(quiet.Write(BuildMessage(40, 254)).empty());
}

// Devices on the 8-bit sum answer from their own address with the sum, and say nothing to a
// CRC-16 request; enciphered, they refuse one addressed to them, as under another code.
TEST(Sum8Devices, AnswerOnlyTheSum) {
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        const CodeDigits code = SplitCode(kStartCode);
        CSimBus bus(Config({40}, encrypt, true, EChecksum::Sum8));
        const auto ask = [&](const Bytes& plain) {
            std::vector<SBusOutput> out = bus.Write(Wire(plain, encrypt, code));
            EXPECT_FALSE(out.empty());
            if (!out.empty()) out.erase(out.begin());  // the echo
            if (encrypt) {
                for (auto& o : out) {
                    if (o.bytes.size() > 2) Decipher(code, std::span(o.bytes).subspan(2));
                }
            }
            return out;
        };
        auto out = ask(BuildSum8Message(40, kHostSourceAddress, 254));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, BuildSum8Message(kHostSourceAddress, 40, 0));
        EXPECT_TRUE(HasValidLengthAndSum8(out[0].bytes));

        out = ask(BuildSum8Message(40, kHostSourceAddress, 246));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(DataOf(out[0].bytes), Text("ITL"));

        out = ask(BuildMessage(40, 254));
        if (encrypt) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_FALSE(HasValidLengthAndCrc(out[0].bytes));
        } else {
            EXPECT_TRUE(out.empty());
        }

        Bytes damaged = BuildSum8Message(40, kHostSourceAddress, 254);
        damaged.back() ^= 1;
        EXPECT_EQ(ask(damaged).size(), encrypt ? 1u : 0u) << "silent; refused when enciphered";

        out = ask(BuildSum8Message(0, kHostSourceAddress, 253));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, Bytes{40});

        // A host at another address of its own gets the reply addressed to it.
        out = ask(BuildSum8Message(40, 7, 254));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, BuildSum8Message(7, 40, 0));
    }
}

}  // namespace
}  // namespace quorlin::test
