// The wire in time, on made-up times: when each byte reaches the host, and the faults of the wire.
#include "line.h"

#include <gtest/gtest.h>

#include <chrono>

#include "control.h"
#include "sim_helpers.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

const SimTime kStart = SimTime{} + 1h;

struct SArrival {
    SimTime at;
    std::uint8_t byte;
};

// Everything the line delivers up to `until`, stepping from one due time to the next. Nothing
// may come a nanosecond before it is due.
std::vector<SArrival> Drain(CSimLine& line, SimTime until) {
    std::vector<SArrival> got;
    for (auto due = line.NextDue(); due && *due <= until; due = line.NextDue()) {
        EXPECT_TRUE(line.TakeDue(*due - 1ns).empty()) << "a byte came early";
        for (std::uint8_t b : line.TakeDue(*due)) got.push_back({*due, b});
    }
    return got;
}

Bytes BytesOf(const std::vector<SArrival>& arrivals) {
    Bytes bytes;
    for (const SArrival& a : arrivals) bytes.push_back(a.byte);
    return bytes;
}

Bytes PlainReply(Bytes wire, bool encrypt = true) {
    if (encrypt) Decipher(SplitCode(kStartCode), std::span(wire).subspan(2));
    return wire;
}

Bytes Request(std::uint8_t header, const Bytes& data = {}) {
    return Wire(BuildMessage(40, header, data), true, SplitCode(kStartCode));
}

const Bytes kPollAck{1, 0, 48, 0, 55};

void Control(CSimLine& line, const std::string& text, SimTime now = kStart) {
    const SControlResult r = ApplyControlLine(line, text, now);
    ASSERT_EQ(r.status, EControlStatus::Accepted) << text << ": " << r.message;
}

// A simple poll at several line speeds: the echo byte by byte, then after the turnaround the
// acknowledge byte by byte, each at exactly its wire time.
TEST(LineTiming, EveryByteTakesItsWireTimeAndTheReplyFollowsTheTurnaround) {
    struct SCase {
        SLineSpeed speed;
        int turnaroundMs;
        nanoseconds byteTime;
    };
    const SCase cases[] = {
        {{9600, 10}, 5, 1041667ns},                              // 8N1: 10 bits, rounded up
        {{19200, 10}, 5, 520834ns}, {{9600, 11}, 5, 1145834ns},  // two stop bits
        {{1200, 10}, 0, 8333334ns}, {{115200, 10}, 20, 86806ns},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed.baud) + " baud, " +
                     std::to_string(c.speed.bitsPerByte) + " bits");
        SSimConfig config;
        config.turnaroundMs = c.turnaroundMs;
        CSimLine line(config);
        line.SetSpeed(c.speed);
        EXPECT_EQ(line.ByteTime(), c.byteTime);

        const Bytes wire = Request(254);
        line.HostWrote(wire, kStart);
        const std::vector<SArrival> got = Drain(line, kStart + 10s);
        ASSERT_EQ(got.size(), 10u);
        const Bytes bytes = BytesOf(got);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), wire);
        EXPECT_EQ(PlainReply(Bytes(bytes.begin() + 5, bytes.end())), kPollAck);
        const SimTime requestEnd = kStart + 5 * c.byteTime;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(got[k].at, kStart + (k + 1) * c.byteTime) << "echo byte " << k;
            EXPECT_EQ(got[5 + k].at,
                      requestEnd + std::chrono::milliseconds(c.turnaroundMs) + (k + 1) * c.byteTime)
                << "reply byte " << k;
        }
        EXPECT_FALSE(line.NextDue()) << "the line is quiet";
    }
}

TEST(LineTiming, FastModeDeliversEchoThenReplyAtOnce) {
    SSimConfig config;
    config.fast = true;
    CSimLine line(config);
    EXPECT_EQ(line.ByteTime(), 0ns);
    const Bytes wire = Request(254);
    line.HostWrote(wire, kStart);
    EXPECT_EQ(line.NextDue(), kStart);
    const Bytes got = line.TakeDue(kStart);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), wire);
    EXPECT_EQ(PlainReply(Bytes(got.begin() + 5, got.end())), kPollAck);
    EXPECT_FALSE(line.NextDue());
}

