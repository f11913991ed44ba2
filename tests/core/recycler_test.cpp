#include <gtest/gtest.h>

#include <algorithm>

#include "fake_host.h"
#include "recycler/recycler_commands.h"
#include "recycler/sequences.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Reply;

class RecyclerTest : public ::testing::Test {
  protected:
    CFakeHost host;
    CTransactionEngine engine{host};

    // The last write as the device reads it.
    Bytes LastPlainWrite() { return test::FromWire(host, engine, host.written.back()); }
    // The bus echoes the last write, then the device answers `reply`.
    void Answer(Bytes reply) {
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(test::ToWire(host, engine, std::move(reply)));
    }
    static Bytes Status(std::uint8_t flags, std::uint8_t remain) {
        return Reply({flags, 1, remain, 0, 0, 0, 0});
    }
    int WritesWithHeader(std::uint8_t header) const {
        return static_cast<int>(std::count_if(host.written.begin(), host.written.end(),
                                              [&](const Bytes& m) { return m[3] == header; }));
    }
};

TEST(RecyclerStatusTexts, OneTextPerBit) {
    const std::array<const wchar_t*, 8> clear = {L"Recycle connect",
                                                 L"not FULL",
                                                 L"not EMPTY",
                                                 L"DOOR close",
                                                 L"UNIT enable",
                                                 L"Recycle error nothing",
                                                 L"Entrance BILL nothing",
                                                 L"Validator error nothing"};
    const std::array<const wchar_t*, 8> set = {L"Recycle not connect",
                                               L"FULL",
                                               L"EMPTY",
                                               L"DOOR open",
                                               L"UNIT disable",
                                               L"Recycle error",
                                               L"Entrance BILL remain",
                                               L"Varidator error"};
    struct Case {
        std::uint8_t status;
        std::array<bool, 8> bits;
    };
    for (const Case& c :
         {Case{0x09, {1, 0, 0, 1, 0, 0, 0, 0}}, Case{0x05, {1, 0, 1, 0, 0, 0, 0, 0}},
          Case{0x00, {}}, Case{0xFF, {1, 1, 1, 1, 1, 1, 1, 1}}}) {
        const auto texts = RecyclerStatusTexts(c.status);
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_STREQ(texts[bit], c.bits[bit] ? set[bit] : clear[bit])
                << "status " << int(c.status) << " bit " << bit;
    }
}

TEST_F(RecyclerTest, StatusReadingReachesThePage) {
    engine.CommandRequest({.code = 29, .recycleUnit = 3});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 29, Bytes{3}));
    Answer(Reply({0x09, 0x10, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_EQ(host.log, L"Request ORVAN-RC status = OK\r\n");
    ASSERT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(host.statuses[0], (RecyclerStatus{0x09, 0x10, 0x02, 0x03, 0x04, 0x05, 0x06}));

    for (const Bytes& wrongShape : {Reply({1, 2, 3, 4, 5, 6}), Reply({1, 2, 3, 4, 5, 6, 7, 8})}) {
        host.log.clear();
        engine.CommandRequest({29, 0});
        Answer(wrongShape);
        EXPECT_EQ(host.log, L"Request ORVAN-RC status = ???\r\n");
    }
    EXPECT_EQ(host.statuses.size(), 1u) << "a reply of the wrong shape leaves the page alone";
}

TEST_F(RecyclerTest, TotalCountsAndVariableSet) {
    engine.CommandRequest({26, 0});
    Answer(Reply({5, 0, 0, 2, 1, 0, 0, 0, 1}));
    EXPECT_EQ(host.log,
              L"Request Total Count = OK\r\n  IN =  5\r\n  OUT =  12\r\n  STR =  100\r\n");

    host.log.clear();
    engine.CommandRequest({26, 0});
    Answer(Reply({5, 0, 0, 2, 1, 0, 0, 0}));
    EXPECT_EQ(host.log, L"Request Total Count = ???\r\n");

    host.log.clear();
    engine.CommandRequest({24, 0});
    Answer(Reply({1, 200}));
    EXPECT_EQ(host.log, L"Request variable set = OK\r\n  KEY =  1\r\n  MC  =  200\r\n");
}

TEST_F(RecyclerTest, RequestLayouts) {
    host.destination = 41;
    engine.CommandRequest({.code = 25, .recycleUnit = 16, .keySetting = 0});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(41, 25, Bytes{16, 0}));
    Answer(Reply({}));
    EXPECT_EQ(host.log, L"Modify variable set = OK\r\n");

    engine.CommandRequest({27, 0xA7});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(41, 27, Bytes{0xA7}));
    engine.CommandRequest({.code = 24, .recycleUnit = 16});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(41, 24, Bytes{16}));
    engine.CommandRequest({.code = 26, .recycleUnit = 255});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(41, 26, Bytes{255}));
    engine.CommandRequest({23, 0});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(41, 23));
}

