#include "commands/polls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>

#include "commands/addressing.h"
#include "commands/maintenance.h"
#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;

constexpr long kDecode = 1, kVerbose = 2, kKeyChange = 4;

Bytes Answer(std::initializer_list<std::uint8_t> data, std::uint8_t header = 0) {
    return BuildMessage(1, header, {data.begin(), data.size()});
}
Bytes AnswerText(const std::string& text) {
    return BuildMessage(1, 0, Bytes(text.begin(), text.end()));
}

// A bill validator that answers by header: bill ids and one scaling factor for every country,
// a buffer of five events with its counter, barcode text, and an acknowledge for the rest.
struct CScriptedDevice {
    std::array<std::optional<std::string>, 17> ids;  // by bill type; nullopt: NAK
    bool probeFails = false;
    bool scalingFails = false;
    std::uint16_t factor = 100;
    std::uint8_t places = 2;
    std::uint8_t counter = 0;
    std::array<int, 5> events{};  // element 0 the newest
    int billIdRequests = 0;

    Bytes Reply(const Bytes& request) {
        switch (request[3]) {
            case 157:
                if (billIdRequests++ == 0 && probeFails) return Answer({}, 5);
                if (request[4] <= 16 && ids[request[4]]) return AnswerText(*ids[request[4]]);
                return Answer({}, 5);
            case 156:
                if (scalingFails) return Answer({}, 5);
                return Answer({static_cast<std::uint8_t>(factor & 0xFF),
                               static_cast<std::uint8_t>(factor >> 8), places});
            case 159: {
                Bytes data{counter};
                for (int v : events) {
                    data.push_back(static_cast<std::uint8_t>(v >> 8));
                    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
                }
                return BuildMessage(1, 0, data);
            }
            case 129:
                return AnswerText("12345");
            default:
                return Answer({});
        }
    }
};

// The code a switch-code request (header 137) carries: two digits a byte, the earlier digit in
// the low half.
int SwitchedTo(const Bytes& request) {
    int code = 0;
    for (std::size_t i = 4; i < 7; ++i)
        code = code * 100 + (request[i] & 0x0F) * 10 + (request[i] >> 4);
    return code;
}

class PollAcceptTest : public ::testing::Test {
  protected:
    CFakeHost host;
    CTransactionEngine engine{host};
    CScriptedDevice device;
    std::vector<Bytes> sent;  // every request as the device read it

    PollAcceptTest() {
        device.ids[1] = "GB0005A";
        device.ids[2] = "GB0010A";
        device.ids[3] = "GB0020B";
        for (int t = 5; t <= 16; ++t) device.ids[t] = "";
        // type 4 is NAKed: its name stays "???"
    }

    Bytes LastPlainWrite() {
        Bytes m = host.written.back();
        if (host.encrypt) Decipher(engine.ActiveCode(), std::span(m).subspan(2));
        return m;
    }
    // The bus echoes the last write, then the device answers.
    void Reply(Bytes reply) {
        sent.push_back(LastPlainWrite());
        engine.FrameReceived(host.written.back());
        if (host.encrypt) Encipher(engine.ActiveCode(), std::span(reply).subspan(2));
        engine.FrameReceived(std::move(reply));
        TakeReply();
    }
    // After a failure the engine takes a reply once the line has stayed quiet behind it.
    void TakeReply() {
        while (engine.State() == TransactionState::AwaitReply && host.TimerRunning(kQuietTimer))
            host.Advance(engine, test::kGuard);
    }
    void ReplyScripted() { Reply(device.Reply(LastPlainWrite())); }
    // Answers every request that goes out at once, until the run waits for its repeat timer
    // or has ended.
    void ReplyUntilWaiting() {
        while (engine.State() == TransactionState::AwaitEcho) ReplyScripted();
    }
    // One round: the repeat timer fires, the poll and what follows it at once are answered.
    void PollRound() {
        ASSERT_EQ(engine.State(), TransactionState::AwaitRepeat);
        host.Advance(engine, 100);
        ReplyUntilWaiting();
    }
    // Starts a run and takes it through identification and scaling to its first good poll.
    void StartAndSynchronise(long flags, std::uint8_t counter = 10) {
        engine.CommandRequest({256, flags});
        ReplyUntilWaiting();
        device.counter = counter;
        device.events = {0x0100, 0x0200, 0x0300, 0x0400, 0x0500};
        PollRound();
        host.log.clear();
        sent.clear();
    }
    // The next poll reports `events` (newest first) under `counter`; returns what it logged.
    std::wstring PollWith(std::uint8_t counter, std::array<int, 5> events) {
        host.log.clear();
        device.counter = counter;
        device.events = events;
        PollRound();
        return host.log;
    }
    std::vector<int> SentHeaders() const {
        std::vector<int> headers;
        for (const Bytes& m : sent) headers.push_back(m[3]);
        return headers;
    }
};

