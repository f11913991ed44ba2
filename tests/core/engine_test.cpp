#include "transaction/engine.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_host.h"
#include "transaction/code_line.h"
#include "transaction/command_codes.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Reply;

class EngineTest : public ::testing::Test {
  protected:
    CFakeHost host;
    CTransactionEngine engine{host};

    Bytes LastPlainWrite() { return test::FromWire(host, engine, host.written.back()); }
    Bytes OnWire(Bytes plain) { return test::ToWire(host, engine, std::move(plain)); }
};

TEST_F(EngineTest, SimplePollTranslated) {
    engine.CommandRequest({254, 0});
    ASSERT_EQ(host.written.size(), 1u);
    EXPECT_EQ(host.written[0], (Bytes{40, 0, 182, 254, 33}));
    EXPECT_FALSE(host.rawMode);
    EXPECT_EQ(host.resetFramingCount, 1);
    EXPECT_EQ(host.timers.at(kReplyTimer), 1000);
    EXPECT_EQ(engine.State(), TransactionState::AwaitEcho);

    engine.FrameReceived(host.written[0]);
    EXPECT_EQ(engine.State(), TransactionState::AwaitReply);
    EXPECT_TRUE(host.log.empty());

    engine.FrameReceived(Bytes{1, 0, 48, 0, 55});
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
    EXPECT_EQ(engine.State(), TransactionState::Idle);
    EXPECT_FALSE(host.TimerRunning(kReplyTimer));
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.EchoBuffer(), (Bytes{40, 0, 182, 254, 33}));
    EXPECT_EQ(engine.ReplyBuffer(), (Bytes{1, 0, 48, 0, 55}));
}

TEST_F(EngineTest, SimplePollPlain) {
    host.logForm = LogForm::Plane;
    engine.CommandRequest({254, 0});
    engine.FrameReceived(host.written[0]);
    engine.FrameReceived(Bytes{1, 0, 48, 0, 55});
    EXPECT_EQ(host.log,
              L" 040  000  182  254  033 \r\n"
              L" 001  000  048  000  055 \r\n");
}

TEST_F(EngineTest, EncryptedRoundTripKeepsDestinationAndLength) {
    host.encrypt = true;
    engine.CommandRequest({254, 0});
    const Bytes wire = host.written[0];
    EXPECT_EQ(wire[0], 40);
    EXPECT_EQ(wire[1], 0);
    EXPECT_NE(wire, (Bytes{40, 0, 182, 254, 33}));
    EXPECT_EQ(LastPlainWrite(), (Bytes{40, 0, 182, 254, 33}));
    engine.FrameReceived(wire);
    engine.FrameReceived(OnWire(Reply({})));
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
}

TEST_F(EngineTest, TimeOuts) {
    host.logForm = LogForm::Plane;
    engine.CommandRequest({254, 0});  // nothing connected
    host.Advance(engine, 999);
    EXPECT_EQ(engine.State(), TransactionState::AwaitEcho);
    host.Advance(engine, 1);
    EXPECT_TRUE(host.log.empty()) << "plain form shows nothing without frames";
    EXPECT_EQ(engine.State(), TransactionState::Idle);
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);

    host.logForm = LogForm::Translate;
    host.Advance(engine, test::kSettle);
    engine.CommandRequest({254, 0});
    host.Advance(engine, 1000);
    EXPECT_EQ(host.log, L"Error : All comms is dead\r\n");

    host.log.clear();
    host.Advance(engine, test::kSettle);
    const int resets = host.resetFramingCount;
    engine.CommandRequest({254, 0});  // bus wired, no device
    engine.FrameReceived(host.written.back());
    host.Advance(engine, 1000);
    EXPECT_EQ(host.log, L"Error : Slave is not responding\r\n");
    EXPECT_EQ(host.resetFramingCount, resets + 2) << "one at the send, one at the time-out";
}