TEST_F(RecyclerTest, PumpRngFillsTheEngineCopy) {
    const EightBytes bytes{1, 2, 3, 4, 5, 6, 7, 250};
    engine.CommandRequest({.code = 22, .pumpRng = bytes});
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 22, bytes));
    EXPECT_EQ(engine.Recycler().pumpRng, bytes);
    Answer(Reply({}));
    EXPECT_EQ(host.log, L"Pump RNG = OK\r\n");
}

TEST_F(RecyclerTest, CipherKeyNeedsExactlyEightBytes) {
    engine.CommandRequest({23, 0});
    Answer(Reply({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0xf1}));
    EXPECT_EQ(host.log, L"Request cipher key = OK\r\n");
    const EightBytes key{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0xf1};
    EXPECT_EQ(engine.Recycler().cipherKey, key);
    ASSERT_EQ(host.cipherKeys.size(), 1u);
    EXPECT_EQ(CipherKeyText(host.cipherKeys[0]), L"0a 1b 2c 3d 4e 5f 60 f1");

    const std::pair<Bytes, const wchar_t*> failures[] = {
        {Reply({9, 9, 9, 9, 9, 9, 9}), L"Request cipher key = ???\r\n"},
        {Reply({}), L"Request cipher key = ???\r\n"},
        {Reply({9, 9, 9, 9, 9, 9, 9, 9}, 5), L"Error : Return header invalid\r\n"},
    };
    for (const auto& [reply, reading] : failures) {
        host.log.clear();
        engine.CommandRequest({23, 0});
        Answer(reply);
        EXPECT_EQ(host.log, reading);
    }
    EXPECT_EQ(engine.Recycler().cipherKey, key);
    EXPECT_EQ(host.cipherKeys.size(), 1u);
}

TEST(DispenseKey, Derivation) {
    const EightBytes cipher{0xC1, 0x80, 0x40, 0x00, 0xFF, 0x3F, 0x12, 0x01};
    const EightBytes pump{0xFF, 0x00, 0x01, 0x00, 0x01, 0x04, 0x00, 0xFF};
    // 0xC1 rotates to 0x07 (the top bits wrap round), plus 0xFF is 0x106: the low byte 0x06.
    EXPECT_EQ(DeriveDispenseKey(false, cipher, pump),
              (EightBytes{0x06, 0x02, 0x02, 0x00, 0x00, 0x00, 0x48, 0x03}));

    const EightBytes filler = DeriveDispenseKey(true, cipher, pump);
    EXPECT_EQ(filler, DeriveDispenseKey(true, EightBytes{}, EightBytes{}));
    EXPECT_TRUE(std::all_of(filler.begin(), filler.end(),
                            [](std::uint8_t b) { return b == kEncryptedDispenseKeyFiller; }));
    EXPECT_NE(filler, DeriveDispenseKey(false, EightBytes{}, EightBytes{}))
        << "the filler stands apart from the key of an untouched recycler";
}

TEST_F(RecyclerTest, DispenseRequestCarriesTheKey) {
    for (bool encrypt : {false, true}) {
        host.encrypt = encrypt;
        engine.Recycler().cipherKey = {0xC1, 1, 2, 3, 4, 5, 6, 7};
        engine.Recycler().pumpRng = {0xFF, 0, 0, 0, 0, 0, 0, 0};
        engine.CommandRequest({.code = 28, .recycleUnit = 2, .dispenseCount = 30});
        const EightBytes expected =
            DeriveDispenseKey(encrypt, engine.Recycler().cipherKey, engine.Recycler().pumpRng);
        EXPECT_EQ(engine.Recycler().dispenseKey, expected);
        Bytes data{2};
        data.insert(data.end(), expected.begin(), expected.end());
        data.push_back(30);
        EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 28, data)) << "encrypt " << encrypt;
        host.Advance(engine, 1000 + test::kSettle);  // let the sequence die of a time-out
        EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
    }
}