TEST_F(PollAcceptTest, IdentificationScalingThenPolling) {
    engine.CommandRequest({256, kVerbose});
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollAccept);
    ReplyUntilWaiting();

    std::wstring expected =
        L"Reading bill identifiers...\r\n"
        L"Bill 1 = GB0005A\r\nBill 2 = GB0010A\r\nBill 3 = GB0020B\r\n"
        L"Bill 4 = ???\r\n";
    for (int t = 5; t <= 16; ++t) expected += L"Bill " + std::to_wstring(t) + L" = \r\n";
    expected +=
        L"Reading Scaling factors...\r\n"
        L"Bill 1 = GB 5.00 (A)\r\nBill 2 = GB 10.00 (A)\r\nBill 3 = GB 20.00 (B)\r\n"
        L"Enter Bills...\r\n";
    EXPECT_EQ(host.log, expected);

    ASSERT_EQ(sent.size(), 20u) << "17 bill id requests, one scaling request per usable name";
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(sent[i], BuildMessage(40, 157, Bytes{static_cast<std::uint8_t>(i == 0 ? 1 : i)}))
            << "request " << i;
    }
    for (int i = 17; i < 20; ++i) EXPECT_EQ(sent[i], BuildMessage(40, 156, Bytes{'G', 'B'}));

    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
    EXPECT_EQ(host.timers.at(kRepeatTimer), host.now + 100);
    host.Advance(engine, 100);
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 159));
    EXPECT_EQ(host.lampToggles, 1) << "the lamp blinks once per poll round";
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollAccept);

    // Quiet form of the same run.
    CFakeHost quietHost;
    CTransactionEngine quiet(quietHost);
    quiet.CommandRequest({256, 0});
    while (quiet.State() == TransactionState::AwaitEcho) {
        const Bytes request = quietHost.written.back();
        quiet.FrameReceived(request);
        quiet.FrameReceived(device.Reply(request));
    }
    EXPECT_EQ(quietHost.log,
              L"Reading bill identifiers...\r\nReading Scaling factors...\r\nEnter Bills...\r\n");
}

TEST_F(PollAcceptTest, NoAnswerToTheProbeSkipsToPolling) {
    device.probeFails = true;
    engine.CommandRequest({256, kVerbose});
    ReplyUntilWaiting();
    EXPECT_EQ(host.log, L"Reading bill identifiers...\r\nEnter Bills...\r\n");
    EXPECT_EQ(SentHeaders(), (std::vector<int>{157}));
    host.Advance(engine, 100);
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 159));
}

TEST_F(PollAcceptTest, FailedScalingEndsTheScalingPhase) {
    device.scalingFails = true;
    engine.CommandRequest({256, kVerbose | kDecode});
    ReplyUntilWaiting();
    EXPECT_EQ(SentHeaders().size(), 18u) << "one failed scaling request, then polling";
    EXPECT_NE(host.log.find(L"Reading Scaling factors...\r\nEnter Bills...\r\n"),
              std::wstring::npos);
    device.events = {0x0100};
    PollRound();
    EXPECT_EQ(PollWith(1, {0x0100}), L"Credit = GB0005A\r\n") << "the raw identifier stays";
}

TEST_F(PollAcceptTest, NameRewriteForAnyDecimalPlaces) {
    struct Case {
        const char* id;
        std::uint16_t factor;
        std::uint8_t places;
        const wchar_t* name;
    };
    const Case cases[] = {
        {"GB0005A", 100, 2, L"GB 5.00 (A)"},
        {"EU0500B", 1, 0, L"EU0500B"},  // no decimal places: the identifier stays
        {"EU0500B", 1, 12, L"EU 0.000000000500 (B)"},
        {"US9999C", 65535, 9, L"US 0.655284465 (C)"},
        {"US9999C", 65535, 10, L"US 0.0655284465 (C)"},
        {"GB0005A", 0, 2, L"GB 0.00 (A)"},    // factor "not supported" still has places
        {"GBxx05A", 100, 2, L"GB 0.00 (A)"},  // no value digits: value 0
        {"GB 12", 3, 1, L"GB 3.6 ()"},        // short identifier, blank before the digits
    };
    for (const Case& c : cases) {
        CFakeHost h;
        CTransactionEngine e(h);
        CScriptedDevice d;
        d.ids[1] = c.id;
        d.factor = c.factor;
        d.places = c.places;
        e.CommandRequest({256, kVerbose});
        while (e.State() == TransactionState::AwaitEcho) {
            const Bytes request = h.written.back();
            e.FrameReceived(request);
            e.FrameReceived(d.Reply(request));
        }
        const std::wstring line = L"Reading Scaling factors...\r\nBill 1 = " +
                                  std::wstring(c.name) + L"\r\nEnter Bills...\r\n";
        EXPECT_NE(h.log.find(line), std::wstring::npos) << c.id << " " << int(c.places);
    }

    // 255 places, the most a reply can give: exact, no overflow.
    CFakeHost h;
    CTransactionEngine e(h);
    CScriptedDevice d;
    d.ids[1] = "US9999C";
    d.factor = 65535;
    d.places = 255;
    e.CommandRequest({256, kVerbose});
    while (e.State() == TransactionState::AwaitEcho) {
        const Bytes request = h.written.back();
        e.FrameReceived(request);
        e.FrameReceived(d.Reply(request));
    }
    const std::wstring name = L"US 0." + std::wstring(255 - 9, L'0') + L"655284465 (C)";
    EXPECT_NE(h.log.find(L"Bill 1 = " + name + L"\r\n"), std::wstring::npos);
}