// A frame that began and never ended by the time-out is what came of the echo or the reply: the
// log says which was cut short, not that nothing came, and the plain form shows its bytes.
TEST_F(EngineTest, HalfAFrameAtTheTimeOutIsToldAsCutShort) {
    struct SCase {
        bool echoCameWhole;
        Bytes half;
        std::wstring translated;
    } const cases[] = {
        {false, {40, 5, 1}, L"Error : Some TX bytes did not loop back\r\n"},
        {true, {1, 11, 0, 0}, L"Error : Some Rx bytes seem to be missing\r\n"},
    };
    for (const SCase& c : cases) {
        for (LogForm form : {LogForm::Translate, LogForm::Plane}) {
            CFakeHost h;
            CTransactionEngine e(h);
            h.logForm = form;
            h.encrypt = false;
            e.CommandRequest({254, 0});
            if (c.echoCameWhole) e.FrameReceived(h.written.back());
            h.log.clear();
            h.halfFrame = c.half;
            h.Advance(e, 1000);
            EXPECT_EQ(h.log, form == LogForm::Plane ? PlainFrameLine(c.half) : c.translated);
            EXPECT_TRUE(h.halfFrame.empty()) << "taken once";
            EXPECT_EQ(e.State(), TransactionState::Idle);
        }
    }
}

// A reply that comes after its request has timed out must not pass for the reply of the next
// request. The next request waits until the line has been quiet for 100 ms; what comes in
// meanwhile is dropped and counted, and bytes of a frame still coming in count as a busy line.
// A request that follows a good reply goes out at once.
TEST_F(EngineTest, LateReplyAfterATimeOutIsDroppedNotTakenForTheNext) {
    for (LogForm form : {LogForm::Translate, LogForm::Plane}) {
        CFakeHost h;
        CTransactionEngine e(h);
        h.logForm = form;
        h.comTimeout = 300;
        e.CommandRequest({254, 0});
        e.FrameReceived(h.written.back());
        h.Advance(e, 300);
        e.CommandRequest({246, 0});  // posted at once after the time-out
        EXPECT_EQ(h.written.size(), 1u) << "nothing is written while the line settles";
        EXPECT_FALSE(e.QueueEmpty()) << "the request waits";

        h.Advance(e, 50);
        h.log.clear();
        e.FrameReceived(Reply({}));  // the poll's acknowledge, 50 ms late
        EXPECT_EQ(e.DroppedBytes(), 5u);
        EXPECT_EQ(h.log, form == LogForm::Plane
                             ? PlainFrameLine(Reply({})) + L"<<< 5 late bytes dropped >>>\r\n"
                             : L"");
        h.Advance(e, 99);
        EXPECT_EQ(h.written.size(), 1u) << "quiet for 100 ms after the late frame";
        h.bytesReceived += 3;  // the start of another frame
        h.Advance(e, 1);
        EXPECT_EQ(h.written.size(), 1u) << "bytes still coming in";
        h.Advance(e, 100);
        ASSERT_EQ(h.written.size(), 2u) << "written once the line was quiet";
        EXPECT_EQ(h.written.back(), BuildMessage(40, 246));

        h.log.clear();
        e.FrameReceived(h.written.back());
        e.FrameReceived(BuildMessage(1, 0, Bytes{'I', 'T', 'L'}));
        EXPECT_TRUE(h.log.empty() || form == LogForm::Plane)
            << "after a time-out the reply is taken once the line stays quiet behind it";
        h.Advance(e, test::kGuard);
        if (form == LogForm::Translate) {
            EXPECT_EQ(h.log, L"Manufacturer = ITL\r\n'Innovative Technology Ltd'\r\n");
        }
        e.CommandRequest({254, 0});
        EXPECT_EQ(h.written.size(), 3u) << "after a good reply the next request goes at once";
        e.FrameReceived(h.written.back());
        e.FrameReceived(Reply({}));
        EXPECT_EQ(e.State(), TransactionState::Idle) << "in step again: taken at once";
        EXPECT_EQ(e.DroppedBytes(), 5u);
    }
}