// The host's transmitter sends what it is given after what it sent before; a later write
// starts when it comes. A request cut by a pause longer than the device's inter-byte time-out
// is dropped, and the next complete request is answered.
TEST(LineTiming, HostWritesQueueBehindEachOtherAndAStaleHalfRequestDropsOut) {
    CSimLine line(SSimConfig{});
    const nanoseconds t = line.ByteTime();
    const Bytes wire = Request(254);
    line.HostWrote(std::span(wire).first(2), kStart);
    line.HostWrote(std::span(wire).subspan(2), kStart + 1ns);  // while the first two still go
    std::vector<SArrival> got = Drain(line, kStart + 1s);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[4].at, kStart + 5 * t);

    const SimTime later = kStart + 10s;
    line.HostWrote(std::span(wire).first(3), later);
    got = Drain(line, later + 1s);  // the time-out passes with the request half-heard
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(got.front().at, later + t);
    const SimTime again = later + 2s;
    line.HostWrote(std::span(wire).subspan(3), again);  // the rest alone is no request
    EXPECT_EQ(Drain(line, again + 1s).size(), 2u);
    line.HostWrote(wire, again + 1s);
    EXPECT_EQ(Drain(line, again + 2s).size(), 10u);
}

// A device answers one request after another: a request heard while a late reply is still
// waiting is answered after it.
TEST(LineTiming, ALateReplyKeepsItsPlaceBeforeTheNextOne) {
    CSimLine line(SSimConfig{});
    Control(line, "late 100");
    const Bytes poll = Request(254);
    const Bytes inhibits = Request(230);
    line.HostWrote(poll, kStart);
    line.HostWrote(inhibits, kStart + 20ms);
    const std::vector<SArrival> got = Drain(line, kStart + 1s);
    const Bytes bytes = BytesOf(got);
    ASSERT_EQ(bytes.size(), 5u + 5u + 5u + 7u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), poll);
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 10), inhibits);
    EXPECT_EQ(PlainReply(Bytes(bytes.begin() + 10, bytes.begin() + 15)), kPollAck);
    EXPECT_EQ(PlainReply(Bytes(bytes.begin() + 15, bytes.end()))[3], 0);
    EXPECT_GE(got[10].at, kStart + 100ms);
}

// "status" tells the code the device uses and how long it kept each one, counted from the end
// of the request that switched it, and the requests it could not read under its code.
TEST(LineStatus, CodeTimesAndUnreadableRequests) {
    CSimLine line(SSimConfig{});
    line.HostWrote(Request(254), kStart);
    Drain(line, kStart + 1s);
    // Switch to 123456 at 2 s; the device takes the new code after its acknowledge.
    line.HostWrote(Request(137, {0x21, 0x43, 0x65}), kStart + 2s);
    Drain(line, kStart + 3s);
    // A request under the old code now: refused.
    line.HostWrote(Request(254), kStart + 5s);
    Drain(line, kStart + 6s);
    const SControlResult r = ApplyControlLine(line, "status", kStart + 10s);
    EXPECT_EQ(r.status, EControlStatus::Accepted);
    // 2007 ms on the first code (from the first byte heard to the end of the switch), 7991 ms
    // on the second so far; the median of two is the longer.
    EXPECT_EQ(r.message,
              "ok status (code 123456; counter 0; codes used 2, median 7991 ms, longest 7991 ms "
              "on a code; 1 requests under another code; 0 polls; 0 bills stacked; escrow "
              "empty)");
}