TEST_F(PollAcceptTest, FirstGoodPollOnlySynchronises) {
    engine.CommandRequest({256, kDecode});
    ReplyUntilWaiting();
    host.log.clear();
    EXPECT_EQ(PollWith(7, {0x0100, 0x0200, 0x0001, 0x0301, 0x0014}), L"");
    EXPECT_EQ(SentHeaders().back(), 159) << "no routing or barcode request for old events";
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
    EXPECT_EQ(PollWith(7, {0x0100}), L"") << "same counter: nothing new";
}

TEST_F(PollAcceptTest, CreditsWithAndWithoutDecoding) {
    struct Case {
        long flags;
        const wchar_t* lines;
    };
    const Case cases[] = {
        {kDecode,
         L"Credit = GB 5.00 (A)\r\nCredit = 17\r\nCredit = 5\r\nCredit = ???\r\nCredit = GB 20.00 "
         L"(B)\r\n"},
        {0, L"Credit = 1\r\nCredit = 17\r\nCredit = 5\r\nCredit = 4\r\nCredit = 3\r\n"},
    };
    for (const Case& c : cases) {
        StartAndSynchronise(c.flags, 20);
        // newest first: type 3, type 4 ("???"), type 5 (empty name), type 17, type 1
        EXPECT_EQ(PollWith(25, {0x0300, 0x0400, 0x0500, 0x1100, 0x0100}), c.lines)
            << "flags " << c.flags;
        engine.CommandRequest({259, 0});
        PollRound();
        ASSERT_EQ(engine.BusyMode(), EBusyMode::Idle);
    }
}

// A bill identifier holding a line end cannot put a line of its own into the log: the name is
// shown escaped in its "Bill" line and in every credit of that bill.
TEST_F(PollAcceptTest, AForgedBillIdentifierCannotForgeALogLine) {
    device.ids[1] = "\nCredit = EU 500.00 (A)";
    engine.CommandRequest({256, kDecode | kVerbose});
    ReplyUntilWaiting();
    EXPECT_NE(host.log.find(L"Bill 1 = \\x0aCredit = EU 500.00 (A)\r\n"), std::wstring::npos)
        << host.log;
    EXPECT_NE(host.log.find(L"Bill 1 = \\x0aC 0.00 (t)\r\n"), std::wstring::npos) << host.log;
    device.counter = 10;
    PollRound();
    EXPECT_EQ(PollWith(11, {0x0100}), L"Credit = \\x0aC 0.00 (t)\r\n");
}

TEST_F(PollAcceptTest, EscrowIsRoutedAtOnce) {
    StartAndSynchronise(kDecode);
    const std::wstring log = PollWith(13, {0x0200, 0x0301, 0x0100});
    EXPECT_EQ(log,
              L"Credit = GB 5.00 (A)\r\nBill type 3 held in escrow\r\nCredit = GB 10.00 (A)\r\n"
              L"Route bill = OK\r\n");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], BuildMessage(40, 154, Bytes{1})) << "route to the stacker, sent at once";
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat) << "then polling resumes";
    EXPECT_EQ(PollWith(13, {}), L"");
    EXPECT_EQ(SentHeaders(), (std::vector<int>{159, 154, 159}));
}

TEST_F(PollAcceptTest, EventTextsAndUndefinedCodes) {
    StartAndSynchronise(0);
    EXPECT_EQ(PollWith(15, {0x0014, 0x0015, 0x0102, 0x0000, 0x0011}),
              L"Opto fraud detected\r\nMaster inhibit active\r\n???\r\n???\r\nBarcode detected\r\n"
              L"Barcode Data = 12345\r\n");
    EXPECT_EQ(SentHeaders(), (std::vector<int>{159, 129})) << "barcode read at once";
    EXPECT_EQ(PollWith(16, {0x0001}), L"Bill returned from escrow\r\n");
}

TEST_F(PollAcceptTest, EventCounterWrap) {
    struct Case {
        std::uint8_t last, counter;
        const wchar_t* lines;
    };
    // Event k (0 newest) is status event 10 + k.
    const std::array<int, 5> events = {10, 11, 12, 13, 14};
    const Case cases[] = {
        {254, 2, L"Stacker inserted\r\nStacker removed\r\nStacker OK\r\n"},
        {1, 9,
         L"<<< 3 events lost >>>\r\nStacker full\r\nStacker faulty\r\nStacker inserted\r\n"
         L"Stacker removed\r\nStacker OK\r\n"},
        {1, 3, L"Stacker removed\r\nStacker OK\r\n"},
        {255, 1, L"Stacker OK\r\n"},
        {200, 200, L""},
    };
    StartAndSynchronise(0, 100);
    for (const Case& c : cases) {
        PollWith(c.last, events);
        EXPECT_EQ(PollWith(c.counter, events), c.lines) << int(c.last) << " -> " << int(c.counter);
    }
}

