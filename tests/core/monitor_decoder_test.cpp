#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "link/utf8.h"
#include "monitor/bus_monitor.h"
#include "monitor/wire_reading.h"

namespace quorlin {
namespace {

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes Reply(std::initializer_list<std::uint8_t> data) {
    return BuildMessage(kHostAddress, 0, Bytes(data));
}

Bytes Enciphered(Bytes frame, int code) {
    Encipher(SplitCode(code), std::span(frame).subspan(2));
    return frame;
}

const Bytes kNak = BuildMessage(kHostAddress, 5);
const Bytes kAck = BuildMessage(kHostAddress, 0);

// The command line's form of a line: the same text in UTF-8, written behind what it holds.
void ExpectSameInUtf8(const DecodedEvent& read) {
    std::string wide = "before";
    AppendUtf8(wide, MonitorLine(read));
    std::string narrow = "before";
    AppendMonitorLine(narrow, read);
    EXPECT_EQ(narrow, wide);
}

// A request, the device's reply, and what the monitor reads in the reply.
struct ReadingCase {
    Bytes request;
    Bytes reply;
    std::wstring reading;  // empty: no object reads it
};

TEST(WireReading, TheCommandObjectForTheRequestReadsTheReply) {
    const ReadingCase cases[] = {
        {BuildMessage(40, 246), BuildMessage(1, 0, Text("ITL")),
         L"Manufacturer = ITL\r\n'Innovative Technology Ltd'\r\n"},
        {BuildMessage(40, 245), BuildMessage(1, 0, Text("Bill Validator")),
         L"Category = Bill Validator\r\n"},
        {BuildMessage(40, 254), kAck, L"Poll = OK\r\n"},
        {BuildMessage(40, 254), kNak, L"Error : Nak message\r\n"},
        // Arguments come back out of the request: a master inhibit value, a bill type, a
        // country, a new encryption code, a recycle unit and key setting.
        {BuildMessage(40, 228, Bytes{1}), kAck, L"Set master inhibit = OK\r\n"},
        {BuildMessage(40, 157, Bytes{3}), BuildMessage(1, 0, Text("GB0010A")),
         L"Bill ID = GB0010A\r\n"},
        {BuildMessage(40, 156, Text("GB")), Reply({100, 0, 2}),
         L"Scaling factor = 100\r\nDecimal places = 2\r\nExample : 1 > 1.00\r\n"
         L"Example : 10 > 10.00\r\nExample : 100 > 100.00\r\n"},
        {BuildMessage(40, 137, Bytes{0x21, 0x43, 0x65}), kAck, L"Switch code = OK\r\n"},
        {BuildMessage(40, 25, Bytes{2, 1}), kAck, L"Modify variable set = OK\r\n"},
        {BuildMessage(40, 22, Bytes{1, 2, 3, 4, 5, 6, 7, 8}), kAck, L"Pump RNG = OK\r\n"},
        // Steps of longer commands: the inhibit write of "Modify inhibit status", the
        // recycler's emergency stop.
        {BuildMessage(40, 231, Bytes{0xFF, 0x0F}), kAck, L"Set inhibits = OK\r\n"},
        {BuildMessage(40, 30, Bytes{0, 1}), Reply({0}), L"Emergency stop = OK\r\n"},
        // Requests this tool would never have built that way: nothing reads them.
        {BuildMessage(40, 246, Bytes{9}), BuildMessage(1, 0, Text("ITL")), L""},
        {BuildMessage(40, 137, Bytes{0xAA, 0, 0}), kAck, L""},
        {BuildMessage(40, 100), kAck, L""},
    };
    for (const ReadingCase& c : cases) {
        CWireReader reader(false);
        const WireReading r = reader.Read(c.request, c.reply, SplitCode(kStartCode));
        EXPECT_EQ(r.read, !c.reading.empty()) << int(c.request[3]);
        EXPECT_EQ(r.text, c.reading) << int(c.request[3]);
    }
}

TEST(WireReading, AnAcknowledgedSwitchGivesTheNewCodeANakDoesNot) {
    CWireReader reader(true);
    const Bytes request = BuildMessage(40, 137, Bytes{0x21, 0x43, 0x65});
    EXPECT_EQ(reader.Read(request, kAck, SplitCode(kStartCode)).newCode, 123456);
    EXPECT_FALSE(reader.Read(request, kNak, SplitCode(kStartCode)).newCode);
}

std::vector<std::wstring> Lines(CBusDecoder& decoder, const std::vector<WireEvent>& events) {
    std::vector<std::wstring> lines;
    for (const WireEvent& e : events) lines.push_back(MonitorLine(decoder.Decode(e)));
    return lines;
}

WireEvent Frame(long long ms, Bytes bytes) {
    return {WireEvent::Kind::Frame, std::chrono::milliseconds(ms), std::move(bytes)};
}

TEST(BusDecoder, OneLinePerFrameWithNameAndReading) {
    CBusDecoder decoder(MonitorSettings{});
    Bytes damaged = BuildMessage(1, 0, Text("Bill Validator"));
    damaged.back() ^= 1;
    const std::vector<std::wstring> lines = Lines(
        decoder, {
                     Frame(5, BuildMessage(40, 246)),
                     Frame(12, BuildMessage(1, 0, Text("ITL"))),
                     Frame(1200, BuildMessage(40, 245)),
                     Frame(1207, damaged),
                     {WireEvent::Kind::Skipped, std::chrono::milliseconds(1300), {0xAA, 0xBB}},
                     Frame(1500, BuildMessage(40, 254)),
                     Frame(1700, BuildMessage(40, 254)),
                     Frame(1702, kAck),
                     Frame(1800, kAck),
                 });
    const std::vector<std::wstring> expected = {
        L"       5 ms  req   | 28 00 BE F6 A0 | Request manufacturer id",
        L"      12 ms  reply | 01 03 7D 00 49 54 4C 63 | Acknowledgement"
        L" | Manufacturer = ITL; 'Innovative Technology Ltd'",
        L"    1200 ms  req   | 28 00 DD F5 90 | Request equipment category id",
        L"    1207 ms  reply | 01 0E 2D 00 42 69 6C 6C 20 56 61 6C 69 64 61 74 6F 72 31"
        L" | Acknowledgement | ! checksum failed",
        L"    1300 ms  skip  | AA BB | ! 2 bytes skipped",
        L"    1500 ms  req   | 28 00 B6 FE 21 | Simple poll",
        L"    1700 ms  req   | 28 00 B6 FE 21 | Simple poll",
        L"    1702 ms  reply | 01 00 30 00 37 | Acknowledgement | Poll = OK",
        L"    1800 ms  reply | 01 00 30 00 37 | Acknowledgement | ! no request before it",
    };
    EXPECT_EQ(lines, expected);
    const std::vector<std::wstring> summary = {
        L"Summary: 8 frames (4 requests, 4 replies)",
        L"  req 245 Request equipment category id: 1",
        L"  req 246 Request manufacturer id: 1",
        L"  req 254 Simple poll: 2",
        L"  reply   0 Acknowledgement: 3",
        L"Replies missing: 1",  // the first simple poll
        L"Replies without a request: 1",
        L"Checksum failures: 1",
        L"Bytes skipped: 2",
        L"Checksum: 16-bit CRC (from what was heard)",
    };
    EXPECT_EQ(decoder.Finish(), summary);
}

// While listening goes on, the summary counts what has been heard; only the end of listening
// counts a request still waiting as unanswered.
TEST(BusDecoder, SummarySoFarLeavesAWaitingRequestOpen) {
    CBusDecoder decoder(MonitorSettings{});
    Lines(decoder,
          {Frame(0, BuildMessage(40, 254)), Frame(2, kAck), Frame(5, BuildMessage(40, 246))});
    const std::vector<std::wstring> soFar = decoder.Summary();
    EXPECT_EQ(soFar.front(), L"Summary: 3 frames (2 requests, 1 replies)");
    EXPECT_NE(std::find(soFar.begin(), soFar.end(), L"Replies missing: 0"), soFar.end());
    EXPECT_EQ(decoder.Summary(), soFar);  // asking changes nothing

    Lines(decoder, {Frame(9, BuildMessage(1, 0, Text("ITL")))});
    const std::vector<std::wstring> answered = decoder.Summary();
    EXPECT_NE(std::find(answered.begin(), answered.end(), L"Replies missing: 0"), answered.end());
    Lines(decoder, {Frame(20, BuildMessage(40, 245))});
    const std::vector<std::wstring> end = decoder.Finish();
    EXPECT_NE(std::find(end.begin(), end.end(), L"Replies missing: 1"), end.end());
}

// The window colours a line's fields as "Debug Last" does: each span covers exactly the hex
// digits of its byte, or the header's name. Bytes that could not be read under the code keep
// only the destination and length colours (those two travel in plain); a skipped run none.
TEST(BusDecoder, ColouredLineMarksTheFieldsOfTheTextItShows) {
    MonitorSettings settings;
    settings.encrypt = true;
    CBusDecoder decoder(settings);
    struct Case {
        WireEvent event;
        std::vector<std::pair<std::wstring, Rgb>> coloured;  // in order along the line
    };
    const Case cases[] = {
        {Frame(5, Enciphered(BuildMessage(40, 246), kStartCode)),
         {{L"28", kDestinationColour},
          {L"00", kLengthColour},
          {L"BE", kCrcColour},
          {L"F6", kHeaderColour},
          {L"A0", kCrcColour},
          {L"Request manufacturer id", kHeaderColour}}},
        {Frame(12, Enciphered(BuildMessage(1, 0, Text("ITL")), kStartCode)),
         {{L"01", kDestinationColour},
          {L"03", kLengthColour},
          {L"7D", kCrcColour},
          {L"00", kHeaderColour},
          {L"63", kCrcColour},
          {L"Acknowledgement", kHeaderColour}}},
        {Frame(30, Enciphered(BuildMessage(40, 254), 123456)),
         {{L"28", kDestinationColour}, {L"00", kLengthColour}}},
        {{WireEvent::Kind::Skipped, std::chrono::milliseconds(40), {0x28, 0x00}}, {}},
    };
    for (const Case& c : cases) {
        const DecodedEvent read = decoder.Decode(c.event);
        const Dissection line = ColouredMonitorLine(read);
        EXPECT_EQ(line.text, MonitorLine(read));
        ExpectSameInUtf8(read);
        std::vector<std::pair<std::wstring, Rgb>> coloured;
        std::size_t previousEnd = 0;
        for (const ColouredSpan& span : line.spans) {
            ASSERT_LE(span.offset + span.length, line.text.size()) << line.text;
            EXPECT_GE(span.offset, previousEnd) << line.text;
            previousEnd = span.offset + span.length;
            coloured.emplace_back(line.text.substr(span.offset, span.length), span.colour);
        }
        EXPECT_EQ(coloured, c.coloured) << line.text;
    }
}

// The time and the direction lead every line in fixed widths: eight for the milliseconds
// (wider numbers push the rest along), five for the word.
TEST(BusDecoder, LineHeadKeepsItsWidths) {
    struct Case {
        long long us;
        WireDirection direction;
        const wchar_t* head;
    };
    const Case cases[] = {
        {0, WireDirection::Request, L"       0 ms  req   |"},
        {999, WireDirection::Reply, L"       0 ms  reply |"},
        {7000, WireDirection::Skipped, L"       7 ms  skip  |"},
        {12'345'678'000, WireDirection::Address, L"12345678 ms  addr  |"},
        {123'456'789'000, WireDirection::Request, L"123456789 ms  req   |"},
        {-2000, WireDirection::Reply, L"      -2 ms  reply |"},
    };
    for (const Case& c : cases) {
        DecodedEvent read;
        read.time = MonitorTime(c.us);
        read.direction = c.direction;
        read.bytes = {0x28, 0x00};
        EXPECT_EQ(MonitorLine(read), std::wstring(c.head) + L" 28 00");
        EXPECT_EQ(ColouredMonitorLine(read).text, MonitorLine(read));
        ExpectSameInUtf8(read);
    }
    DecodedEvent read;
    read.direction = WireDirection::Reply;
    read.bytes = {0x01, 0x00, 0x28, 0x00, 0xD7};
    read.name = L"Acknowledgement";
    read.reading = L"Caf\u00e9 \u20ac";
    read.marks = {L"! checksum failed", L"! \u00fcber"};
    ExpectSameInUtf8(read);
}

TEST(BusDecoder, ControlCharactersInAReadingStayOnTheLine) {
    CBusDecoder decoder(MonitorSettings{});
    const auto lines = Lines(decoder, {Frame(0, BuildMessage(40, 241)),
                                       Frame(1, BuildMessage(1, 0, Bytes{'v', '\n', 1, 0x9B}))});
    EXPECT_EQ(lines[1],
              L"       1 ms  reply | 01 04 0E 00 76 0A 01 9B 1D | Acknowledgement"
              L" | Software revision = v\\x0a\\x01\\x9b");
}

// The bus enciphered with 581736: the monitor follows a switch to 123456 once it is
// acknowledged, and marks what the code in use cannot read.
TEST(BusDecoder, FollowsAnAcknowledgedCodeSwitch) {
    MonitorSettings settings;
    settings.encrypt = true;
    CBusDecoder decoder(settings);
    const int oldCode = kStartCode;
    const int newCode = 123456;
    const Bytes nakSwitch = BuildMessage(40, 137, Bytes{0x99, 0x99, 0x99});
    const auto lines = Lines(
        decoder, {
                     Frame(0, Enciphered(BuildMessage(40, 254), oldCode)),
                     Frame(1, Enciphered(kAck, oldCode)),
                     Frame(2, Enciphered(nakSwitch, oldCode)),
                     Frame(3, Enciphered(kNak, oldCode)),
                     Frame(4, Enciphered(BuildMessage(40, 137, Bytes{0x21, 0x43, 0x65}), oldCode)),
                     Frame(5, Enciphered(kAck, oldCode)),
                     Frame(6, Enciphered(BuildMessage(40, 254), newCode)),
                     Frame(7, Enciphered(kAck, newCode)),
                     Frame(8, Enciphered(BuildMessage(40, 254), oldCode)),
                 });
    EXPECT_EQ(lines[1], L"       1 ms  reply | 01 00 30 00 37 | Acknowledgement | Poll = OK");
    EXPECT_NE(lines[3].find(L"Negative acknowledgement | Error : Nak message"), std::wstring::npos);
    EXPECT_EQ(lines[5],
              L"       5 ms  reply | 01 00 30 00 37 | Acknowledgement | Switch code = OK"
              L" | encryption code now 123456");
    EXPECT_EQ(lines[7], L"       7 ms  reply | 01 00 30 00 37 | Acknowledgement | Poll = OK");
    EXPECT_EQ(lines[8],
              L"       8 ms  req   | 28 00 C2 02 EE | ! cannot be read under code 123456");
    EXPECT_EQ(decoder.ActiveCode(), newCode);
}

// Framing and reading together on an enciphered stream with noise, a damaged reply and a code
// switch, cut into reads at random: the same lines whichever way the reads fall.
TEST(BusMonitor, EncipheredStreamReadsTheSameWhateverTheReads) {
    const int a = kStartCode;
    const int b = 654321;
    const Bytes switchTo = BuildMessage(40, 137, Bytes{0x56, 0x34, 0x12});  // 654321
    Bytes damaged = Enciphered(BuildMessage(1, 0, Text("ITL")), a);
    damaged[5] ^= 0x10;
    const std::vector<Bytes> pieces = {
        {0x42},
        Enciphered(BuildMessage(40, 246), a),
        damaged,
        Enciphered(BuildMessage(40, 246), a),
        Enciphered(BuildMessage(1, 0, Text("ITL")), a),
        {0x13, 0x37},
        Enciphered(switchTo, a),
        Enciphered(kAck, a),
        Enciphered(BuildMessage(40, 245), b),
        Enciphered(BuildMessage(1, 0, Text("Bill Validator")), b),
    };
    MonitorSettings settings;
    settings.encrypt = true;
    settings.baud = 9600;
    const MonitorTime ch = CharacterTime(settings.baud);

    auto run = [&](std::mt19937* rng) {
        std::vector<std::wstring> lines;
        CBusMonitor monitor(settings, [&](const WireEvent&, const DecodedEvent& read) {
            lines.push_back(MonitorLine(read));
        });
        MonitorTime t{0};
        for (const Bytes& piece : pieces) {
            t += ch * 20;  // a pause before every piece: the damaged reply is delimited
            std::size_t at = 0;
            while (at < piece.size()) {
                const std::size_t k =
                    rng ? std::min<std::size_t>(piece.size() - at, 1 + (*rng)() % 4) : piece.size();
                t += ch * static_cast<long long>(k);
                monitor.Feed(std::span(piece).subspan(at, k), t);
                at += k;
            }
        }
        for (const std::wstring& s : monitor.Finish()) lines.push_back(s);
        return lines;
    };
    const std::vector<std::wstring> whole = run(nullptr);
    ASSERT_EQ(whole.size(), 10u + 10u) << "frames, skipped runs and summary";
    EXPECT_NE(whole[0].find(L"skip  | 42 | ! 1 byte skipped"), std::wstring::npos);
    EXPECT_NE(whole[2].find(L"! cannot be read under code 581736"), std::wstring::npos);
    EXPECT_NE(whole[4].find(L"Manufacturer = ITL"), std::wstring::npos);
    EXPECT_NE(whole[7].find(L"encryption code now 654321"), std::wstring::npos);
    EXPECT_NE(whole[9].find(L"Category = Bill Validator"), std::wstring::npos);
    EXPECT_EQ(whole[15], L"Replies missing: 0");
    EXPECT_EQ(whole[17], L"Checksum failures: 1");
    EXPECT_EQ(whole[18], L"Bytes skipped: 3");
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) EXPECT_EQ(run(&rng), whole) << "round " << round;
}

}  // namespace
}  // namespace quorlin