// Stretches of the same length count once each: three switches two seconds apart leave two
// stretches of exactly 2000 ms among four, and the median is one of them.
TEST(LineStatus, MedianCountsStretchesOfTheSameLength) {
    CSimLine line(SSimConfig{});
    line.HostWrote(Request(254), kStart);
    Drain(line, kStart + 1s);
    // Each switch goes out under the code the one before it set.
    const struct {
        Bytes digits;
        int under;
    } switches[] = {{{0x21, 0x43, 0x65}, kStartCode},
                    {{0x22, 0x43, 0x65}, 123456},
                    {{0x23, 0x43, 0x65}, 223456}};
    auto at = kStart;
    for (const auto& s : switches) {
        at += 2s;
        line.HostWrote(Wire(BuildMessage(40, 137, s.digits), true, SplitCode(s.under)), at);
        Drain(line, at + 1s);
    }
    const SControlResult r = ApplyControlLine(line, "status", kStart + 7s);
    EXPECT_NE(r.message.find("codes used 4, median 2000 ms"), std::string::npos) << r.message;
}

// Each fault of the wire, then the request after it, which must be served as usual.
TEST(LineFaults, EachFaultActsOnceOnTheNextReplyOrEcho) {
    struct SCase {
        const char* control;
        bool echoIntact;
        bool replied;
        nanoseconds extraDelay;
        bool acted;  // the device carried out the request (master inhibit off)
    };
    const SCase cases[] = {
        {"reply normal", true, true, 0ns, true}, {"late 250", true, true, 250ms, true},
        {"lose", true, false, 0ns, true},        {"damage", false, true, 0ns, true},
        {"ignore 300", true, false, 0ns, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.control);
        CSimLine line(SSimConfig{});
        const nanoseconds t = line.ByteTime();
        Control(line, c.control);
        const Bytes request = Request(228, {0});
        const std::size_t n = request.size();
        line.HostWrote(request, kStart);
        std::vector<SArrival> got = Drain(line, kStart + 1s);
        ASSERT_EQ(got.size(), c.replied ? n + 5 : n);
        const Bytes bytes = BytesOf(got);
        const Bytes echo(bytes.begin(), bytes.begin() + n);
        if (c.echoIntact) {
            EXPECT_EQ(echo, request);
        } else {
            EXPECT_EQ(echo[0], request[0] ^ kEchoDamageMask);
            EXPECT_EQ(Bytes(echo.begin() + 1, echo.end()),
                      Bytes(request.begin() + 1, request.end()));
        }
        if (c.replied) {
            EXPECT_EQ(PlainReply(Bytes(bytes.begin() + n, bytes.end())), kPollAck);
            EXPECT_EQ(got[n].at, kStart + n * t + 5ms + c.extraDelay + t);
        }
        EXPECT_EQ(line.Bus().Device(0).MasterInhibit() == 0, c.acted);

        // Once is all: the next request, after any spell of deafness, gets echo and reply.
        const SimTime next = kStart + 1s;
        const Bytes poll = Request(254);
        line.HostWrote(poll, next);
        got = Drain(line, next + 1s);
        ASSERT_EQ(got.size(), 10u);
        EXPECT_EQ(BytesOf({got.begin(), got.begin() + 5}), poll);
        EXPECT_EQ(PlainReply(BytesOf({got.begin() + 5, got.end()})), kPollAck);
        EXPECT_EQ(got[5].at, next + 5 * t + 5ms + t);
    }
}

// Deafness runs from the control line for its time: a request whose bytes end inside the spell
// is lost, even the part of it heard after the end; the first one wholly after it is answered.
TEST(LineFaults, IgnoreLastsItsTimeFromTheControlLine) {
    CSimLine line(SSimConfig{});
    const nanoseconds t = line.ByteTime();
    Control(line, "ignore 100", kStart);
    const Bytes poll = Request(254);
    line.HostWrote(poll, kStart + 100ms - 2 * t);  // one byte inside the spell, four after
    EXPECT_EQ(Drain(line, kStart + 1s).size(), 5u);
    line.HostWrote(poll, kStart + 1s);
    EXPECT_EQ(Drain(line, kStart + 2s).size(), 10u);
}