TEST_F(RecyclerTest, OneByteAcknowledges) {
    struct Case {
        std::unique_ptr<CccTalkHeader> command;
        const wchar_t* label;
    };
    EightBytes dispenseKey{};
    Case cases[] = {
        {std::make_unique<CccTalkH28>(40, 0, 1, EightBytes{}, EightBytes{}, dispenseKey, false),
         L"Dispence ORVAN-RC bills"},
        {std::make_unique<CccTalkH30>(40, 0, 1), L"Emergency stop"},
        {std::make_unique<CccTalkH31>(40, 0), L"Request store to ORVAN-BOX"},
    };
    for (auto& c : cases) {
        const Bytes& echo = c.command->GetRequest();
        std::wstring text;
        EXPECT_EQ(c.command->ProcessReply(echo, Reply({}), text), ReplyFailed);
        EXPECT_EQ(text, std::wstring(c.label) + L" = ???\r\n");
        EXPECT_EQ(c.command->ProcessReply(echo, Reply({1, 2}), text), ReplyFailed);
        EXPECT_EQ(c.command->ProcessReply(echo, Reply({0x55}), text), ReplyOk);
        EXPECT_EQ(text, std::wstring(c.label) + L" = OK\r\n");
        EXPECT_EQ(c.command->ProcessReply(echo, Reply({}, 5), text), ReplyFailed);
        EXPECT_EQ(text, L"Error : Nak message\r\n");
    }
}

TEST_F(RecyclerTest, DispenseEndsAfterOneStatusPoll) {
    engine.CommandRequest({.code = 28, .recycleUnit = 4});
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Dispense);
    EXPECT_TRUE(host.log.empty()) << "nothing is logged when the sequence is built";
    Answer(Reply({0}));
    EXPECT_EQ(host.log, L"Dispence Recycle start\r\n");
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 29, Bytes{4})) << "status poll sent at once";
    EXPECT_FALSE(host.TimerRunning(kRepeatTimer));
    Answer(Status(0x00, 0));
    EXPECT_EQ(host.log, L"Dispence Recycle start\r\nDispence Recycle Finish\r\n");
    EXPECT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(host.written.size(), 2u);
}

TEST_F(RecyclerTest, EmergencyStopPressedTwiceSendsOneStopWithTheLastStopMode) {
    engine.CommandRequest({.code = 28, .recycleUnit = 1});
    Answer(Reply({0}));
    Answer(Status(0x00, 5));
    EXPECT_EQ(host.log, L"Dispence Recycle start\r\n") << "status readings are not logged";
    engine.CommandRequest({.code = 30, .stopMode = 1});
    engine.CommandRequest({.code = 30, .stopMode = 0});  // "Still"
    Answer(Status(0x00, 4));
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 30, Bytes{1, 0}));
    Answer(Reply({0}));
    EXPECT_EQ(host.log, L"Dispence Recycle start\r\nEmergency stop = OK\r\n");
    Answer(Status(0x00, 2));
    Answer(Status(0x00, 0));
    EXPECT_EQ(host.log,
              L"Dispence Recycle start\r\nEmergency stop = OK\r\nDispence Recycle Finish\r\n");
    EXPECT_EQ(WritesWithHeader(30), 1);
    EXPECT_EQ(WritesWithHeader(29), 4);
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
}

TEST_F(RecyclerTest, StopRightAfterTheStartingCommand) {
    engine.CommandRequest({31, 0});
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Store);
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 31, Bytes{0}));
    engine.CommandRequest({30, 0});
    Answer(Reply({0}));
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 30, Bytes{0, 1})) << "stop mode \"to BOX\"";
    EXPECT_EQ(host.log, L"Store Recycle Start\r\n");
    Answer(Reply({0}));
    Answer(Status(0x00, 0));
    EXPECT_EQ(host.log, L"Store Recycle Start\r\nEmergency stop = OK\r\nStore Recycle Finish\r\n");
}

TEST_F(RecyclerTest, FailuresEndTheSequence) {
    engine.CommandRequest({28, 0});
    Answer(Reply({0}));
    engine.CommandRequest({30, 0});  // a stop pending when the status reply is malformed
    Answer(Reply({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(host.log, L"Dispence Recycle start\r\nRequest ORVAN-RC status = ???\r\n");
    EXPECT_EQ(host.written.size(), 2u) << "no emergency stop after a failure";
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);

    host.log.clear();
    engine.CommandRequest({31, 0});
    host.Advance(engine, 1000);
    EXPECT_EQ(host.log, L"Error : All comms is dead\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);

    // Direct: the sequence hands back the failing step's own result.
    CFakeHost page;
    CccTalkStoreRecycle store(0, page, 40);
    std::wstring text;
    EXPECT_EQ(store.ProcessReply(store.GetRequest(), Reply({}), text), ReplyFailed);
    EXPECT_EQ(text, L"Request store to ORVAN-BOX = ???\r\n");
}

}  // namespace
}  // namespace quorlin
