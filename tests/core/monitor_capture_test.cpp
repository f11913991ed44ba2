#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "monitor/bus_monitor.h"
#include "monitor/capture.h"

namespace quorlin {
namespace {

Bytes Enciphered(Bytes frame, int code) {
    Encipher(SplitCode(code), std::span(frame).subspan(2));
    return frame;
}

// Listens to a stream as the live monitor does, keeping its lines and its capture.
struct LiveRun {
    std::vector<std::wstring> lines;
    std::string capture;
};

LiveRun Listen(const MonitorSettings& settings, const std::vector<Bytes>& pieces) {
    LiveRun run;
    run.capture = CaptureHeader(settings);
    CBusMonitor monitor(settings, [&](const WireEvent& heard, const DecodedEvent& read) {
        run.capture += CaptureLine(heard);
        run.lines.push_back(MonitorLine(read));
    });
    MonitorTime t{0};
    for (const Bytes& piece : pieces) {
        t += std::chrono::microseconds(52345);  // a pause, at odd times: the ms must survive
        monitor.Feed(piece, t);
    }
    for (const std::wstring& s : monitor.Finish()) run.lines.push_back(s);
    return run;
}

std::vector<std::wstring> Replay(const std::string& capture, const ReplayOverrides& overrides,
                                 std::string* error = nullptr) {
    std::istringstream in(capture);
    std::vector<std::wstring> lines;
    const ReplayOutcome outcome = ReplayCapture(
        in, overrides,
        [&](const WireEvent&, const DecodedEvent& read) { lines.push_back(MonitorLine(read)); });
    if (error) *error = outcome.error;
    for (const std::wstring& s : outcome.summary) lines.push_back(s);
    return lines;
}

TEST(MonitorCapture, ReplayPrintsWhatTheLiveMonitorPrinted) {
    for (const bool encrypt : {false, true}) {
        MonitorSettings settings;
        settings.encrypt = encrypt;
        settings.code = 102030;
        auto wire = [&](Bytes frame) { return encrypt ? Enciphered(frame, 102030) : frame; };
        Bytes damaged = wire(BuildMessage(1, 0, Bytes{'I', 'T', 'L'}));
        damaged[4] ^= 0x40;
        const LiveRun live =
            Listen(settings,
                   {wire(BuildMessage(40, 246)), damaged, Bytes{0xEE},
                    wire(BuildMessage(40, 137, Bytes{0x21, 0x43, 0x65})), wire(BuildMessage(1, 0)),
                    encrypt ? Enciphered(BuildMessage(40, 245), 123456) : BuildMessage(40, 245),
                    encrypt ? Enciphered(BuildMessage(1, 0, Bytes{'B', 'V'}), 123456)
                            : BuildMessage(1, 0, Bytes{'B', 'V'})});
        EXPECT_EQ(live.capture.find("# encryption code 102030\n") != std::string::npos, encrypt);
        EXPECT_NE(live.capture.find("\n360 reply 01 02"), std::string::npos) << live.capture;
        std::string error;
        EXPECT_EQ(Replay(live.capture, {}, &error), live.lines) << live.capture;
        EXPECT_EQ(error, "");
        EXPECT_NE(std::find(live.lines.begin(), live.lines.end(), L"Bytes skipped: 1"),
                  live.lines.end());
    }
}

TEST(MonitorCapture, OverridesOnTheReplayWin) {
    MonitorSettings settings;
    settings.encrypt = true;
    const LiveRun live = Listen(settings, {Enciphered(BuildMessage(40, 254), 111111)});
    EXPECT_NE(live.lines[0].find(L"cannot be read under code 581736"), std::wstring::npos);
    const auto lines = Replay(live.capture, {std::nullopt, 111111, std::nullopt});
    EXPECT_NE(lines[0].find(L"| Simple poll"), std::wstring::npos) << lines[0];
}

TEST(MonitorCapture, RefusesWhatIsNotACaptureWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"5 req 28 00 B6 FE 21\nx req 28\n", "line 2: a line starts with its time in milliseconds"},
        {"5 req\n", "line 1: a line needs a time, a direction and at least one byte"},
        {"5 sent 28 00 B6 FE 21\n",
         "line 1: the direction is req, reply, skip or addr, not 'sent'"},
        {"5 req 28 00 B6 FE 2\n", "line 1: bytes are two hexadecimal digits each, not '2'"},
        {"5 req 28 01 B6 FE 21\n",
         "line 1: a frame is as long as its length byte says (that byte + 5)"},
        {"5 reply 28 00 B6 FE 21\n",
         "line 1: a frame to address 1 is a reply, any other a request"},
        {"# encryption code 12345\n", "line 1: the encryption code must be six digits"},
        {"5 req 28 00 B6 FE 21\n# encryption code 123456\n",
         "line 2: the encryption code belongs before the first frame"},
        {"-5 req 28 00 B6 FE 21\n", "line 1: a line starts with its time in milliseconds"},
    };
    for (const Case& c : cases) {
        std::string error;
        Replay(c.text, {}, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    const auto lines = Replay("# a comment\n\n12 skip 01 02 03\r\n", {}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(lines.front(), L"      12 ms  skip  | 01 02 03 | ! 3 bytes skipped");
}

TEST(MonitorCapture, PcapHasTheUserLinkTypeAndOneRecordPerEventLedByItsDirection) {
    std::ostringstream out;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    CPcapWriter pcap(out, start);
    const Bytes poll = BuildMessage(40, 254);
    pcap.Write(std::chrono::microseconds(2500001), kPcapRequest, poll);
    const std::string file = out.str();
    auto little = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at])) |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at + 3])) << 24;
    };
    ASSERT_EQ(file.size(), 24u + 16u + 1u + poll.size());
    EXPECT_EQ(little(0), 0xA1B2C3D4u);
    EXPECT_EQ(little(20), 147u);
    EXPECT_EQ(little(24), 1700000002u);
    EXPECT_EQ(little(28), 500001u);
    EXPECT_EQ(little(32), poll.size() + 1);
    EXPECT_EQ(little(36), poll.size() + 1);
    EXPECT_EQ(file[40], static_cast<char>(kPcapRequest));
    EXPECT_EQ(Bytes(file.begin() + 41, file.end()), poll);
}