// A dead bus sends no echo, so a damaged echo waits for the next echo there is; a request the
// devices never answer leaves a lost reply waiting for the next one.
TEST(LineFaults, OneShotFaultsWaitForSomethingToAct) {
    CSimLine line(SSimConfig{});
    Control(line, "damage");
    Control(line, "lose");
    Control(line, "reply noecho");
    const Bytes poll = Request(254);
    line.HostWrote(poll, kStart);
    EXPECT_TRUE(Drain(line, kStart + 1s).empty());
    Control(line, "reply silent");
    line.HostWrote(poll, kStart + 1s);
    const Bytes echo = BytesOf(Drain(line, kStart + 2s));
    ASSERT_EQ(echo.size(), 5u);
    EXPECT_NE(echo, poll);
    EXPECT_TRUE(line.Faults().loseReply);
    line.Bus().SetReplyMode(EReplyMode::Normal);  // as the bus sets it, not the control line
    line.HostWrote(poll, kStart + 2s);
    EXPECT_EQ(Drain(line, kStart + 3s).size(), 5u) << "the reply is lost";
    line.HostWrote(poll, kStart + 3s);
    EXPECT_EQ(Drain(line, kStart + 4s).size(), 10u);
}

// Without the interface's echo the devices still hear each byte as it crosses the wire, and only
// their answer comes back, at the time it would have come after the echo. A damaged echo waits.
TEST(LineTiming, WithoutEchoOnlyTheAnswerComesBack) {
    SSimConfig config;
    config.echo = false;
    CSimLine line(config);
    const nanoseconds t = line.ByteTime();
    Control(line, "damage");
    line.HostWrote(Request(254), kStart);
    const std::vector<SArrival> got = Drain(line, kStart + 1s);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(PlainReply(BytesOf(got)), kPollAck);
    EXPECT_EQ(got[0].at, kStart + 5 * t + 5ms + t);
    EXPECT_TRUE(line.Faults().damageEcho);

    // A listener on the bus hears the host's bytes all the same.
    line.HostWrote(Request(254), kStart + 1s);
    Bytes carried;
    const Bytes toHost = line.TakeDue(kStart + 2s, &carried);
    EXPECT_EQ(toHost.size(), 5u);
    ASSERT_EQ(carried.size(), 10u);
    EXPECT_EQ(Bytes(carried.begin(), carried.begin() + 5), Request(254));
    EXPECT_EQ(Bytes(carried.begin() + 5, carried.end()), toHost);
}

// Address poll answers keep their time slots, 4 ms per unit of the address, counted from the end
// of the request and its turnaround.
TEST(LineTiming, AddressPollAnswersComeInTheirSlotsAfterTheTurnaround) {
    CSimLine line(SSimConfig{{40, 3}, false, kStartCode});
    const nanoseconds t = line.ByteTime();
    line.HostWrote(BuildMessage(0, 253), kStart);
    const std::vector<SArrival> got = Drain(line, kStart + 5s);
    ASSERT_EQ(got.size(), 7u);
    const SimTime answersFrom = kStart + 5 * t + 5ms;
    EXPECT_EQ(got[5].byte, 3);
    EXPECT_EQ(got[5].at, answersFrom + std::chrono::milliseconds(kAddressSlotMs * 3) + t);
    EXPECT_EQ(got[6].byte, 40);
    EXPECT_EQ(got[6].at, answersFrom + std::chrono::milliseconds(kAddressSlotMs * 40) + t);
}