// A counter that went down to n (1 to 5), further than a wrap past 255 with at most five
// events explains, has two readings: a wrap after more events than a reply holds, or a device
// reset followed by n events. Both are told, every entry of the reply is shown (the older ones
// marked as new only under the wrap) and the loss the wrap would mean is reported. A counter
// of 0 is a reset proper and only resynchronises; near 255 a small drop stays a plain wrap.
TEST_F(PollAcceptTest, CounterDownToAFewEventsIsAWrapOrAReset) {
    struct Case {
        std::uint8_t last, counter;
        std::wstring lines;
        std::vector<int> lost;
    };
    const std::array<int, 5> events = {0x0200, 0x0100, 0x0300, 0x0400, 0x0100};
    const std::wstring all =
        L"Credit = GB 5.00 (A)\r\nCredit = ???\r\nCredit = GB 20.00 (B)\r\n"
        L"Credit = GB 5.00 (A)\r\nCredit = GB 10.00 (A)\r\n";
    auto both = [](const wchar_t* counters, const wchar_t* wrap, const wchar_t* reset) {
        return std::wstring(L"<<< Event counter ") + counters + L": a wrap past 255 (" + wrap +
               L" of them lost) or a device reset (" + reset + L") >>>\r\n";
    };
    auto inDoubt = [](const wchar_t* first) {
        return std::wstring(L"<<< In doubt: the first ") + first +
               L" new only if the counter wrapped >>>\r\n";
    };
    const Case cases[] = {
        {250,
         3,
         both(L"250 -> 3", L"8 events, 3", L"3 events") + inDoubt(L"2 events below are") + all,
         {3}},
        {251,
         2,
         both(L"251 -> 2", L"6 events, 1", L"2 events") + inDoubt(L"3 events below are") + all,
         {1}},
        {50,
         1,
         both(L"50 -> 1", L"206 events, 201", L"1 event") + inDoubt(L"4 events below are") + all,
         {201}},
        {9,
         4,
         both(L"9 -> 4", L"250 events, 245", L"4 events") + inDoubt(L"1 event below is") + all,
         {245}},
        {6, 5, both(L"6 -> 5", L"254 events, 249", L"5 events") + all, {249}},
        {252, 2, all, {}},                           // a wrap: 5 events, all shown
        {255, 1, L"Credit = GB 10.00 (A)\r\n", {}},  // the wrap from 255 to 1
        {50, 0, L"", {}},                            // a reset proper: only resynchronises
    };
    StartAndSynchronise(kDecode, 100);
    for (const Case& c : cases) {
        PollWith(c.last, {});
        host.lostEvents.clear();
        const long before = engine.Tally().EventsLostCount();
        EXPECT_EQ(PollWith(c.counter, events), c.lines) << int(c.last) << " -> " << int(c.counter);
        EXPECT_EQ(host.lostEvents, c.lost) << int(c.last) << " -> " << int(c.counter);
        // The session's tally, which the command line's summary and exit status read, counts
        // what the front was told.
        long told = 0;
        for (int lost : c.lost) told += lost;
        EXPECT_EQ(engine.Tally().EventsLostCount() - before, told)
            << int(c.last) << " -> " << int(c.counter);
    }
    EXPECT_NE(engine.Tally().Summary().find(
                  ", " + std::to_string(engine.Tally().EventsLostCount()) + " events lost"),
              std::string::npos)
        << engine.Tally().Summary();
}

// More events since the last good poll than a reply holds: the five newest are shown as ever,
// the log says how many older ones are gone, and the front is told (the command line fails).
TEST_F(PollAcceptTest, MoreThanFiveEventsBetweenPollsAreReportedLost) {
    StartAndSynchronise(0, 20);
    const std::array<int, 5> events = {0x0100, 0x0200, 0x0300, 0x0400, 0x0500};
    EXPECT_EQ(PollWith(28, events),
              L"<<< 3 events lost >>>\r\nCredit = 5\r\nCredit = 4\r\nCredit = 3\r\n"
              L"Credit = 2\r\nCredit = 1\r\n");
    EXPECT_EQ(PollWith(34, events),
              L"<<< 1 event lost >>>\r\nCredit = 5\r\nCredit = 4\r\nCredit = 3\r\n"
              L"Credit = 2\r\nCredit = 1\r\n");
    EXPECT_EQ(PollWith(39, events),
              L"Credit = 5\r\nCredit = 4\r\nCredit = 3\r\nCredit = 2\r\nCredit = 1\r\n");
    EXPECT_EQ(host.lostEvents, (std::vector<int>{3, 1}));
    // Past the wrap: 250 -> 10 is 15 events.
    EXPECT_EQ(engine.Tally().EventsLostCount(), 3 + 1) << "the session's tally counts them too";
    EXPECT_FALSE(engine.Tally().Clean());
    PollWith(250, events);
    host.lostEvents.clear();
    const long before = engine.Tally().EventsLostCount();
    EXPECT_EQ(PollWith(10, events).rfind(L"<<< 10 events lost >>>\r\n", 0), 0u);
    EXPECT_EQ(host.lostEvents, (std::vector<int>{10}));
    EXPECT_EQ(engine.Tally().EventsLostCount() - before, 10);
}