// The pseudo-header byte says which way each record went and whether the bytes could be read
// under the code; address answers and skipped bytes are records of their own.
TEST(MonitorCapture, PcapPseudoHeaderTellsDirectionAndCipher) {
    MonitorSettings plain;
    MonitorSettings enciphered;
    enciphered.encrypt = true;
    Bytes wirePoll = BuildMessage(40, 254);
    Encipher(SplitCode(kStartCode), std::span(wirePoll).subspan(2));
    struct Case {
        const MonitorSettings* settings;
        WireEvent event;
        std::uint8_t header;
    };
    const Case cases[] = {
        {&plain, {WireEvent::Kind::Frame, {}, BuildMessage(40, 254)}, kPcapRequest},
        {&plain, {WireEvent::Kind::Frame, {}, BuildMessage(1, 0)}, kPcapReply},
        {&plain, {WireEvent::Kind::AddressAnswer, {}, {40}}, kPcapAddressAnswer},
        {&plain, {WireEvent::Kind::Skipped, {}, {1, 2}}, kPcapSkipped},
        {&enciphered, {WireEvent::Kind::Frame, {}, wirePoll}, kPcapRequest | kPcapDeciphered},
        {&enciphered,
         {WireEvent::Kind::Frame, {}, BuildMessage(40, 254)},
         kPcapRequest | kPcapEnciphered},
    };
    for (const Case& c : cases) {
        CBusDecoder decoder(*c.settings);
        EXPECT_EQ(PcapPseudoHeaderOf(decoder.Decode(c.event), c.settings->encrypt), c.header)
            << CaptureLine(c.event);
    }
}

}  // namespace
}  // namespace quorlin