// Devices answer a broadcast each in its own time, not waiting for each other: at 9600 baud the
// address poll's answers from neighbouring addresses pass one after the other, at 1200 baud a
// byte outlasts the 4 ms slot and they collide; replies that start together collide unless they
// are the same bytes.
TEST(LineCollisions, AnswersThatOverlapOnTheWireCollide) {
    const Bytes poll = BuildMessage(0, 253);
    for (unsigned baud : {9600u, 1200u}) {
        SCOPED_TRACE(baud);
        CSimLine line(SSimConfig{{40, 41}, false, kStartCode});
        line.SetSpeed({baud, 10});
        line.HostWrote(poll, kStart);
        const Bytes got = BytesOf(Drain(line, kStart + 5s));
        ASSERT_GE(got.size(), 5u);
        const Bytes answers(got.begin() + 5, got.end());
        if (baud == 9600) {
            EXPECT_EQ(answers, (Bytes{40, 41}));
        } else {
            EXPECT_NE(answers, (Bytes{40, 41}));
        }
    }

    // A broadcast simple poll: in CRC-16 both acknowledges are the same bytes, and the host
    // reads one; in the 8-bit checksum each names its source, and the host reads garbage.
    CSimLine crc(SSimConfig{{40, 41}, false, kStartCode});
    crc.HostWrote(BuildMessage(0, 254), kStart);
    const Bytes acks = BytesOf(Drain(crc, kStart + 1s));
    ASSERT_EQ(acks.size(), 10u);
    EXPECT_EQ(Bytes(acks.begin() + 5, acks.end()), kPollAck);
    SSimConfig sum8{{40, 41}, false, kStartCode};
    sum8.checksum = EChecksum::Sum8;
    CSimLine both(sum8);
    both.HostWrote(BuildSum8Message(0, 1, 254), kStart);
    const Bytes got = BytesOf(Drain(both, kStart + 1s));
    ASSERT_GE(got.size(), 5u);
    const Bytes reply(got.begin() + 5, got.end());
    EXPECT_NE(reply, BuildSum8Message(1, 40, 0));
    EXPECT_NE(reply, BuildSum8Message(1, 41, 0));
}

// Devices fixed to 19200 baud and a host at 9600: the interface still returns the host's bytes
// as they were, but the device reads garbage and keeps quiet; at the right speed it answers. A
// reply on its way when the host changes its speed reaches it as garbage.
TEST(LineSpeed, AHostAtAnotherSpeedIsHeardAndHearsGarbage) {
    SSimConfig fixed{};
    fixed.baud = 19200;
    const Bytes request = Request(254);
    CSimLine wrong(fixed);
    wrong.SetSpeed({9600, 10});
    EXPECT_EQ(wrong.DeviceSpeed().baud, 19200u);
    EXPECT_EQ(ApplyControlLine(wrong, "speed", kStart).message,
              "ok speed 9600 baud, 10 bits a byte; the devices at 19200 baud, 10 bits a byte");
    wrong.HostWrote(request, kStart);
    EXPECT_EQ(BytesOf(Drain(wrong, kStart + 1s)), request) << "the echo alone";
    EXPECT_EQ(wrong.Bus().UnreadableRequests(), 0u) << "no request reached the device";

    CSimLine right(fixed);
    right.SetSpeed({19200, 10});
    right.HostWrote(request, kStart);
    const Bytes answered = BytesOf(Drain(right, kStart + 1s));
    ASSERT_EQ(answered.size(), 10u);
    EXPECT_EQ(PlainReply(Bytes(answered.begin() + 5, answered.end())), kPollAck);

    CSimLine turned(fixed);
    turned.SetSpeed({19200, 10});
    turned.HostWrote(request, kStart);
    turned.SetSpeed({9600, 10});
    const Bytes got = BytesOf(Drain(turned, kStart + 1s));
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), request);
    EXPECT_NE(Bytes(got.begin() + 5, got.end()), Bytes(answered.begin() + 5, answered.end()));
}

// A request cut short is dropped after the devices' inter-byte time-out, 50 ms unless set: a
// whole request 60 ms after the stub (a destination and a length of 3) is answered, and with a
// 100 ms time-out it is taken for the stub's rest and is not.
TEST(LineTiming, AStubDropsAfterTheInterByteTimeOut) {
    for (int interByte : {kSimDefaultInterByteMs, 100}) {
        SCOPED_TRACE(interByte);
        SSimConfig config{};
        config.interByteMs = interByte;
        CSimLine line(config);
        const Bytes request = Request(254);
        const Bytes stub{40, 3};
        line.HostWrote(stub, kStart);
        line.HostWrote(request, kStart + 60ms);
        const std::size_t got = Drain(line, kStart + 1s).size();
        EXPECT_EQ(got, interByte == kSimDefaultInterByteMs ? 2u + 5u + 5u : 2u + 5u);
    }
}

}  // namespace
}  // namespace quorlin::test