// An escrowed bill and a barcode ticket reported by the same poll: the bill is routed and the
// barcode read, in the order the events came, each once.
TEST_F(PollAcceptTest, EscrowAndBarcodeInOnePollAreBothHandledInOrder) {
    struct Case {
        std::array<int, 5> events;  // newest first
        std::uint8_t counter;
        std::vector<int> headers;
    };
    const Case cases[] = {
        {{0x0014, 0x0301}, 12, {159, 154, 129}},                  // escrow, then barcode
        {{0x0301, 0x0014}, 14, {159, 129, 154}},                  // barcode, then escrow
        {{0x0014, 0x0100, 0x0301, 0x0014}, 18, {159, 129, 154}},  // each once
    };
    StartAndSynchronise(0, 10);
    for (const Case& c : cases) {
        sent.clear();
        PollWith(c.counter, c.events);
        EXPECT_EQ(SentHeaders(), c.headers) << int(c.counter);
        EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat) << "then polling resumes";
    }
    engine.CommandRequest({259, 0});
    PollRound();
    ASSERT_EQ(engine.BusyMode(), EBusyMode::Idle);
    // The readings, in the same order, with a key change after the last of them.
    StartAndSynchronise(kKeyChange, 10);
    EXPECT_EQ(PollWith(12, {0x0014, 0x0301}),
              L"Bill type 3 held in escrow\r\nBarcode detected\r\nRoute bill = OK\r\n"
              L"Barcode Data = 12345\r\n");
    EXPECT_EQ(SentHeaders(), (std::vector<int>{159, 154, 129, 137}));
}

TEST_F(PollAcceptTest, CounterZeroAfterAResetOnlyResynchronises) {
    StartAndSynchronise(kDecode, 50);
    EXPECT_EQ(PollWith(0, {0x0100, 0x0200, 0x0300, 0x0100, 0x0200}), L"")
        << "the old buffer is not shown again";
    EXPECT_EQ(PollWith(1, {0x0200, 0x0100}), L"Credit = GB 10.00 (A)\r\n");
}

TEST_F(PollAcceptTest, FailedPollsInVerboseMode) {
    StartAndSynchronise(kVerbose, 30);
    struct Case {
        Bytes reply;
        const wchar_t* line;
    };
    const Case cases[] = {
        {Answer({}, 6), L"<<< Acceptor busy >>>\r\n"},
        {Answer({}, 5), L"<<< poll comms fail >>>\r\n"},
        {Answer({1, 2, 3}, 6), L"<<< poll comms fail >>>\r\n"},  // busy header with data
        {Answer({31, 0, 1, 0, 2, 0, 3, 0, 4, 0}), L"<<< poll comms fail >>>\r\n"},  // 10 bytes
    };
    for (const Case& c : cases) {
        host.log.clear();
        host.Advance(engine, 100);
        Reply(c.reply);
        EXPECT_EQ(host.log, c.line);
    }
    Bytes damagedBusy = Answer({}, 6);
    damagedBusy[2] ^= 1;
    host.log.clear();
    host.Advance(engine, 100);
    Reply(damagedBusy);
    EXPECT_EQ(host.log, L"<<< poll comms fail >>>\r\n");

    host.log.clear();
    host.Advance(engine, 100);
    host.Advance(engine, 1000);  // no echo, no reply
    EXPECT_EQ(host.log, L"<<< poll comms fail >>>\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::PollAccept) << "a failed poll never ends the run";

    // The events missed meanwhile are read on the next good poll.
    EXPECT_EQ(PollWith(32, {0x0200, 0x0100}), L"Credit = 1\r\nCredit = 2\r\n");
}

TEST_F(PollAcceptTest, FailedPollsQuietWithoutVerbose) {
    StartAndSynchronise(0);
    host.Advance(engine, 100);
    Reply(Answer({}, 6));
    host.Advance(engine, 100);
    Reply(Answer({}, 5));
    EXPECT_EQ(host.log, L"");
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
}

TEST_F(PollAcceptTest, KeyChangeAlternatesWithPolls) {
    host.encrypt = true;
    engine.CommandRequest({256, kKeyChange});
    ReplyUntilWaiting();
    EXPECT_EQ(JoinCode(engine.ActiveCode()), kStartCode) << "no key change before polling";
    host.log.clear();

    // Round 1: poll, then the switch at once; the code follows the run after its acknowledge.
    sent.clear();
    host.Advance(engine, 100);
    ReplyScripted();
    EXPECT_EQ(engine.State(), TransactionState::AwaitEcho) << "switch code sent without delay";
    const int first = SwitchedTo(LastPlainWrite());
    EXPECT_EQ(LastPlainWrite(), CccTalkH137(static_cast<std::uint32_t>(first), 40).GetRequest());
    ReplyScripted();
    EXPECT_EQ(JoinCode(engine.ActiveCode()), first);
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
    EXPECT_EQ(host.timers.at(kRepeatTimer), host.now + 100);

    // Round 2: the poll goes out under the new code; the switch is NAKed: the code stays.
    host.Advance(engine, 100);
    EXPECT_EQ(LastPlainWrite(), BuildMessage(40, 159)) << "enciphered with the new code";
    ReplyScripted();
    EXPECT_EQ(LastPlainWrite()[3], 137);
    EXPECT_NE(SwitchedTo(LastPlainWrite()), first) << "a new code for every key change";
    Reply(Answer({}, 5));
    EXPECT_EQ(JoinCode(engine.ActiveCode()), first);

    // Round 3: a failed poll brings no key change.
    host.Advance(engine, 100);
    Reply(Answer({}, 5));
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat);
    EXPECT_EQ(SentHeaders(), (std::vector<int>{159, 137, 159, 137, 159}));
    EXPECT_EQ(host.log, L"") << "switch readings are not logged";

    // Abort: the Encryption page is shown the code in use.
    engine.CommandRequest({259, 0});
    host.Advance(engine, 100);
    ReplyScripted();
    EXPECT_EQ(host.log, L"Finished\r\n");
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
    EXPECT_EQ(host.shownCodes.back(), first);
    // The one change of the run was told as it was taken, not only at the end.
    EXPECT_EQ(host.changedCodes, (std::vector<int>{first}));
}

