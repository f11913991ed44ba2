#include <gtest/gtest.h>

#include <random>

#include "commands/addressing.h"
#include "commands/header.h"
#include "commands/maintenance.h"
#include "fake_host.h"
#include "reading_cases.h"

namespace quorlin {
namespace {

using test::Reply;

const std::wstring kDead = L"Error : All comms is dead\r\n";
const std::wstring kLoop = L"Error : Some TX bytes did not loop back\r\n";
const std::wstring kSilent = L"Error : Slave is not responding\r\n";
const std::wstring kMissing = L"Error : Some Rx bytes seem to be missing\r\n";
const std::wstring kCrc = L"Error : CRC 16-bit checksum error\r\n";
const std::wstring kNak = L"Error : Nak message\r\n";
const std::wstring kHeader = L"Error : Return header invalid\r\n";

Bytes Damaged(Bytes b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
}

TEST(ValidateReply, ChecksInOrder) {
    const CccTalkH254 poll(40);
    const Bytes q = poll.GetRequest();
    const Bytes ack = Reply({});
    Bytes longer = q;
    longer.push_back(0);
    Bytes shorter(q.begin(), q.end() - 1);
    const struct {
        Bytes echo, reply;
        std::wstring text;
    } cases[] = {
        {{}, {}, kDead},
        {{}, ack, kDead},
        {{40}, ack, kLoop},
        {longer, ack, kLoop},
        {shorter, ack, kLoop},
        {Damaged(q, 3), ack, kLoop},
        {q, {}, kSilent},
        {q, {1}, kMissing},
        {q, Bytes{1, 1, 48, 0, 55}, kMissing},
        {q, Damaged(ack, 2), kCrc},
        {q, Damaged(ack, 4), kCrc},
        {q, Reply({}, 5), kNak},
        {q, Reply({0}, 5), kHeader},
        {q, Reply({}, 7), kHeader},
        {q, ack, L""},
        {q, BuildMessage(99, 0), L""},  // the reply's destination is never looked at
    };
    for (const auto& c : cases) EXPECT_EQ(ValidateReply(c.echo, c.reply, poll), c.text);
}

TEST(ValidateReply, EachFaultHasItsTextWordForWord) {
    const struct {
        EReplyFault fault;
        std::wstring line;
    } cases[] = {
        {EReplyFault::None, L""},
        {EReplyFault::AllCommsDead, kDead},
        {EReplyFault::TxNotLoopedBack, kLoop},
        {EReplyFault::SlaveNotResponding, kSilent},
        {EReplyFault::RxBytesMissing, kMissing},
        {EReplyFault::CrcError, kCrc},
        {EReplyFault::Nak, kNak},
        {EReplyFault::ReturnHeaderInvalid, kHeader},
    };
    for (const auto& c : cases) EXPECT_EQ(FaultText(c.fault), c.line);
}

TEST(ValidateReply, SharedHandlers) {
    const CccTalkH001 reset(40);
    const Bytes q = reset.GetRequest();
    std::wstring text;
    EXPECT_EQ(ReplyAckOnly(L"Reset", q, Reply({}), reset, text), ReplyOk);
    EXPECT_EQ(text, L"Reset = OK\r\n");
    EXPECT_EQ(ReplyAckOnly(L"Reset", q, Reply({1}), reset, text), ReplyFailed);
    EXPECT_EQ(text, L"Reset = ???\r\n");
    EXPECT_EQ(ReplyAckOnly(L"Reset", q, {}, reset, text), ReplyFailed);
    EXPECT_EQ(text, kSilent);
    EXPECT_EQ(ReplyText(L"Build code", q, Reply({'A', 'B', 0xE9}), reset, text), ReplyOk);
    EXPECT_EQ(text, L"Build code = AB\\xe9\r\n");  // device text: only printable ASCII as is
    EXPECT_EQ(ReplyText(L"Build code", q, Reply({}), reset, text), ReplyOk);
    EXPECT_EQ(text, L"Build code = \r\n");
}

// Device bytes are untrusted: any length and content yields a text, never a read past the end
// (run under the address sanitizer in CI).
TEST(ValidateReply, ArbitraryBytesNeverReadOutside) {
    const CccTalkH254 poll(40);
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        Bytes echo(rng() % 8), reply(rng() % 270);
        for (auto& b : echo) b = static_cast<std::uint8_t>(rng());
        for (auto& b : reply) b = static_cast<std::uint8_t>(rng());
        if (i % 3 == 0) echo = poll.GetRequest();
        if (i % 5 == 0 && reply.size() > 1) reply[1] = static_cast<std::uint8_t>(reply.size() - 5);
        std::wstring text;
        const ReplyResult r = CccTalkH004(40).ProcessReply(echo, reply, text);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(r == ReplyOk || r == ReplyFailed);
        EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    }
}

TEST(SimpleCommands, WorkedRequestsAndReadings) {
    EXPECT_EQ(CccTalkH001(40).GetRequest(), (Bytes{40, 0, 70, 1, 63}));
    EXPECT_EQ(CccTalkH004(40).GetRequest(), (Bytes{40, 0, 227, 4, 111}));
    EXPECT_EQ(CccTalkH145(40, 0).GetRequest(), (Bytes{40, 0, 255, 145, 188}));
    EXPECT_EQ(CccTalkH145(40, 'G' * 256 + 'B').GetRequest(), (Bytes{40, 2, 37, 145, 71, 66, 84}));
    EXPECT_EQ(CccTalkH253().GetRequest()[0], 0);
    EXPECT_EQ(CccTalkH250().GetRequest()[0], 0);
    EXPECT_EQ(CccTalkH251(40, 255).GetRequest()[4], 255);
    // Leading zero: the first typed digit is the low half of the first data byte.
    const Bytes sw = CccTalkH137(34567, 40).GetRequest();
    EXPECT_EQ(sw[4], 0x30);
    EXPECT_EQ(sw[5], 0x54);
    EXPECT_EQ(sw[6], 0x76);

    test::CReadingCase cases[] = {
        {std::make_unique<CccTalkH004>(40), Reply({1, 2, 3}), L"Comms revision = 1.2.3\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH004>(40), Reply({1, 2}), L"Comms revision = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH141>(40), Reply({0}),
         L"Upgrade capability = No ( ROM / EPROM )\r\n", ReplyOk},
        {std::make_unique<CccTalkH141>(40), Reply({1}),
         L"Upgrade capability = Yes ( FLASH / EEPROM )\r\n", ReplyOk},
        {std::make_unique<CccTalkH141>(40), Reply({2}), L"Upgrade capability = Unknown\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH141>(40), Reply({}), L"Upgrade capability = Unknown\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH145>(40, 0), Reply({}), L"Currency revision = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH145>(40, 0), Reply({'G', 'B', '1'}),
         L"Currency revision = GB1\r\n", ReplyOk},
        {std::make_unique<CccTalkH129>(40), Reply({}), L"Barcode Data = \r\n", ReplyOk},
        {std::make_unique<CccTalkH137>(123456, 40), Reply({}), L"Switch code = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH136>(40), Reply({}, 5), kNak, ReplyFailed},
        {std::make_unique<CccTalkH253>(), Bytes{2, 40, 40}, L"MDCES Poll = 002 040 040\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH253>(), Bytes{}, L"MDCES Poll =\r\n", ReplyOk},
        {std::make_unique<CccTalkH252>(40), Bytes{40}, L"MDCES Clash = 040\r\n", ReplyOk},
    };
    test::ExpectReadings(cases);
    std::wstring text;
    CccTalkH253 poll;
    EXPECT_EQ(poll.ProcessReply(Damaged(poll.GetRequest(), 3), Bytes{2}, text), ReplyFailed);
    EXPECT_EQ(text, kLoop);
}

}  // namespace
}  // namespace quorlin