// Whatever reached the port before a new transaction's request is written is dropped there and
// counted: it cannot be that request's echo, and the request waits for the line to settle
// rather than talk over it. A request written behind an open transaction leaves the open one's
// bytes alone.
TEST_F(EngineTest, BytesBeforeANewRequestAreDroppedNotTakenForItsEcho) {
    host.logForm = LogForm::Plane;
    host.staleBytes = 5;
    engine.CommandRequest({254, 0});
    EXPECT_EQ(engine.DroppedBytes(), 5u);
    EXPECT_EQ(host.log, L"<<< 5 late bytes dropped >>>\r\n");
    EXPECT_TRUE(host.written.empty()) << "not written into a line that talks";
    host.Advance(engine, test::kSettle);
    ASSERT_EQ(host.written.size(), 1u) << "written once the line was quiet";
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    host.Advance(engine, test::kGuard);
    host.staleBytes = 7;
    engine.CommandRequest({254, 0});
    host.Advance(engine, test::kSettle);
    ASSERT_EQ(host.written.size(), 2u);
    engine.CommandRequest({1, 0});  // behind the open poll: nothing is dropped for it
    EXPECT_EQ(engine.DroppedBytes(), 12u);
    EXPECT_EQ(host.staleBytes, 0u);
    host.staleBytes = 3;
    engine.CommandRequest({1, 0});
    EXPECT_EQ(host.staleBytes, 3u) << "the open transaction's frames are still to come";
}

// A run's next poll after a time-out waits for the line too; a line that never goes quiet
// holds it back for a second at most.
TEST_F(EngineTest, RunWaitsForTheLineAfterATimeOut) {
    engine.CommandRequest({257, 0});
    engine.FrameReceived(host.written.back());
    host.Advance(engine, 1000);  // the poll timed out
    host.Advance(engine, 50);
    host.bytesReceived += 5;  // a long reply, late, still coming in
    host.Advance(engine, 100);
    host.bytesReceived += 5;
    host.Advance(engine, 50);  // the repeat period is over, the line is not quiet yet
    EXPECT_EQ(host.written.size(), 1u);
    host.Advance(engine, 100);
    EXPECT_EQ(host.written.size(), 2u);
    engine.FrameReceived(host.written.back());
    host.Advance(engine, 1000);
    for (int i = 0; i < 20; ++i) {  // a line that babbles on
        host.bytesReceived += 1;
        host.Advance(engine, 50);
    }
    EXPECT_EQ(host.written.size(), 3u) << "written after 1000 ms of a line that never settled";
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollRepeat);
}

// A write that could not finish is said in the log, in either form, with its reason; the
// transaction then ends at its time-out as one that was never answered.
TEST_F(EngineTest, WriteThatCannotFinishIsLogged) {
    for (LogForm form : {LogForm::Translate, LogForm::Plane}) {
        CFakeHost h;
        CTransactionEngine e(h);
        h.logForm = form;
        h.writeFailure = "the write stalled";
        e.CommandRequest({254, 0});
        EXPECT_EQ(h.log, L"<<< Write failed: the write stalled >>>\r\n");
        h.Advance(e, 1000);
        if (form == LogForm::Translate) {
            EXPECT_TRUE(h.log.ends_with(L"Error : All comms is dead\r\n"));
        }
        h.writeFailure.clear();
        h.Advance(e, test::kSettle);
        e.CommandRequest({254, 0});
        EXPECT_EQ(h.written.size(), 2u) << "the next request goes out after the quiet wait";
    }
}

