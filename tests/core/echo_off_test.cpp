// The engine with an interface that does not return the host's bytes (Echo off): no echo is
// awaited, the request that went out stands in for it, and the reply is validated alone. Every
// failure text but the echo's own stays; with Echo on nothing changes.
#include <gtest/gtest.h>

#include <optional>

#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Reply;

const Bytes kPoll = {40, 0, 182, 254, 33};

class EchoOffTest : public ::testing::Test {
  protected:
    EchoOffTest() { host.echo = false; }

    // A simple poll answered by `reply` (and the quiet that lets the reply be taken when the
    // line may be out of step), or by silence until the time-out and the line's quiet wait
    // after it; its log line.
    std::wstring Poll(const std::optional<Bytes>& reply) {
        host.log.clear();
        engine.CommandRequest({254, 0});
        if (reply) {
            engine.FrameReceived(test::ToWire(host, engine, *reply));
            host.Advance(engine, test::kGuard);
        } else {
            host.Advance(engine, host.comTimeout + test::kSettle);
        }
        return host.log;
    }

    CFakeHost host;
    CTransactionEngine engine{host};
};

TEST_F(EchoOffTest, TheFirstFrameIsTheReply) {
    engine.CommandRequest({254, 0});
    EXPECT_EQ(host.written.back(), kPoll) << "the request goes out as with Echo on";
    EXPECT_EQ(engine.State(), TransactionState::AwaitReply);
    EXPECT_EQ(engine.EchoBuffer(), kPoll) << "what went out stands in for the echo";
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Poll = OK\r\n");
    EXPECT_EQ(engine.ReplyBuffer(), Reply({}));
    EXPECT_EQ(host.answers, std::vector<ELinkOutcome>{ELinkOutcome::Good});
}

// Each reply gives the text it gives with Echo on; silence is the device's, since nothing can
// show that the bytes did not reach the bus.
TEST_F(EchoOffTest, EveryReplyFaultKeepsItsText) {
    for (const bool encrypt : {false, true}) {
        host.encrypt = encrypt;
        const struct {
            std::optional<Bytes> reply;
            const wchar_t* text;
        } cases[] = {
            {Reply({}), L"Poll = OK\r\n"},
            {std::nullopt, L"Error : Slave is not responding\r\n"},
            {Bytes{1, 0, 48}, L"Error : Some Rx bytes seem to be missing\r\n"},
            {Bytes{1, 0, 48, 0, 56}, L"Error : CRC 16-bit checksum error\r\n"},
            {Reply({}, 5), L"Error : Nak message\r\n"},
            {Reply({7}, 0), L"Poll = ???\r\n"},
            {Reply({}, 6), L"Error : Return header invalid\r\n"},
        };
        for (const auto& c : cases) EXPECT_EQ(Poll(c.reply), c.text) << "encrypt " << encrypt;
    }
}

TEST_F(EchoOffTest, ARequestThatNeverWentOutIsAllCommsDead) {
    for (const bool echo : {true, false}) {
        host.echo = echo;
        host.portOpen = false;
        EXPECT_EQ(Poll(std::nullopt), L"Error : All comms is dead\r\n") << "echo " << echo;
        EXPECT_TRUE(engine.EchoBuffer().empty());
    }
}

// An interface that returns the host's bytes while Echo is off, and one that does not while it
// is on: the mismatch shows, and nothing is taken apart wrongly.
TEST_F(EchoOffTest, AMismatchedSettingShows) {
    engine.CommandRequest({254, 0});
    engine.FrameReceived(host.written.back());  // the interface echoes after all
    EXPECT_EQ(host.log, L"Error : Return header invalid\r\n");

    host.echo = true;
    host.comTimeout = 300;
    EXPECT_EQ(Poll(Reply({})), L"") << "the reply is taken for the echo";
    host.Advance(engine, 300);
    EXPECT_EQ(host.log, L"Error : Some TX bytes did not loop back\r\n");
}

// The setting is read at each request, as the other settings are.
TEST_F(EchoOffTest, ReadAtEachRequest) {
    EXPECT_EQ(Poll(Reply({})), L"Poll = OK\r\n");
    host.echo = true;
    EXPECT_EQ(test::Exchange(engine, host, 254, 0, Reply({})), L"Poll = OK\r\n");
    host.echo = false;
    EXPECT_EQ(test::Exchange(engine, host, 1, 0, Reply({})), L"Reset = OK\r\n");
}

TEST_F(EchoOffTest, AddressPollGathersOnlyAnswers) {
    for (const bool encrypt : {false, true}) {
        host.encrypt = encrypt;
        host.log.clear();
        engine.CommandRequest({253, 0});
        EXPECT_TRUE(host.rawMode);
        EXPECT_EQ(engine.State(), TransactionState::AwaitEcho) << "gathers until its time-out";
        engine.FrameReceived(Bytes{2});
        engine.FrameReceived(Bytes{40, 3});
        host.Advance(engine, 1999);
        EXPECT_TRUE(host.log.empty());
        host.Advance(engine, 1);
        EXPECT_EQ(host.log, L"MDCES Poll = 002 040 003\r\n");
        EXPECT_EQ(engine.EchoBuffer(), (Bytes{0, 0, 178, 253, 62}));
        EXPECT_EQ(engine.ReplyBuffer(), (Bytes{2, 40, 3}));
    }
    host.log.clear();
    engine.CommandRequest({253, 0});
    host.Advance(engine, 2000);
    EXPECT_EQ(host.log, L"MDCES Poll =\r\n") << "no device is no failure";
}

TEST_F(EchoOffTest, QueuedRequestAndCompositeSteps) {
    engine.CommandRequest({254, 0});
    engine.CommandRequest({1, 0});
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(engine.State(), TransactionState::AwaitReply) << "the queued one awaits its reply";
    EXPECT_EQ(engine.EchoBuffer(), host.written[1]);
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Poll = OK\r\nReset = OK\r\n");

    host.log.clear();
    engine.CommandRequest({258, 0});  // Enable All: set inhibits, then master inhibit
    engine.FrameReceived(Reply({}));
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Set inhibits = OK\r\nSet master inhibit = OK\r\n");
    EXPECT_TRUE(engine.QueueEmpty());
}

TEST_F(EchoOffTest, RepeatedPollRounds) {
    engine.CommandRequest({257, 0});
    for (int round = 0; round < 3; ++round) {
        engine.FrameReceived(Reply({}));
        EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
        host.Advance(engine, 200);
        EXPECT_EQ(engine.State(), TransactionState::AwaitReply);
    }
    engine.CommandRequest({259, 0});
    engine.FrameReceived(Reply({}));
    EXPECT_EQ(host.log, L"Repeat poll every 200 ms...\r\nFinished\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
}

}  // namespace
}  // namespace quorlin