// The device switches but its acknowledge is damaged on the line: the run keeps the old code,
// the device answers the next poll under the new one. The run must find the device again
// instead of failing every poll until Abort (and losing the bills inserted meanwhile).
TEST_F(PollAcceptTest, LostSwitchAcknowledgeDoesNotLoseTheDevice) {
    host.encrypt = true;
    StartAndSynchronise(kKeyChange | kDecode, 10);
    const int before = JoinCode(engine.ActiveCode());

    host.Advance(engine, 100);
    ReplyScripted();  // a good poll; the switch goes out at once
    const Bytes switchRequest = LastPlainWrite();
    ASSERT_EQ(switchRequest[3], 137);
    const int newCode = SwitchedTo(switchRequest);
    Bytes damaged = Answer({});
    damaged.back() ^= 0xFF;
    host.log.clear();
    Reply(damaged);  // the device has switched; the host could not read the acknowledge
    EXPECT_EQ(JoinCode(engine.ActiveCode()), before);
    wchar_t doubt[80];
    std::swprintf(doubt, 80, L"Key change not confirmed: code %06d or %06d\r\n", before, newCode);
    EXPECT_EQ(host.log, doubt) << "both codes are shown";

    // The device now answers under the new code only; a bill arrives meanwhile.
    auto deviceAnswer = [&] {
        sent.push_back(LastPlainWrite());
        engine.FrameReceived(host.written.back());
        Bytes plainRequest = host.written.back();
        Decipher(SplitCode(newCode), std::span(plainRequest).subspan(2));
        Bytes reply =
            HasValidLengthAndCrc(plainRequest) ? device.Reply(plainRequest) : Answer({}, 5);
        Encipher(SplitCode(newCode), std::span(reply).subspan(2));
        engine.FrameReceived(std::move(reply));
        TakeReply();
    };
    device.counter = 11;
    device.events = {0x0200, 0x0100, 0x0200, 0x0300, 0x0400};
    host.log.clear();
    host.Advance(engine, 100);
    deviceAnswer();  // fails under the old code
    EXPECT_EQ(JoinCode(engine.ActiveCode()), newCode) << "the next poll tries the new code";
    host.Advance(engine, 100);
    deviceAnswer();  // answered: the bill is reported once
    wchar_t resolved[64];
    std::swprintf(resolved, 64, L"Key change resolved: code %06d\r\n", newCode);
    EXPECT_EQ(host.log, std::wstring(resolved) + L"Credit = GB 10.00 (A)\r\n");
    EXPECT_EQ(JoinCode(engine.ActiveCode()), newCode);
}

// A device that keeps its own encryption code, on a line whose faults the test picks: the run
// must end up on the device's code whatever happens to a key change, and say so when it
// cannot know which code that is.
class KeyChangeRecoveryTest : public PollAcceptTest {
  protected:
    enum class EFault { None, LoseReply, DamageEcho };

    KeyChangeRecoveryTest() {
        host.encrypt = true;
        host.comTimeout = 300;
    }

    // One exchange: the echo, then the device's answer under its own code. A request it cannot
    // read under that code is refused with a NAK (a device knows it was addressed, the address
    // travels in clear), which the host cannot read either. A switch is taken after its
    // acknowledge. A device that is gone answers nothing.
    void DeviceExchange() {
        const Bytes wire = host.written.back();
        Bytes plain = wire;
        Decipher(SplitCode(deviceCode), std::span(plain).subspan(2));
        const bool readable = HasValidLengthAndCrc(plain);
        if (readable) sent.push_back(plain);
        EFault fault = EFault::None;
        if (readable && plain[3] == faultHeader) {
            fault = faultOnHeader;
            faultHeader = -1;
        }
        if (readable && beforeAnswer) beforeAnswer(plain);
        Bytes echo = wire;
        if (fault == EFault::DamageEcho) echo[0] ^= 0x10;
        engine.FrameReceived(echo);
        if (gone) {
            host.Advance(engine, host.comTimeout);
            return;
        }
        Bytes reply = readable ? device.Reply(plain) : Answer({}, 5);
        Encipher(SplitCode(deviceCode), std::span(reply).subspan(2));
        if (readable && plain[3] == 137) deviceCode = SwitchedTo(plain);
        if (fault == EFault::LoseReply) {
            host.Advance(engine, host.comTimeout);
        } else {
            engine.FrameReceived(reply);
        }
    }

    // The bus for `ms` of virtual time: each request the engine writes is answered.
    void Serve(long ms) {
        const long end = host.now + ms;
        while (host.now < end) {
            if (engine.State() == TransactionState::AwaitEcho && host.written.size() > answered) {
                answered = host.written.size();
                DeviceExchange();
            } else {
                host.Advance(engine, 10);
            }
        }
    }

    // Starts a run with key change, through to polling; the first good poll synchronises.
    void StartRun(long flags = kKeyChange | kDecode) {
        engine.CommandRequest({256, flags});
        device.counter = 10;
        Serve(1000);
        host.log.clear();
        sent.clear();
    }