// How each transaction ended is told once, as it ends, and counted in the engine's tally: only
// a good reply is a good reply; a refusal (NAK, BUSY) is told apart from silence and damage.
TEST_F(EngineTest, EachTransactionsOutcomeIsToldAndTallied) {
    struct SCase {
        std::optional<Bytes> reply;  // none: the device stays silent
        ELinkOutcome outcome;
    } const cases[] = {
        {Reply({}), ELinkOutcome::Good},
        {std::nullopt, ELinkOutcome::SlaveNotResponding},
        {Bytes{1, 0, 48, 0, 56}, ELinkOutcome::CrcError},  // checksum off by one
        {Reply({}, 5), ELinkOutcome::Nak},
        {Reply({}, 6), ELinkOutcome::Busy},
        {Reply({1}, 6), ELinkOutcome::ReturnHeaderInvalid},  // busy with data is no busy reply
        {Bytes{1, 3, 0}, ELinkOutcome::RxBytesMissing},
    };
    std::vector<ELinkOutcome> expected;
    for (const SCase& c : cases) {
        engine.CommandRequest({254, 0});
        engine.FrameReceived(host.written.back());
        if (c.reply) {
            engine.FrameReceived(*c.reply);
            host.Advance(engine, test::kGuard);  // after a failure the reply waits for quiet
        } else {
            host.Advance(engine, 1000 + test::kSettle);
        }
        expected.push_back(c.outcome);
    }
    EXPECT_EQ(host.answers, expected);
    const CSessionTally& tally = engine.Tally();
    EXPECT_EQ(tally.Transactions(), 7);
    EXPECT_EQ(tally.Count(ELinkOutcome::Good), 1);
    EXPECT_EQ(tally.Count(ELinkOutcome::Busy), 1);
    EXPECT_EQ(tally.CommandsFailed(), 6);
    EXPECT_FALSE(tally.Clean());
    EXPECT_EQ(tally.Summary(),
              "7 transactions, 1 good, 6 failed (1 Slave is not responding, 1 Some Rx bytes seem "
              "to be missing, 1 CRC 16-bit checksum error, 1 Nak message, 1 Busy, 1 Return "
              "header invalid), 0 readings in doubt, 0 events lost, 6 commands failed");
}

// A session of good replies only is clean; a run's polls are transactions of their own.
TEST_F(EngineTest, AGoodSessionIsClean) {
    engine.CommandRequest({257, 0});
    for (int poll = 0; poll < 3; ++poll) {
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(Reply({}));
        host.Advance(engine, 200);
    }
    engine.CommandRequest({kCodeAbort, 0});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_TRUE(engine.Tally().Clean());
    EXPECT_EQ(engine.Tally().Summary(),
              "4 transactions, 4 good, 0 failed, 0 readings in doubt, 0 events lost");
}

TEST_F(EngineTest, UnknownCodesIgnored) {
    for (int code : {0, 2, 229, 255, 300, -1, 262}) engine.CommandRequest({code, 0});
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(host.pageModes.empty());
}

TEST_F(EngineTest, TwoQuickRequests) {
    engine.CommandRequest({254, 0});
    engine.CommandRequest({1, 0});
    ASSERT_EQ(host.written.size(), 2u);
    EXPECT_EQ(host.timerPeriods.size(), 1u) << "the second send leaves the open timer alone";
    engine.FrameReceived(host.written[0]);
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
    EXPECT_EQ(host.timers.at(kReplyTimer), 100) << "100 ms window for the queued request";
    EXPECT_EQ(engine.State(), TransactionState::AwaitEcho);
    engine.FrameReceived(host.written[1]);
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Poll = OK\r\nReset = OK\r\n");
    EXPECT_TRUE(engine.QueueEmpty());

    host.log.clear();
    engine.CommandRequest({254, 0});
    engine.CommandRequest({1, 0});
    engine.FrameReceived(host.written[2]);
    engine.FrameReceived(Reply({}));
    host.Advance(engine, 100);
    EXPECT_EQ(host.log, L"Poll = OK\r\nError : All comms is dead\r\n");
}

