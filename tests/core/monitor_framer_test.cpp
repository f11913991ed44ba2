#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "monitor/stream_framer.h"

namespace quorlin {
namespace {

using Kind = WireEvent::Kind;
using std::chrono::microseconds;

constexpr unsigned kBaud = 9600;
const MonitorTime kChar = CharacterTime(kBaud);  // 1 ms and a bit
const MonitorTime kPause = kChar * 10;           // well beyond the gap

const Bytes kPoll = BuildMessage(40, 254);  // 28 00 B6 FE 21
const Bytes kAck = BuildMessage(1, 0);      // 01 00 30 00 37
const Bytes kCategory = BuildMessage(1, 0, Bytes{'B', 'i', 'l', 'l'});

Bytes Damaged(Bytes frame) {
    frame.back() ^= 0x5A;
    return frame;
}

Bytes From(const Bytes& bytes, std::size_t offset) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A piece of the stream: bytes that arrive one character time apart, after a pause or not.
struct Piece {
    Bytes bytes;
    bool pauseBefore = false;
};

struct Collector {
    std::vector<WireEvent> events;
    CStreamFramer framer{kBaud,
                         [](std::span<const std::uint8_t> m) { return HasValidLengthAndCrc(m); },
                         [this](WireEvent e) { events.push_back(std::move(e)); }};
    MonitorTime now{0};

