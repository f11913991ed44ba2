// What the monitor reads on the buses a bench technician meets: bill validators polled with
// header 159, devices that answer busy, address polls answered with raw bytes, buses with the
// 8-bit checksum, and lines full of zero bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "link/sum8.h"
#include "monitor/bus_monitor.h"
#include "monitor/capture.h"
#include "monitor/listen_port.h"

namespace quorlin {
namespace {

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes Events(std::uint8_t counter, std::initializer_list<std::uint8_t> ab) {
    Bytes data{counter};
    data.insert(data.end(), ab.begin(), ab.end());
    data.resize(11, 0);
    return BuildMessage(1, 0, data);
}

// Plays frames (or raw bytes) one character apart, with a pause before each piece, and keeps
// what the monitor said.
struct Bus {
    explicit Bus(MonitorSettings settings = {})
        : monitor(settings,
                  [this](const WireEvent& heard, const DecodedEvent& read) {
                      events.push_back(heard);
                      lines.push_back(MonitorLine(read));
                      if (!read.note.empty()) notes.push_back(read.note);
                  }),
          character(CharacterTime(settings.baud)) {}

    void Play(const std::vector<Bytes>& pieces, MonitorTime pause = std::chrono::milliseconds(20)) {
        for (const Bytes& piece : pieces) {
            now += pause;
            monitor.Idle(now);
            for (std::uint8_t b : piece) {
                now += character;
                monitor.Feed(std::span(&b, 1), now);
            }
        }
        now += pause;
        monitor.Idle(now);
    }
    // Bytes back to back, read in one go.
    void Burst(const Bytes& bytes) {
        now += character * static_cast<long long>(bytes.size());
        monitor.Feed(bytes, now);
    }
    bool Said(const std::wstring& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) {
            return l.find(text) != std::wstring::npos;
        });
    }

    std::vector<WireEvent> events;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> notes;
    CBusMonitor monitor;
    MonitorTime character;
    MonitorTime now{0};
};

// The bill validator's conversation as the bill-acceptance run holds it: ids, the scaling,
// then polls. The monitor reads the events as the run does and names the bills the bus named.
TEST(MonitorReadings, BufferedBillEventsReadAsTheRunReadsThem) {
    Bus bus;
    const Bytes poll = BuildMessage(40, 159);
    bus.Play({
        BuildMessage(40, 157, Bytes{1}), BuildMessage(1, 0, Text("GB0005A")),
        BuildMessage(40, 157, Bytes{2}), BuildMessage(1, 0, Text("GB0010A")),
        BuildMessage(40, 156, Text("GB")), BuildMessage(1, 0, Bytes{100, 0, 2}), poll,
        Events(3, {1, 0, 0, 10}),                // first poll: the counter only
        poll, Events(3, {1, 0, 0, 10}),          // nothing new
        poll, Events(5, {2, 1, 1, 0}),           // credit of bill 1, then bill 2 in escrow
        poll, Events(6, {3, 0, 2, 1}),           // a bill type the bus never named
        poll, Events(13, {0, 11, 0, 12, 2, 0}),  // seven events: two of them lost
        poll, BuildMessage(1, 6),                // busy
    });
    std::vector<std::wstring> readings;
    for (const std::wstring& line : bus.lines)
        if (line.find(L"Event counter") != std::wstring::npos ||
            line.find(L"busy") != std::wstring::npos)
            readings.push_back(line.substr(line.rfind(L" | ") + 3));
    const std::vector<std::wstring> expected = {
        L"Event counter = 3",
        L"Event counter = 3",
        L"Event counter = 5; Credit = GB 5.00 (A); Bill type 2 held in escrow",
        L"Event counter = 6; Credit = 3",
        L"Event counter = 13; <<< 2 events lost >>>; Master inhibit active; Master inhibit active;"
        L" Credit = GB 10.00 (A); Stacker inserted; Stacker removed",
        L"Device busy",
    };
    EXPECT_EQ(readings, expected);
    EXPECT_TRUE(bus.Said(L"| Busy | Device busy")) << bus.lines.back();
}