TEST_F(EngineTest, RepeatingPollAndAbort) {
    engine.CommandRequest({257, 0});
    EXPECT_EQ(host.log, L"Repeat poll every 200 ms...\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollRepeat);
    EXPECT_EQ(host.pageModes, (std::vector<EBusyMode>{EBusyMode::PollRepeat}));
    EXPECT_FALSE(host.menusEnabled);
    for (int round = 0; round < 3; ++round) {
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(Reply({}));
        EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
        EXPECT_EQ(host.timers.at(kRepeatTimer), host.now + 200);
        const auto sent = host.written.size();
        host.Advance(engine, 200);
        EXPECT_EQ(host.written.size(), sent + 1);
        EXPECT_EQ(host.timers.at(kReplyTimer), host.now + 1000)
            << "each round has the full time-out";
    }
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollRepeat);
    engine.CommandRequest({259, 0});
    EXPECT_EQ(host.written.size(), 4u) << "abort writes nothing";
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Repeat poll every 200 ms...\r\nFinished\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
    EXPECT_TRUE(host.menusEnabled);
    EXPECT_EQ(host.pageModes, (std::vector<EBusyMode>{EBusyMode::PollRepeat, EBusyMode::Idle}));
    EXPECT_EQ(host.lampToggles, 0) << "the lamp blinks for poll-accept runs only";
}

TEST_F(EngineTest, AbortWithNothingRunningDoesNothing) {
    engine.CommandRequest({259, 0});
    engine.CommandRequest({30, 0});
    engine.CommandRequest({254, 0});
    engine.CommandRequest({259, 0});  // a single command has no stop flag
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
}

TEST_F(EngineTest, BusyModeNotifications) {
    engine.SetBusyMode(EBusyMode::Idle);  // unchanged: only the Recycle Key page hears of it
    EXPECT_TRUE(host.pageModes.empty());
    using Modes = std::vector<EBusyMode>;
    EXPECT_EQ(host.recycleKeyModes, (Modes{EBusyMode::Idle}));
    engine.SetBusyMode(EBusyMode::PollAccept);
    EXPECT_EQ(host.pageModes, (Modes{EBusyMode::PollAccept}));
    EXPECT_EQ(host.recycleKeyModes, (Modes{EBusyMode::Idle, EBusyMode::PollAccept}));
    EXPECT_FALSE(host.menusEnabled);
    engine.SetBusyMode(EBusyMode::Idle);  // leaving a poll-accept run shows the code in use
    EXPECT_EQ(host.shownCodes, (std::vector<int>{581736}));
    EXPECT_TRUE(host.menusEnabled);
}

TEST_F(EngineTest, EncryptionCodeChanges) {
    host.encrypt = true;
    engine.CommandRequest({260, 123456});
    EXPECT_EQ(JoinCode(engine.ActiveCode()), 123456);
    EXPECT_EQ(host.shownCodes.back(), 123456);
    EXPECT_TRUE(host.written.empty());

    engine.CommandRequest({137, 654321});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(OnWire(Reply({})));  // acknowledged under the old code
    EXPECT_EQ(host.log, L"Switch code = OK\r\n");
    EXPECT_EQ(JoinCode(engine.ActiveCode()), 654321);
    EXPECT_EQ(host.shownCodes.back(), 654321);

    engine.CommandRequest({254, 0});
    EXPECT_EQ(LastPlainWrite(), (Bytes{40, 0, 182, 254, 33})) << "next request uses the new code";
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(OnWire(Reply({})));

    host.log.clear();
    engine.CommandRequest({137, 111111});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(OnWire(Reply({}, 5)));
    EXPECT_EQ(host.log, L"Error : Nak message\r\n");
    EXPECT_EQ(JoinCode(engine.ActiveCode()), 654321);

    engine.CommandRequest({137, 222222});
    host.Advance(engine, 1000);
    EXPECT_EQ(JoinCode(engine.ActiveCode()), 654321);

    // Each change told once, as it is taken; the code entered again is no change.
    engine.CommandRequest({260, 654321});
    EXPECT_EQ(host.changedCodes, (std::vector<int>{123456, 654321}));
    // The start value set from outside is known to the front already.
    engine.SetActiveCode(581736);
    engine.CommandRequest({260, 581736});
    EXPECT_EQ(host.changedCodes.size(), 2u);
}