    std::wstring Doubt(int one, int other) const {
        wchar_t line[80];
        std::swprintf(line, 80, L"Key change not confirmed: code %06d or %06d\r\n", one, other);
        return line;
    }
    std::wstring Resolved(int code) const {
        wchar_t line[64];
        std::swprintf(line, 64, L"Key change resolved: code %06d\r\n", code);
        return line;
    }

    int deviceCode = kStartCode;
    int faultHeader = -1;  // the next request with this header meets faultOnHeader
    EFault faultOnHeader = EFault::None;
    bool gone = false;
    std::function<void(const Bytes& plain)> beforeAnswer;
    std::size_t answered = 0;
};

// Each fault of a switch-code exchange, then a bill: the run ends up on the device's code and
// reports the bill once. A lost acknowledge leaves the code in doubt until a poll is answered
// (both codes shown, then the one that answered); a damaged echo with a whole acknowledge is a
// switch like any other.
TEST_F(KeyChangeRecoveryTest, EveryFaultOfTheSwitchEndsOnTheDevicesCode) {
    for (EFault fault : {EFault::None, EFault::LoseReply, EFault::DamageEcho}) {
        SCOPED_TRACE(static_cast<int>(fault));
        StartRun();
        host.changedCodes.clear();
        int before = -1, after = -1;
        beforeAnswer = [&](const Bytes& plain) {
            if (plain[3] != 137 || before >= 0) return;
            before = deviceCode;
            after = SwitchedTo(plain);
        };
        faultHeader = 137;
        faultOnHeader = fault;
        Serve(400);
        ASSERT_GE(after, 0);
        device.counter = 11;
        device.events = {0x0200};
        Serve(1500);
        EXPECT_EQ(JoinCode(engine.ActiveCode()), deviceCode);
        std::wstring expected = L"Credit = GB 10.00 (A)\r\n";
        if (fault == EFault::LoseReply)
            expected = Doubt(before, after) + Resolved(after) + expected;
        EXPECT_EQ(host.log, expected);
        // Changes are told when the device's code is known: never the old code tried again
        // while the switch was in doubt.
        ASSERT_FALSE(host.changedCodes.empty());
        EXPECT_EQ(host.changedCodes.back(), deviceCode);
        EXPECT_EQ(std::count(host.changedCodes.begin(), host.changedCodes.end(), before), 0);

        engine.CommandRequest({259, 0});
        Serve(500);
        ASSERT_EQ(engine.BusyMode(), EBusyMode::Idle);
        ASSERT_FALSE(host.shownCodes.empty());
        EXPECT_EQ(host.shownCodes.back(), deviceCode);
        beforeAnswer = nullptr;
    }
}

// A free command issued while a key change is on its way waits until the device's code is
// known again: sent under a code the device may not use, it would fail and be gone.
TEST_F(KeyChangeRecoveryTest, FreeCommandWaitsForTheChangeToFinish) {
    StartRun();
    bool issued = false;
    beforeAnswer = [&](const Bytes& plain) {
        if (plain[3] == 137 && !issued) {
            engine.CommandRequest({.code = 261, .freeText = L"1"});
            issued = true;
        }
    };
    faultHeader = 137;
    faultOnHeader = EFault::LoseReply;
    Serve(1500);
    ASSERT_TRUE(issued);
    EXPECT_NE(host.log.find(L"Free Command = OK\r\n"), std::wstring::npos);
    EXPECT_EQ(host.log.find(L"Error"), std::wstring::npos);
    const auto headers = SentHeaders();
    EXPECT_EQ(std::count(headers.begin(), headers.end(), 1), 1)
        << "the device received the free command once";
    EXPECT_FALSE(engine.PendingCommandWaiting());
    const auto resolved = host.log.find(L"Key change resolved: code ");
    ASSERT_NE(resolved, std::wstring::npos);
    EXPECT_LT(resolved, host.log.find(L"Free Command = OK")) << "after the code is settled";
    EXPECT_EQ(JoinCode(engine.ActiveCode()), deviceCode);
}

// Abort while the switch-code acknowledge is on its way, and the acknowledge is lost: the run
// does not stop on a code the device may have left. It polls on, trying both codes, and
// finishes once the device has answered; a device that has gone quiet leaves both codes shown.
TEST_F(KeyChangeRecoveryTest, AbortWhileTheSwitchAcknowledgeIsOutstanding) {
    for (bool goesQuiet : {false, true}) {
        SCOPED_TRACE(goesQuiet);
        StartRun();
        host.changedCodes.clear();
        int before = -1, after = -1;
        beforeAnswer = [&](const Bytes& plain) {
            if (plain[3] != 137 || before >= 0) return;
            before = deviceCode;
            after = SwitchedTo(plain);
            engine.CommandRequest({259, 0});
            if (goesQuiet) gone = true;
        };
        faultHeader = 137;
        faultOnHeader = EFault::LoseReply;
        Serve(6000);
        ASSERT_GE(after, 0);
        EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle) << "the run has finished";
        if (goesQuiet) {
            // Six polls, three under each code, then the run ends showing both.
            const int last = JoinCode(engine.ActiveCode());
            ASSERT_TRUE(last == before || last == after);
            EXPECT_EQ(host.log, Doubt(before, after) +
                                    Doubt(last, last == before ? after : before) + L"Finished\r\n");
        } else {
            EXPECT_EQ(host.log, Doubt(before, after) + Resolved(after) + L"Finished\r\n");
            EXPECT_EQ(JoinCode(engine.ActiveCode()), deviceCode);
            ASSERT_FALSE(host.shownCodes.empty());
            EXPECT_EQ(host.shownCodes.back(), deviceCode);
        }
        beforeAnswer = nullptr;
        gone = false;
        deviceCode = JoinCode(engine.ActiveCode());
    }
}

