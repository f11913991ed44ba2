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
ReplyResult Answer(CccTalkHeader& command, const Bytes& reply, std::wstring& text) {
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
        ReplyResult result;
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

TEST(SetInhibitStatus, ReadAskWrite) {
    CccTalkSetInhibitStatus command(40);
    EXPECT_EQ(command.GetRequest(), CccTalkH230(40).GetRequest());

    std::wstring text = L"stale";
    EXPECT_EQ(Answer(command, Reply({0x03, 0x80}), text), ReplyAskOperator);
    EXPECT_TRUE(text.empty()) << "the read step logs nothing";
    EXPECT_EQ(command.Question().inhibitMask, 0x8003);
    EXPECT_TRUE(command.GetRequest().empty()) << "nothing to send while the operator is asked";

    text = L"stale";
    EXPECT_EQ(command.Answer(std::uint16_t{0x0102}, text), ReplySendNext);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(command.GetRequest(), CccTalkH231(0x0102, 40).GetRequest());

    EXPECT_EQ(Answer(command, Reply({}), text), ReplyOk);
    EXPECT_EQ(text, L"Set inhibits = OK\r\n");
    EXPECT_TRUE(command.GetRequest().empty());
}

TEST(SetInhibitStatus, FailedReadOffersAClearMaskAndShowsNoError) {
    for (const Bytes& reply : {Bytes{}, Reply({}, 5), Reply({1, 2, 3})}) {
        CccTalkSetInhibitStatus command(40);
        std::wstring text;
        EXPECT_EQ(Answer(command, reply, text), ReplyAskOperator);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(command.Question().inhibitMask, 0);
    }
}

TEST(SetInhibitStatus, SecondStepFailureEndsWithItsText) {
    CccTalkSetInhibitStatus command(40);
    std::wstring text;
    Answer(command, Reply({0, 0}), text);
    command.Answer(std::uint16_t{0}, text);
    EXPECT_EQ(Answer(command, Reply({}, 5), text), ReplyFailed);
    EXPECT_EQ(text, L"Error : Nak message\r\n");
}

TEST(SetInhibitStatus, CancelledDialogEndsQuietly) {
    CccTalkSetInhibitStatus command(40);
    std::wstring text;
    EXPECT_EQ(command.Answer(std::nullopt, text), ReplyFailed) << "nothing was asked yet";
    EXPECT_EQ(Answer(command, Reply({0xFF, 0xFF}), text), ReplyAskOperator);
    text = L"stale";
    EXPECT_EQ(command.Answer(std::nullopt, text), ReplyOk);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(command.GetRequest().empty());
    // Stray further calls find nothing to hand the reply to, nothing asked, and do not crash.
    EXPECT_EQ(command.ProcessReply({}, {}, text), ReplyFailed);
    EXPECT_EQ(command.Answer(std::uint16_t{1}, text), ReplyFailed);
    EXPECT_TRUE(command.GetRequest().empty());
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
    EXPECT_EQ(host.written.size(), 1u) << "nothing goes out before the answer";
    host.AnswerQuestion(engine);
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
    host.AnswerQuestion(engine);
    EXPECT_EQ(host.written.size(), 1u);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.State(), TransactionState::Idle);
}

// While the operator is asked, the read's reply handler has long returned and the engine waits
// in a clean state: no timer runs but the line's settling after a stray frame (which puts the
// read in doubt), a late expiry does nothing, and requests wait behind the composite until it
// has ended, whether it was answered or cancelled.
TEST(InhibitQuestion, RequestsPostedWhileTheOperatorIsAskedGoOutAfterTheComposite) {
    const Bytes poll{40, 0, 182, 254, 33};
    for (bool ok : {true, false}) {
        CFakeHost host;
        CTransactionEngine engine{host};
        host.inhibitOk = ok;
        host.inhibitAnswer = 0x0003;
        engine.CommandRequest({231, 0});
        engine.FrameReceived(host.written[0]);
        engine.FrameReceived(Reply({0x0F, 0x00}));
        ASSERT_TRUE(host.questionOpen);
        EXPECT_EQ(engine.State(), TransactionState::AwaitAnswer);
        EXPECT_TRUE(host.timers.empty());

        host.logForm = LogForm::Plane;
        engine.CommandRequest({254, 0});
        engine.CommandRequest({260, 123456});
        engine.FrameReceived(Reply({}));
        engine.TimerExpired(kReplyTimer);
        host.Advance(engine, 10000);
        EXPECT_EQ(host.written.size(), 1u) << "nothing goes out while the operator is asked";
        EXPECT_EQ(host.log, PlainFrameLine(Reply({})) +
                                L"<<< In doubt: 5 more bytes came after the reply, so the reply "
                                L"taken may belong to an earlier request >>>\r\n");
        EXPECT_EQ(engine.State(), TransactionState::AwaitAnswer);
        EXPECT_EQ(JoinCode(engine.ActiveCode()), 581736) << "the code change waits its turn too";
        host.logForm = LogForm::Translate;
        host.log.clear();

        host.AnswerQuestion(engine);
        if (ok) {
            ASSERT_EQ(host.written.size(), 2u) << "the composite goes on alone";
            EXPECT_EQ(host.written[1], CccTalkH231(0x0003, 40).GetRequest());
            engine.FrameReceived(host.written[1]);
            engine.FrameReceived(Reply({}));
            host.Advance(engine, test::kGuard);  // the line was out of step
            EXPECT_EQ(host.log, L"Set inhibits = OK\r\n");
        } else {
            EXPECT_TRUE(host.log.empty());
        }
        ASSERT_EQ(host.written.size(), ok ? 3u : 2u) << "the poll follows once the composite ends";
        EXPECT_EQ(host.written.back(), poll);
        EXPECT_EQ(JoinCode(engine.ActiveCode()), 123456);
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(Reply({}));
        host.Advance(engine, test::kGuard);  // in step again only after a clean reply
        EXPECT_TRUE(host.log.ends_with(L"Poll = OK\r\n")) << ok;
        EXPECT_TRUE(engine.QueueEmpty());
        EXPECT_EQ(engine.State(), TransactionState::Idle);
    }
}

TEST_F(InhibitEngineTest, AnAnswerWhenNothingWasAskedChangesNothing) {
    engine.OperatorAnswered(std::uint16_t{0xFFFF});
    engine.CommandRequest({254, 0});
    engine.OperatorAnswered(std::nullopt);
    EXPECT_EQ(host.written.size(), 1u);
    EXPECT_EQ(engine.State(), TransactionState::AwaitEcho);
    EchoAndAck();
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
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