// An acknowledged Address Change tells the front the device's new address, once; a refused or
// unanswered one does not. The destination the engine reads stays the front's.
TEST_F(EngineTest, AcknowledgedAddressChangeTellsTheNewAddress) {
    engine.CommandRequest({251, 41});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.changedAddresses, (std::vector<int>{41}));
    engine.CommandRequest({254, 0});
    EXPECT_EQ(host.written.back()[0], 40) << "the engine changes no setting";
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));

    engine.CommandRequest({251, 42});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}, 5));
    host.Advance(engine, 1000);
    engine.CommandRequest({251, 43});
    host.Advance(engine, 3000);
    EXPECT_EQ(host.log, L"MDCES Change = OK\r\nPoll = OK\r\nError : Nak message\r\n"
                        L"Error : All comms is dead\r\n");
    EXPECT_EQ(host.changedAddresses, (std::vector<int>{41})) << "refused, then unanswered";
}

// The line that keeps a changed code, and reading it back from a log or a session record.
TEST(CodeLineTest, WrittenAndReadBack) {
    EXPECT_EQ(CodeLine(42), L"[Code] 000042");
    struct Case {
        const char* line;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"[Code] 123456", 123456},
        {"[Code] 012345\r\n", 12345},
        {"2026-12-13 14:02:03.127  [Code] 654321\n", 654321},
        {"[note] the old one was [Code] 123456", std::nullopt},  // a note quoting it
        {"x[Code] 123456", std::nullopt},
        {"[Code] 12345", std::nullopt},
        {"[Code] 12345x", std::nullopt},
        {"[Code]  12345", std::nullopt},
        {"Switch code = OK", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeOfLine(c.line), c.code) << c.line;
}

// The echo of a switch comes back damaged, yet the device acknowledges it whole: the device
// has switched, so the tool switches too (and still reports the damage).
TEST_F(EngineTest, SwitchAcknowledgedDespiteADamagedEchoTakesTheNewCode) {
    host.encrypt = true;
    engine.CommandRequest({137, 654321});
    Bytes echo = host.written.back();
    echo[0] ^= 0x10;
    engine.FrameReceived(echo);
    engine.FrameReceived(OnWire(Reply({})));
    EXPECT_EQ(host.log, L"Error : Some TX bytes did not loop back\r\n");
    EXPECT_EQ(JoinCode(engine.ActiveCode()), 654321);
    ASSERT_FALSE(host.shownCodes.empty());
    EXPECT_EQ(host.shownCodes.back(), 654321);
    EXPECT_EQ(host.changedCodes, (std::vector<int>{654321}));
}

TEST_F(EngineTest, WrongCodeShowsAsChecksumError) {
    host.encrypt = true;
    engine.CommandRequest({254, 0});
    engine.FrameReceived(host.written.back());
    Bytes reply = Reply({});
    Encipher(SplitCode(111111), std::span(reply).subspan(2));
    engine.FrameReceived(reply);
    EXPECT_EQ(host.log, L"Error : CRC 16-bit checksum error\r\n");
}

TEST_F(EngineTest, AddressPollCollectsRawAnswers) {
    host.comTimeout = 300;
    host.destination = 40;
    engine.CommandRequest({253, 0});
    EXPECT_TRUE(host.rawMode);
    EXPECT_EQ(host.timers.at(kReplyTimer), 2000);
    EXPECT_EQ(host.written[0][0], 0);
    // The echo and three devices' bytes in arbitrary chunks.
    Bytes first = host.written[0];
    first.push_back(2);
    engine.FrameReceived(first);
    engine.FrameReceived(Bytes{40});
    engine.FrameReceived(Bytes{3});
    host.Advance(engine, 1999);
    EXPECT_TRUE(host.log.empty());
    host.Advance(engine, 1);
    EXPECT_EQ(host.log, L"MDCES Poll = 002 040 003\r\n");
    EXPECT_EQ(engine.EchoBuffer(), host.written[0]);
    EXPECT_EQ(engine.ReplyBuffer(), (Bytes{2, 40, 3}));

    engine.CommandRequest({254, 0});
    EXPECT_FALSE(host.rawMode);
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));

    // Bare address bytes are an answer; a bus where nobody speaks up is not.
    engine.CommandRequest({253, 0});
    engine.FrameReceived(host.written.back());
    host.Advance(engine, 2000);
    EXPECT_EQ(host.answers, (std::vector<ELinkOutcome>{ELinkOutcome::Good, ELinkOutcome::Good,
                                                  ELinkOutcome::SlaveNotResponding}));
}