    void Play(const std::vector<Piece>& pieces) {
        for (const Piece& piece : pieces) {
            if (piece.pauseBefore) {
                now += kPause;
                framer.Idle(now);
            }
            for (std::uint8_t b : piece.bytes) {
                now += kChar;
                framer.Feed(std::span(&b, 1), now);
            }
        }
    }
};

struct Expected {
    Kind kind;
    Bytes bytes;
};

std::string Describe(const std::vector<WireEvent>& events) {
    std::string text;
    for (const WireEvent& e : events) {
        text += e.kind == Kind::Frame ? "frame" : "skip";
        for (auto b : e.bytes) {
            text += ' ';
            text += std::to_string(b);
        }
        text += "\n";
    }
    return text;
}

struct StreamCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Expected> expected;
};

TEST(StreamFramer, FindsFramesSkipsNoiseAndDelimitsDamageByGaps) {
    const StreamCase cases[] = {
        {"clean, back to back",
         {{Join({kPoll, kAck, kPoll, kCategory})}},
         {{Kind::Frame, kPoll},
          {Kind::Frame, kAck},
          {Kind::Frame, kPoll},
          {Kind::Frame, kCategory}}},
        {"noise before, between and after",
         {{Join({{0xAA, 0xBB}, kPoll, {0xCC}, kAck, {0xDD, 0xEE, 0xFF}})}},
         {{Kind::Skipped, {0xAA, 0xBB}},
          {Kind::Frame, kPoll},
          {Kind::Skipped, {0xCC}},
          {Kind::Frame, kAck},
          {Kind::Skipped, {0xDD, 0xEE, 0xFF}}}},
        {"joined in the middle of a frame",
         {{{0xB6, 0xFE, 0x21}}, {kAck}},
         {{Kind::Skipped, {0xB6, 0xFE, 0x21}}, {Kind::Frame, kAck}}},
        {"a pause ends a frame that never completes",
         {{{40, 5, 17}}, {kPoll, true}},
         {{Kind::Skipped, {40, 5, 17}}, {Kind::Frame, kPoll}}},
        {"noise announcing a long frame does not hold up the next",
         {{Join({{0, 0xFF}, kPoll})}},
         {{Kind::Skipped, {0, 0xFF}}, {Kind::Frame, kPoll}}},
        {"damaged frame between pauses",
         {{Damaged(kPoll)}, {kAck, true}},
         {{Kind::Frame, Damaged(kPoll)}, {Kind::Frame, kAck}}},
        {"damaged frame right before a good one",
         {{Join({Damaged(kPoll), kAck})}},
         {{Kind::Frame, Damaged(kPoll)}, {Kind::Frame, kAck}}},
        {"a good frame split twice",
         {{Bytes(kCategory.begin(), kCategory.begin() + 3)},
          {Bytes(kCategory.begin() + 3, kCategory.begin() + 7), true},
          {From(kCategory, 7), true},
          {kAck, true}},
         {{Kind::Frame, kCategory}, {Kind::Frame, kAck}}},
        {"damaged frame split twice",
         {{{40, 0}}, {{0xB6, 0xFE}, true}, {{Damaged(kPoll).back()}, true}, {kAck, true}},
         {{Kind::Frame, Damaged(kPoll)}, {Kind::Frame, kAck}}},
        {"damaged frame split by a late read, between pauses",
         {{{40, 0, 0xB6}}, {From(Damaged(kPoll), 3), true}, {kAck, true}},
         {{Kind::Frame, Damaged(kPoll)}, {Kind::Frame, kAck}}},
        {"damaged frame split by a late read, right before a good one",
         {{{40, 0, 0xB6}}, {Join({From(Damaged(kPoll), 3), kAck}), true}},
         {{Kind::Frame, Damaged(kPoll)}, {Kind::Frame, kAck}}},
        {"damaged frame at the end of the stream",
         {{kAck}, {Damaged(kPoll), true}},
         {{Kind::Frame, kAck}, {Kind::Frame, Damaged(kPoll)}}},
        {"damaged frame with noise after it and no pause: all noise",
         {{Join({Damaged(kAck), {0x77}})}, {kPoll, true}},
         {{Kind::Skipped, {0x01}},  // what follows might be a frame still arriving
          {Kind::Skipped, Join({From(Damaged(kAck), 1), {0x77}})},
          {Kind::Frame, kPoll}}},
        {"a good frame split by a pause is still one frame",
         {{{40, 0, 0xB6}}, {{0xFE, 0x21}, true}, {kAck, true}},
         {{Kind::Frame, kPoll}, {Kind::Frame, kAck}}},
        {"the tail of a split frame is noise when the rest never fits",
         {{{40, 0, 0xB6}}, {kAck, true}},
         {{Kind::Skipped, {40, 0, 0xB6}}, {Kind::Frame, kAck}}},
    };
    for (const StreamCase& c : cases) {
        Collector collector;
        collector.Play(c.pieces);
        collector.framer.Finish();
        std::vector<WireEvent> expected;
        for (const Expected& e : c.expected) expected.push_back({e.kind, {}, e.bytes});
        auto& got = collector.events;
        for (auto& e : got) e.time = MonitorTime{0};
        EXPECT_EQ(got, expected) << c.name << "\n" << Describe(got);
    }
}

TEST(StreamFramer, APauseSettlesWithoutWaitingForMoreBytes) {
    Collector c;
    c.Play({{Join({{0, 0xFF}, kPoll, kAck})}});
    EXPECT_TRUE(c.events.empty());  // the noise might announce a long frame
    c.now += kPause;
    c.framer.Idle(c.now);
    ASSERT_EQ(c.events.size(), 3u) << Describe(c.events);  // the frames end at the pause
    EXPECT_EQ(c.events[2].bytes, kAck);
    EXPECT_EQ(c.framer.Held(), 0u);
}

TEST(StreamFramer, FrameTimeIsItsFirstByteAndDamageIsReportedWhenThePauseComes) {
    Collector c;
    c.Play({{kAck}});
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].time, kChar);  // the first byte arrived one character in

    c.Play({{Damaged(kPoll), true}});
    EXPECT_EQ(c.events.size(), 1u);  // it may still be the start of something longer
    c.now += kPause;
    c.framer.Idle(c.now);
    ASSERT_EQ(c.events.size(), 2u);  // the pause delimits it: reported without waiting
    EXPECT_EQ(c.events[1].bytes, Damaged(kPoll));
    EXPECT_EQ(c.events[1].time, kChar * 6 + kPause);
}

