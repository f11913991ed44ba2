#include "link/cipher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "link/message.h"

namespace quorlin {
namespace {

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(Cipher, MatchesReferenceVectors) {
    std::ifstream in(QUORLIN_DATA_DIR "/cipher-vectors.tsv");
    ASSERT_TRUE(in) << "reference vectors missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, plain, cipher;
        fields >> code >> plain >> cipher;
        const CodeDigits digits = SplitCode(std::stol(code));
        Bytes span = FromHex(plain);
        Encipher(digits, span);
        EXPECT_EQ(span, FromHex(cipher)) << "code " << code << " plain " << plain;
        Decipher(digits, span);
        EXPECT_EQ(span, FromHex(plain)) << "code " << code;
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// Codes chosen so that every derived value takes its extremes: K1 = 0xFF (d0 = d4 = 0),
// K2 = 0 (d2 = 0), F = 0x63 (d5 = 0), taps from T[0] (d1 = 0), no reversal (d3 = 0), and
// every digit pattern in each position.
TEST(Cipher, RoundTripsEveryLengthForACodeTable) {
    const int codes[] = {0,      999999, 581736, 123456, 654321, 900009, 90090, 111111, 555555,
                         808080, 34567,  1,      10,     100,    1000,   10000, 100000};
    std::mt19937 rng(7);
    for (int code : codes) {
        const CodeDigits d = SplitCode(code);
        for (std::size_t n = 0; n <= 258; ++n) {
            Bytes plain(n);
            for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
            Bytes work = plain;
            Encipher(d, work);
            if (n > 0) {
                EXPECT_NE(work, plain) << "code " << code << " n " << n;
            }
            Decipher(d, work);
            ASSERT_EQ(work, plain) << "code " << code << " n " << n;
        }
    }
}

TEST(Cipher, RandomisedRoundTrip) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000; ++i) {
        const CodeDigits d = SplitCode(rng() % 1000000);
        Bytes plain(rng() % 259);
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        Bytes work = plain;
        Encipher(d, work);
        Decipher(d, work);
        ASSERT_EQ(work, plain);
    }
}

TEST(Cipher, EmptySpanUnchanged) {
    Bytes empty;
    Encipher(SplitCode(581736), empty);
    Decipher(SplitCode(581736), empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Cipher, ReversalFollowsDigitThree) {
    // With d3 = 9 (bits 0 and 3) bytes 0, 3, 4, 7 are reversed before the rounds. Compare a
    // code with d3 = 9 against d3 = 0 on spans that differ only where reversal applies.
    const CodeDigits with = SplitCode(0);
    const CodeDigits reversed = SplitCode(900);
    Bytes a(8, 0x01), b(8, 0x01);
    Encipher(with, a);
    Encipher(reversed, b);
    EXPECT_NE(a, b);
    Decipher(reversed, b);
    EXPECT_EQ(b, Bytes(8, 0x01));
}

TEST(Cipher, SplitAndJoin) {
    EXPECT_EQ(SplitCode(581736), (CodeDigits{5, 8, 1, 7, 3, 6}));
    EXPECT_EQ(SplitCode(1234567), (CodeDigits{2, 3, 4, 5, 6, 7}));  // leading digit lost
    EXPECT_EQ(SplitCode(42), (CodeDigits{0, 0, 0, 0, 4, 2}));
    EXPECT_EQ(JoinCode(SplitCode(34567)), 34567);
    EXPECT_EQ(JoinCode(SplitCode(kStartCode)), 581736);
}

TEST(Cipher, RequestKeepsDestinationAndLengthInClear) {
    const Bytes plain = BuildMessage(40, 231, Bytes{255, 255});
    Bytes wire = plain;
    Encipher(SplitCode(581736), std::span(wire).subspan(2));
    EXPECT_EQ(wire[0], plain[0]);
    EXPECT_EQ(wire[1], plain[1]);
    EXPECT_NE(wire[2], plain[2]);
    EXPECT_EQ(wire.size(), plain.size());
}

}  // namespace
}  // namespace quorlin