// The devices answer an address poll with their address alone, each in its own slot: the
// monitor shows each byte with its time, and waits for no framed reply.
TEST(MonitorReadings, AddressPollAnswersAreRawBytesWithTheirTimes) {
    Bus bus;
    bus.Play({BuildMessage(0, 253)});
    const MonitorTime polled = bus.now;
    bus.Play({Bytes{2}, Bytes{40}, Bytes{41}}, std::chrono::milliseconds(8));
    bus.Play({BuildMessage(40, 254), BuildMessage(1, 0)});
    const std::vector<std::wstring> summary = bus.monitor.Finish();

    std::vector<WireEvent> answers;
    for (const WireEvent& e : bus.events)
        if (e.kind == WireEvent::Kind::AddressAnswer) answers.push_back(e);
    ASSERT_EQ(answers.size(), 3u) << bus.lines.size();
    EXPECT_EQ(answers[0].bytes, Bytes{2});
    EXPECT_EQ(answers[2].bytes, Bytes{41});
    EXPECT_GT(answers[0].time, polled);
    EXPECT_GT(answers[1].time, answers[0].time + std::chrono::milliseconds(7));
    EXPECT_TRUE(bus.Said(L"addr  | 28 | Address poll answer | Address 40"));
    EXPECT_TRUE(bus.Said(L"Poll = OK"));
    EXPECT_NE(std::find(summary.begin(), summary.end(), L"Replies missing: 0"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), L"Bytes skipped: 0"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), L"Address polls: 1, answers: 3"),
              summary.end());
}

// Long after the poll a stray byte is noise again.
TEST(MonitorReadings, AByteLongAfterTheAddressPollIsNoise) {
    Bus bus;
    bus.Play({BuildMessage(0, 253)});
    bus.Play({Bytes{7}}, kAddressAnswerTime + std::chrono::milliseconds(100));
    bus.monitor.Finish();
    EXPECT_TRUE(bus.Said(L"skip  | 07 | ! 1 byte skipped"));
}

std::vector<Bytes> Sum8Conversation() {
    return {
        BuildSum8Message(2, 1, 254), BuildSum8Message(1, 2, 0),
        BuildSum8Message(2, 1, 246), BuildSum8Message(1, 2, 0, Text("ITL")),
        BuildSum8Message(2, 1, 245), BuildSum8Message(1, 2, 0, Text("Coin Acceptor")),
        BuildSum8Message(2, 1, 254), BuildSum8Message(1, 2, 0),
    };
}