// A timed line hands the echo of a multi-drop request over byte by byte, as real adapters do,
// with the devices' address bytes behind it; with encryption on the echo is enciphered and can
// only be read back whole. Every way of cutting the same bytes gives the same reading.
TEST_F(EngineTest, AddressPollEncryptedEchoInAnyPieces) {
    host.encrypt = true;
    for (std::size_t pieceSize : {1u, 2u, 3u, 4u, 8u}) {
        for (LogForm form : {LogForm::Translate, LogForm::Plane}) {
            host.log.clear();
            host.logForm = form;
            engine.CommandRequest({253, 0});
            Bytes line = host.written.back();
            ASSERT_NE(LastPlainWrite(), line) << "the echo travels enciphered";
            line.insert(line.end(), {2, 40, 3});
            for (std::size_t at = 0; at < line.size(); at += pieceSize) {
                const auto end = std::min(line.size(), at + pieceSize);
                engine.FrameReceived(Bytes(line.begin() + static_cast<long>(at),
                                           line.begin() + static_cast<long>(end)));
            }
            host.Advance(engine, 2000);
            EXPECT_EQ(engine.EchoBuffer(), BuildMessage(0, 253)) << pieceSize;
            EXPECT_EQ(engine.ReplyBuffer(), (Bytes{2, 40, 3})) << pieceSize;
            if (form == LogForm::Translate) {
                EXPECT_EQ(host.log, L"MDCES Poll = 002 040 003\r\n") << pieceSize;
            } else {
                // The echo is shown whole and readable, the address bytes as they came.
                EXPECT_EQ(host.log.find(PlainFrameLine(BuildMessage(0, 253))), 0u)
                    << pieceSize << "\n"
                    << std::string(host.log.begin(), host.log.end());
                EXPECT_NE(host.log.find(L" 040 "), std::wstring::npos);
            }
        }
    }
}

TEST_F(EngineTest, CountryCodeRefusal) {
    engine.CommandRequest({155, -1});
    engine.CommandRequest({156, -1});
    EXPECT_EQ(host.log, L"Conutry code must be 2 charactersConutry code must be 2 characters");
    EXPECT_TRUE(host.written.empty());
}

// Frames while nothing was asked are shown in the plain log only; the line settles after them,
// and the next reading is in doubt: they may have been a reply to a request before this session.
TEST_F(EngineTest, FramesWhileIdleOnlyInPlainLog) {
    engine.FrameReceived(Reply({}));
    EXPECT_TRUE(host.log.empty());
    host.logForm = LogForm::Plane;
    engine.FrameReceived(Bytes{7});
    EXPECT_EQ(host.log, L" 007 \r\n<<< 1 late bytes dropped >>>\r\n");
    host.Advance(engine, 5000);
    EXPECT_EQ(engine.State(), TransactionState::Idle);
    host.logForm = LogForm::Translate;
    host.log.clear();
    engine.CommandRequest({254, 0});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(Reply({}));
    host.Advance(engine, test::kGuard);
    EXPECT_EQ(host.log,
              L"Poll = OK\r\n<<< In doubt: 5 bytes came before the request went out, so the reply "
              L"taken may belong to an earlier request >>>\r\n");
}

TEST_F(EngineTest, DestinationLowEightBits) {
    host.destination = 296;
    engine.CommandRequest({254, 0});
    EXPECT_EQ(host.written[0][0], 40);
}

}  // namespace
}  // namespace quorlin
