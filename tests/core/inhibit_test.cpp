#include "commands/inhibit.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Reply;

// The command's own request looped back as echo, then `reply`.
int Answer(CccTalkHeader& command, const Bytes& reply, std::wstring& text) {
    return command.ProcessReply(command.GetRequest(), reply, text);
}

TEST(Inhibit, WorkedRequests) {
    EXPECT_EQ(CccTalkH227(40).GetRequest(), (Bytes{40, 0, 42, 227, 226}));
    EXPECT_EQ(CccTalkH228(40, 1).GetRequest(), (Bytes{40, 1, 234, 228, 1, 73}));
    EXPECT_EQ(CccTalkH228(40, 0).GetRequest(), (Bytes{40, 1, 203, 228, 0, 89}));
    EXPECT_EQ(CccTalkH230(40).GetRequest(), (Bytes{40, 0, 143, 230, 178}));
    EXPECT_EQ(CccTalkEnableAll(40).GetRequest(), (Bytes{40, 2, 95, 231, 255, 255, 223}));
    // Low byte first: bill types 1 to 8 travel in the first data byte.
    const Bytes set = CccTalkH231(0x8001, 40).GetRequest();
    EXPECT_EQ(set[4], 0x01);
    EXPECT_EQ(set[5], 0x80);
    EXPECT_TRUE(HasValidLengthAndCrc(set));
}