TEST_F(PollAcceptTest, AbortDuringIdentification) {
    engine.CommandRequest({256, kVerbose});
    for (int i = 0; i < 4; ++i) ReplyScripted();
    engine.CommandRequest({259, 0});
    const std::size_t writes = host.written.size();
    ReplyScripted();
    EXPECT_EQ(host.written.size(), writes) << "nothing more is sent";
    EXPECT_TRUE(host.log.ends_with(L"Bill 3 = GB0020B\r\nBill 4 = ???\r\nFinished\r\n"));
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
    host.Advance(engine, 5000);
    EXPECT_EQ(host.written.size(), writes);
}

TEST_F(PollAcceptTest, AbortWhileWaitingForTheNextPoll) {
    StartAndSynchronise(0, 40);
    engine.CommandRequest({259, 0});
    EXPECT_EQ(PollWith(41, {0x0100}), L"Credit = 1\r\nFinished\r\n")
        << "the last poll's events are still shown";
    EXPECT_EQ(engine.BusyMode(), EBusyMode::Idle);
}

TEST_F(PollAcceptTest, FreeCommandSlippedBetweenTwoPolls) {
    StartAndSynchronise(0, 50);
    const std::size_t writes = host.written.size();
    engine.CommandRequest({.code = 261, .freeText = L"1"});
    EXPECT_EQ(host.written.size(), writes) << "nothing goes out at once";
    EXPECT_TRUE(engine.PendingCommandWaiting());
    EXPECT_EQ(PollWith(51, {0x0100}), L"Credit = 1\r\nFree Command = OK\r\n");
    EXPECT_FALSE(engine.PendingCommandWaiting());
    EXPECT_EQ(engine.State(), TransactionState::AwaitRepeat) << "polling resumes after 100 ms";
    EXPECT_EQ(PollWith(51, {}), L"");
    EXPECT_EQ(SentHeaders(), (std::vector<int>{159, 1, 159}));
}

TEST_F(PollAcceptTest, FreeCommandWaitingWhenTheRunEndsIsDropped) {
    StartAndSynchronise(0, 50);
    engine.CommandRequest({259, 0});
    engine.CommandRequest({.code = 261, .freeText = L"1"});
    EXPECT_EQ(PollWith(50, {}), L"Finished\r\n");
    EXPECT_FALSE(engine.PendingCommandWaiting());
    StartAndSynchronise(0, 50);
    PollWith(50, {});
    for (const Bytes& m : sent) EXPECT_NE(m[3], 1) << "never sent by a later run";
}

// The pending slot, driven directly: a command parked there goes out in place of the next
// poll, its reading is kept, and polling resumes.
TEST(PollAcceptSlot, InjectedCommandReplacesOnePoll) {
    std::unique_ptr<CccTalkHeader> slot;
    std::wstring text;
    CccTalkPollAccept run(40, 0, 0, 0, 123456, slot, text);
    auto answer = [&](const Bytes& reply) {
        const Bytes request = run.GetRequest();
        return run.ProcessReply(request, reply, text);
    };
    EXPECT_EQ(answer(Answer({}, 5)), ReplyRepeat);  // probe fails: straight to polling
    EXPECT_EQ(text, L"Enter Bills...\r\n");
    EXPECT_EQ(answer(Answer({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), ReplyRepeat);

    slot = std::make_unique<CccTalkH001>(40);
    EXPECT_EQ(answer(Answer({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), ReplySendNext);
    EXPECT_EQ(slot, nullptr) << "the run has taken the command";
    EXPECT_EQ(run.GetRequest(), BuildMessage(40, 1));
    EXPECT_EQ(answer(Answer({})), ReplyRepeat);
    EXPECT_EQ(text, L"Reset = OK\r\n");
    EXPECT_EQ(run.GetRequest(), BuildMessage(40, 159));

    // A failed injected command shows its own failure; polling goes on.
    slot = std::make_unique<CccTalkH001>(40);
    EXPECT_EQ(answer(Answer({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), ReplySendNext);
    EXPECT_EQ(answer({}), ReplyRepeat);
    EXPECT_EQ(text, L"Error : Slave is not responding\r\n");
    EXPECT_EQ(run.CurrentEncryptionCode(), 123456);
}

TEST(PollRepeat, FailuresAreQuietAndAbortFinishes) {
    std::wstring text;
    CccTalkPollRepeat poll(40, text);
    EXPECT_EQ(text, L"Repeat poll every 200 ms...\r\n");
    EXPECT_EQ(poll.GetRepeatPeriod(), 200);
    EXPECT_EQ(poll.ProcessReply({}, {}, text), ReplyRepeat);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(poll.GetRequest(), BuildMessage(40, 254));
    poll.SetStopFlag(1);
    EXPECT_EQ(poll.ProcessReply(poll.GetRequest(), Answer({}), text), ReplyOk);
    EXPECT_EQ(text, L"Finished\r\n");
}

}  // namespace
}  // namespace quorlin
