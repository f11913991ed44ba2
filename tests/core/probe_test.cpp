// Reading what came back for one probe of the device finder, from the raw bytes alone.
#include "finder/probe.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

const CodeDigits kCode = SplitCode(kStartCode);

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Enciphered(Bytes message) {
    Encipher(kCode, std::span(message).subspan(2));
    return message;
}

TEST(Probe, RequestsInEachFraming) {
    EXPECT_EQ(ProbeRequest({40, kProbeSimplePoll}), (Bytes{40, 0, 182, 254, 33}));
    EXPECT_EQ(ProbeRequest({40, kProbeSimplePoll, EChecksum::Sum8}), (Bytes{40, 0, 1, 254, 217}));
    EXPECT_EQ(ProbeWire({40, kProbeSimplePoll, EChecksum::Crc16, true}, kCode),
              Enciphered({40, 0, 182, 254, 33}));
    EXPECT_EQ(ProbeRequest({0, kProbeAddressPoll})[0], 0);
}

TEST(Probe, ReadsEchoAndAnswer) {
    const SProbe poll{40, kProbeSimplePoll};
    const Bytes wire = ProbeWire(poll, kCode);
    const Bytes ack{1, 0, 48, 0, 55};
    const Bytes sum8Ack = BuildSum8Message(1, 40, 0);
    const struct {
        const char* what;
        SProbe probe;
        Bytes heard;
        EHeard result;
        bool echo;
        bool complete;
    } cases[] = {
        {"nothing", poll, {}, EHeard::Nothing, false, false},
        {"echo, no answer yet", poll, wire, EHeard::EchoOnly, true, false},
        {"part of the echo", poll, {40, 0}, EHeard::Noise, true, false},
        {"echo and acknowledge", poll, Join(wire, ack), EHeard::Answer, true, true},
        {"acknowledge alone", poll, ack, EHeard::Answer, false, true},
        {"the probe before's late echo, then the echo and acknowledge", poll,
         Join(Join(ProbeWire({41, kProbeSimplePoll}, kCode), wire), ack), EHeard::Answer, true,
         true},
        {"acknowledge on its way", poll, Join(wire, {1, 0, 48}), EHeard::Noise, true, false},
        {"damaged acknowledge", poll, {1, 0, 48, 0, 56}, EHeard::Unreadable, false, true},
        {"8-bit answer to a CRC-16 poll", poll, sum8Ack, EHeard::Unreadable, false, true},
        // Only a frame to the host answers the probe; one that is not begins no reply at all.
        {"a good frame to another address", poll, {2, 0, 48, 0, 55}, EHeard::Noise, false, false},
        {"noise, then an acknowledge", poll, Join({0x7E}, ack), EHeard::Noise, false, false},
        {"an 8-bit answer from another device",
         {40, kProbeSimplePoll, EChecksum::Sum8},
         BuildSum8Message(1, 41, 0),
         EHeard::Noise,
         false,
         true},
        {"8-bit answer",
         {40, kProbeSimplePoll, EChecksum::Sum8},
         sum8Ack,
         EHeard::Answer,
         false,
         true},
        {"enciphered acknowledge",
         {40, kProbeSimplePoll, EChecksum::Crc16, true},
         Enciphered(ack),
         EHeard::Answer,
         false,
         true},
        {"acknowledge under another code",
         {40, kProbeSimplePoll, EChecksum::Crc16, true},
         [] {
             Bytes m{1, 0, 48, 0, 55};
             Encipher(SplitCode(123456), std::span(m).subspan(2));
             return m;
         }(),
         EHeard::Unreadable,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SProbeResult r = ReadProbe(c.probe, ProbeWire(c.probe, kCode), c.heard, kCode);
        EXPECT_EQ(r.heard, c.result);
        EXPECT_EQ(r.echo, c.echo);
        EXPECT_EQ(r.complete, c.complete);
        if (r.heard == EHeard::Answer) {
            EXPECT_TRUE(HasValidChecksum(r.reply, c.probe.checksum));
        }
    }
}

// Address bytes come one by one until the window closes; the broadcast address is no device's
// (a device set to the host's usual 1 is one), and one answering twice is listed once.
TEST(Probe, ReadsTheAddressPoll) {
    const SProbe poll{0, kProbeAddressPoll};
    const Bytes wire = ProbeWire(poll, kCode);
    SProbeResult r = ReadProbe(poll, wire, Join(wire, {3, 40, 3, 0, 1}), kCode);
    EXPECT_EQ(r.heard, EHeard::Addresses);
    EXPECT_TRUE(r.echo);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.addresses, (std::vector<unsigned>{3, 40, 1}));
    r = ReadProbe(poll, wire, {2}, kCode);
    EXPECT_FALSE(r.echo);
    EXPECT_EQ(r.addresses, std::vector<unsigned>{2});
    EXPECT_EQ(ReadProbe(poll, wire, wire, kCode).heard, EHeard::EchoOnly);
}

TEST(Probe, ReplyDataIsShownSafely) {
    EXPECT_EQ(ReplyDataText(BuildMessage(1, 0, Bytes{'I', 'T', 'L'})), "ITL");
    EXPECT_EQ(ReplyDataText(BuildMessage(1, 0, Bytes{'A', 0x1b, 0xE9, '\n'})), "A???");
    EXPECT_EQ(ReplyDataText(Bytes{1, 9, 0}), "");
}

}  // namespace
}  // namespace quorlin