TEST(Inhibit, Readings) {
    struct Case {
        std::unique_ptr<CccTalkHeader> command;
        Bytes reply;
        std::wstring text;
        int result;
    };
    Case cases[] = {
        {std::make_unique<CccTalkH227>(40), Reply({0}), L"Master inhibit = On\r\n", ReplyOk},
        {std::make_unique<CccTalkH227>(40), Reply({1}), L"Master inhibit = Off\r\n", ReplyOk},
        {std::make_unique<CccTalkH227>(40), Reply({0x81}), L"Master inhibit = Off\r\n", ReplyOk},
        {std::make_unique<CccTalkH227>(40), Reply({}), L"Master inhibit = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH227>(40), Reply({1, 1}), L"Master inhibit = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH227>(40), Reply({}, 5), L"Error : Nak message\r\n", ReplyFailed},
        {std::make_unique<CccTalkH228>(40, 1), Reply({}), L"Set master inhibit = OK\r\n", ReplyOk},
        {std::make_unique<CccTalkH228>(40, 0), Reply({1}), L"Set master inhibit = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH230>(40), Reply({3, 0}), L"Inhibits = 00000000 00000011\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH230>(40), Reply({0, 1}), L"Inhibits = 00000001 00000000\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH230>(40), Reply({1, 0x80}), L"Inhibits = 10000000 00000001\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH230>(40), Reply({1, 2, 3}), L"Inhibits = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH231>(0xFFFF, 40), Reply({}), L"Set inhibits = OK\r\n", ReplyOk},
    };
    for (auto& c : cases) {
        std::wstring text;
        EXPECT_EQ(Answer(*c.command, c.reply, text), c.result) << text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(Inhibit, ReadKeepsTheMaskOnlyFromAReplyOfTheRightShape) {
    std::wstring text;
    CccTalkH230 good(40), threeBytes(40), silent(40);
    Answer(good, Reply({0x34, 0x12}), text);
    Answer(threeBytes, Reply({0xFF, 0xFF, 0xFF}), text);
    Answer(silent, {}, text);
    EXPECT_EQ(good.InhibitMask(), 0x1234);
    EXPECT_EQ(threeBytes.InhibitMask(), 0);
    EXPECT_EQ(silent.InhibitMask(), 0);
}

TEST(SetInhibitStatus, ReadEditWrite) {
    CFakeHost side;
    side.inhibitAnswer = 0x0102;
    CccTalkSetInhibitStatus command(40, side);
    EXPECT_EQ(command.GetRequest(), CccTalkH230(40).GetRequest());

    std::wstring text = L"stale";
    EXPECT_EQ(Answer(command, Reply({0x03, 0x80}), text), ReplySendNext);
    EXPECT_TRUE(text.empty()) << "the read step logs nothing";
    EXPECT_EQ(side.offeredMasks, (std::vector<std::uint16_t>{0x8003}));
    EXPECT_EQ(command.GetRequest(), CccTalkH231(0x0102, 40).GetRequest());

    EXPECT_EQ(Answer(command, Reply({}), text), ReplyOk);
    EXPECT_EQ(text, L"Set inhibits = OK\r\n");
    EXPECT_TRUE(command.GetRequest().empty());
}

TEST(SetInhibitStatus, FailedReadOffersAClearMaskAndShowsNoError) {
    for (const Bytes& reply : {Bytes{}, Reply({}, 5), Reply({1, 2, 3})}) {
        CFakeHost side;
        CccTalkSetInhibitStatus command(40, side);
        std::wstring text;
        EXPECT_EQ(Answer(command, reply, text), ReplySendNext);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(side.offeredMasks, (std::vector<std::uint16_t>{0}));
    }
}

TEST(SetInhibitStatus, SecondStepFailureEndsWithItsText) {
    CFakeHost side;
    CccTalkSetInhibitStatus command(40, side);
    std::wstring text;
    Answer(command, Reply({0, 0}), text);
    EXPECT_EQ(Answer(command, Reply({}, 5), text), ReplyFailed);
    EXPECT_EQ(text, L"Error : Nak message\r\n");
}

TEST(SetInhibitStatus, CancelledDialogEndsQuietly) {
    CFakeHost side;
    side.inhibitOk = false;
    CccTalkSetInhibitStatus command(40, side);
    std::wstring text;
    EXPECT_EQ(Answer(command, Reply({0xFF, 0xFF}), text), ReplyOk);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(command.GetRequest().empty());
    // A stray further call finds nothing to hand the reply to and does not crash.
    EXPECT_EQ(command.ProcessReply({}, {}, text), ReplyFailed);
}

TEST(EnableAll, BothStepsAreLoggedAndTheSecondFollowsAFailure) {
    CccTalkEnableAll command(40);
    std::wstring text;
    EXPECT_EQ(Answer(command, Reply({}, 5), text), ReplySendNext);
    EXPECT_EQ(text, L"Error : Nak message\r\n");
    EXPECT_EQ(command.GetRequest(), (Bytes{40, 1, 234, 228, 1, 73}));
    EXPECT_EQ(Answer(command, Reply({}), text), ReplyOk);
    EXPECT_EQ(text, L"Set master inhibit = OK\r\n");
    EXPECT_TRUE(command.GetRequest().empty());
}

class InhibitEngineTest : public ::testing::Test {
  protected:
    CFakeHost host;
    CTransactionEngine engine{host};

    void EchoAndAck() {
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(Reply({}));
    }
};

TEST_F(InhibitEngineTest, ModifyInhibitStatusWritesTheChosenMask) {
    host.inhibitAnswer = 0x0301;
    engine.CommandRequest({231, 0});
    ASSERT_EQ(host.written.size(), 1u);
    EXPECT_EQ(host.written[0], (Bytes{40, 0, 143, 230, 178}));
    engine.FrameReceived(host.written[0]);
    engine.FrameReceived(Reply({0x0F, 0x00}));
    EXPECT_EQ(host.offeredMasks, (std::vector<std::uint16_t>{0x000F}));
    ASSERT_EQ(host.written.size(), 2u);
    EXPECT_EQ(host.written[1], CccTalkH231(0x0301, 40).GetRequest());
    EXPECT_EQ(host.written[1][4], 0x01);
    EXPECT_EQ(host.written[1][5], 0x03);
    EXPECT_TRUE(host.log.empty());
    EchoAndAck();
    EXPECT_EQ(host.log, L"Set inhibits = OK\r\n");
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.State(), TransactionState::Idle);
}

TEST_F(InhibitEngineTest, CancelledDialogSendsNothingMoreAndLogsNothing) {
    host.inhibitOk = false;
    engine.CommandRequest({231, 0});
    engine.FrameReceived(host.written[0]);
    engine.FrameReceived(Reply({0x0F, 0x00}));
    EXPECT_EQ(host.written.size(), 1u);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.State(), TransactionState::Idle);
}

TEST_F(InhibitEngineTest, EnableAll) {
    engine.CommandRequest({258, 0});
    EchoAndAck();
    ASSERT_EQ(host.written.size(), 2u);
    EXPECT_EQ(host.written[0], (Bytes{40, 2, 95, 231, 255, 255, 223}));
    EXPECT_EQ(host.written[1], (Bytes{40, 1, 234, 228, 1, 73}));
    EchoAndAck();
    EXPECT_EQ(host.log, L"Set inhibits = OK\r\nSet master inhibit = OK\r\n");
    EXPECT_TRUE(engine.QueueEmpty());
}

TEST_F(InhibitEngineTest, MasterInhibitArgumentIsTheValueSent) {
    EXPECT_EQ(test::Exchange(engine, host, 228, 0, Reply({})), L"Set master inhibit = OK\r\n");
    EXPECT_EQ(host.written.back(), (Bytes{40, 1, 203, 228, 0, 89}));
    EXPECT_EQ(test::Exchange(engine, host, 227, 0, Reply({1})), L"Master inhibit = Off\r\n");
}

}  // namespace
}  // namespace quorlin