Bytes BackToBack(const std::vector<Bytes>& frames) {
    Bytes all;
    for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// A bus with the 8-bit checksum, frames back to back with no pause: told or decided from what
// is heard, every frame is good and read; forced to the CRC, none is.
TEST(MonitorReadings, EightBitChecksumBusesReadWhetherToldOrDecided) {
    struct Case {
        MonitorChecksum checksum;
        int goodFrames;
        const wchar_t* summary;
        std::size_t notes;
    };
    const Case cases[] = {
        {MonitorChecksum::Sum8, 8, L"Checksum: 8-bit sum (as set)", 0},
        {MonitorChecksum::Auto, 8, L"Checksum: 8-bit sum (from what was heard)", 1},
        {MonitorChecksum::Crc16, 0, L"Checksum: 16-bit CRC (as set)", 0},
    };
    for (const Case& c : cases) {
        MonitorSettings settings;
        settings.checksum = c.checksum;
        Bus bus(settings);
        bus.Burst(BackToBack(Sum8Conversation()));
        const std::vector<std::wstring> summary = bus.monitor.Finish();
        const int good = static_cast<int>(std::count_if(
            bus.lines.begin(), bus.lines.end(),
            [](const std::wstring& l) { return l.find(L"! ") == std::wstring::npos; }));
        EXPECT_EQ(good, c.goodFrames) << ChecksumWord(c.checksum);
        EXPECT_EQ(summary.back(), c.summary);
        EXPECT_EQ(bus.notes.size(), c.notes);
        if (c.goodFrames > 0) {
            EXPECT_TRUE(bus.Said(L"Manufacturer = ITL")) << ChecksumWord(c.checksum);
            EXPECT_TRUE(bus.Said(L"Category = Coin Acceptor"));
            EXPECT_TRUE(bus.Said(L"Poll = OK"));
        }
    }
}

TEST(MonitorReadings, AutoDecidesTheCrcOnACrcBusAndSaysSo) {
    Bus bus;
    bus.Burst(BackToBack({BuildMessage(40, 254), BuildMessage(1, 0), BuildMessage(40, 246),
                          BuildMessage(1, 0, Text("ITL"))}));
    const std::vector<std::wstring> summary = bus.monitor.Finish();
    ASSERT_EQ(bus.notes.size(), 1u);
    EXPECT_EQ(bus.notes[0], L"Checksum: 16-bit CRC, decided from 3 frames only it reads");
    EXPECT_EQ(summary.back(), L"Checksum: 16-bit CRC (from what was heard)");
    EXPECT_EQ(bus.lines.size(), 4u);
}

// Zero bytes make a valid message in both checksums. Among other bytes they are noise; only
// pauses before and after make five of them a frame.
TEST(MonitorReadings, ZeroBytesAreAFrameOnlyWhenPausesDelimitThem) {
    for (const MonitorChecksum checksum : {MonitorChecksum::Crc16, MonitorChecksum::Sum8}) {
        MonitorSettings settings;
        settings.checksum = checksum;
        const Bytes reply = checksum == MonitorChecksum::Sum8
                                ? BuildSum8Message(1, 40, 0, Text("ITL"))
                                : BuildMessage(1, 0, Text("ITL"));
        Bus joined(settings);
        joined.Burst(BackToBack({Bytes(12, 0), reply, Bytes(7, 0), reply}));
        joined.Play({});
        joined.monitor.Finish();
        ASSERT_EQ(joined.events.size(), 4u) << ChecksumWord(checksum);
        EXPECT_EQ(joined.events[0].kind, WireEvent::Kind::Skipped);
        EXPECT_EQ(joined.events[0].bytes.size(), 12u);
        EXPECT_EQ(joined.events[1].bytes, reply);
        EXPECT_EQ(joined.events[2].kind, WireEvent::Kind::Skipped);
        EXPECT_EQ(joined.events[3].bytes, reply);

        Bus delimited(settings);
        delimited.Play({Bytes(5, 0), reply});
        delimited.monitor.Finish();
        ASSERT_EQ(delimited.events.size(), 2u) << ChecksumWord(checksum);
        EXPECT_EQ(delimited.events[0].kind, WireEvent::Kind::Frame);
        EXPECT_EQ(delimited.events[0].bytes, Bytes(5, 0));
    }
}

// Captures keep the address answers and the checksum the monitor was told, so a replay reads
// what the live monitor read.
TEST(MonitorReadings, ReplayKeepsAddressAnswersAndTheChecksum) {
    MonitorSettings settings;
    settings.checksum = MonitorChecksum::Sum8;
    Bus bus(settings);
    std::string capture = CaptureHeader(settings);
    std::vector<std::wstring> live;
    CBusMonitor monitor(settings, [&](const WireEvent& heard, const DecodedEvent& read) {
        capture += CaptureLine(heard);
        live.push_back(MonitorLine(read));
    });
    MonitorTime t{0};
    auto play = [&](const Bytes& bytes, MonitorTime pause) {
        t += pause;
        monitor.Idle(t);
        t += CharacterTime(settings.baud) * static_cast<long long>(bytes.size());
        monitor.Feed(bytes, t);
    };
    play(BuildSum8Message(0, 1, 253), std::chrono::milliseconds(5));
    play(Bytes{3}, std::chrono::milliseconds(12));
    play(BuildSum8Message(3, 1, 254), std::chrono::milliseconds(100));
    play(BuildSum8Message(1, 3, 0), std::chrono::milliseconds(5));
    for (const std::wstring& line : monitor.Finish()) live.push_back(line);
    EXPECT_NE(capture.find("# checksum sum8\n"), std::string::npos) << capture;
    EXPECT_NE(capture.find(" addr 03\n"), std::string::npos) << capture;

    std::istringstream in(capture);
    std::vector<std::wstring> replayed;
    const ReplayOutcome outcome = ReplayCapture(
        in, {},
        [&](const WireEvent&, const DecodedEvent& read) { replayed.push_back(MonitorLine(read)); });
    ASSERT_TRUE(outcome.ok) << outcome.error;
    for (const std::wstring& line : outcome.summary) replayed.push_back(line);
    EXPECT_EQ(replayed, live);
}

// The listener batches its reads while the line is busy, and keeps to the pause that settles
// what is held while it is not, so that pauses fall between reads.
TEST(MonitorReadings, TheListenerBatchesOnlyWhileTheLineIsBusy) {
    struct Case {
        unsigned baud;
        std::size_t bytes;
        MonitorTime since;
        MonitorTime window;
    };
    using std::chrono::milliseconds;
    const MonitorTime fast = CharacterTime(115200);
    const MonitorTime slow = CharacterTime(9600);
    const Case cases[] = {
        // A first byte after a pause: the gap.
        {115200, 1, fast * kGapCharacters, fast * kGapCharacters},
        // The line was full since the last read: kBatchCharacters' time.
        {115200, 3, fast * kGapCharacters, fast * kBatchCharacters},
        {115200, kBatchCharacters, fast * kBatchCharacters, fast * kBatchCharacters},
        // Half full still counts as busy; less is a line with pauses.
        {115200, kBatchCharacters / 2, fast * kBatchCharacters, fast * kBatchCharacters},
        {115200, kBatchCharacters / 2 - 56, fast * kBatchCharacters, fast * kGapCharacters},
        // Slow lines: never longer than the longest batch.
        {9600, 40, slow * 40, kLongestBatch},
        {9600, 2, milliseconds(30), slow * kGapCharacters},
    };
    for (const Case& c : cases) {
        const MonitorTime gap = CharacterTime(c.baud) * kGapCharacters;
        EXPECT_EQ(BatchWindow(gap, c.bytes, c.since).count(), c.window.count())
            << c.baud << " baud, " << c.bytes << " bytes in " << c.since.count() << " us";
    }
}

}  // namespace
}  // namespace quorlin