TEST(StreamFramer, ReadsThatQueuedUpAreNoPause) {
    // The reader was late: a whole frame's bytes arrive in one read long after the last one,
    // but no longer than the bytes themselves took on the line.
    Collector c;
    c.framer.Feed(std::span(kAck.data(), 2), MonitorTime{0});
    c.framer.Feed(std::span(kAck.data() + 2, 3), kChar * 3);
    c.framer.Feed(kPoll, kChar * 3 + kChar * 5);
    c.framer.Finish();
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].bytes, kAck);
    EXPECT_EQ(c.events[1].bytes, kPoll);
}

TEST(StreamFramer, NoiseAloneIsSkippedInBoundedRunsAndNothingIsLost) {
    std::mt19937 rng(11);
    Collector c;
    Bytes noise(3000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng() | 0x80);  // long length bytes
    for (std::uint8_t b : noise) {
        c.now += kChar;
        c.framer.Feed(std::span(&b, 1), c.now);
        ASSERT_LE(c.framer.Held(), 2 * kMaxMessage);
    }
    c.framer.Finish();
    Bytes skipped;
    for (const WireEvent& e : c.events) {
        EXPECT_EQ(e.kind, Kind::Skipped);
        EXPECT_LE(e.bytes.size(), 256u);
        skipped.insert(skipped.end(), e.bytes.begin(), e.bytes.end());
    }
    EXPECT_EQ(skipped, noise);
}

TEST(StreamFramer, LongestFrameWhole) {
    Bytes data(255);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes big = BuildMessage(1, 0, data);
    Collector c;
    c.Play({{Join({{0x13}, big, kPoll})}});
    c.framer.Finish();
    ASSERT_EQ(c.events.size(), 3u) << Describe(c.events);
    EXPECT_EQ(c.events[1].bytes, big);
    EXPECT_EQ(c.events[2].bytes, kPoll);
}

// Random frames with random noise between them, cut into random reads, with and without
// pauses: every frame comes out, in order, and every byte is accounted for. A read never
// spans a pause: the reader has taken everything before a pause long before it ends.
TEST(StreamFramer, RandomNoiseAndRandomSplitsKeepEveryFrame) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const bool pauses = round % 2 == 1;
        Bytes stream;
        std::vector<MonitorTime> times;
        std::vector<std::size_t> pauseAt;  // a pause before stream[i]
        std::vector<Bytes> frames;
        MonitorTime t{0};
        auto put = [&](const Bytes& bytes) {
            if (pauses) {
                t += kPause;
                pauseAt.push_back(stream.size());
            }
            for (auto b : bytes) {
                t += kChar;
                stream.push_back(b);
                times.push_back(t);
            }
        };
        for (int i = 0; i < 60; ++i) {
            if (rng() % 3 == 0) {
                // Noise that never reaches a whole frame by itself: two bytes at most.
                Bytes noise(1 + rng() % 2);
                for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
                put(noise);
            }
            Bytes data(rng() % 12);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            frames.push_back(
                BuildMessage(rng() % 2 ? 1 : 40, static_cast<std::uint8_t>(rng()), data));
            put(frames.back());
        }
        pauseAt.push_back(stream.size());
        Collector c;
        auto nextPause = pauseAt.begin();
        for (std::size_t at = 0; at < stream.size();) {
            while (*nextPause <= at) ++nextPause;
            const std::size_t k = std::min<std::size_t>(*nextPause - at, 1 + rng() % 40);
            c.framer.Feed(std::span(stream).subspan(at, k), times[at + k - 1]);
            at += k;
        }
        c.framer.Finish();
        std::vector<Bytes> found;
        std::size_t total = 0;
        for (const WireEvent& e : c.events) {
            if (e.kind == Kind::Frame) found.push_back(e.bytes);
            total += e.bytes.size();
        }
        const auto miss = std::mismatch(found.begin(), found.end(), frames.begin(), frames.end());
        EXPECT_TRUE(miss.first == found.end() && miss.second == frames.end())
            << "round " << round << ": frame " << (miss.second - frames.begin()) << " of "
            << frames.size() << " lost\n"
            << Describe(c.events);
        EXPECT_EQ(total, stream.size()) << "round " << round;
    }
}

}  // namespace
}  // namespace quorlin
