// The hints after a session whose every transaction points to one of the usual faults, each
// naming the option that fixes it; none when the transactions disagree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/message.h"
#include "link_health.h"

namespace quorlin::test {
namespace {

struct SExchange {
    Bytes echo;
    Bytes reply;
};

TEST(LinkHints, EachUsualFaultNamesItsOption) {
    const Bytes request = BuildMessage(40, 254);
    const Bytes ack = BuildMessage(1, 0);
    Bytes spoiled = ack;  // another code: the deciphered checksum is wrong
    spoiled[2] ^= 0x5A;
    // The 8-bit checksum: destination, length, source, header, sum; all bytes sum to 0.
    const Bytes sum8 = {1, 0, 40, 0, static_cast<std::uint8_t>(256 - 41)};
    const struct {
        const char* fault;
        std::vector<SExchange> session;
        bool encrypt;
        bool echo;
        const char* hint;  // a part of the one hint given; nullptr: none
    } cases[] = {
        {"no device at the address",
         {{request, {}}, {request, {}}},
         true,
         true,
         "no device answered at address 40: the device is at another address"},
        {"an interface without echo", {{ack, {}}, {ack, {}}}, true, true, "give --echo off"},
        {"an interface with echo, --echo off", {{request, request}}, true, false, "give --echo on"},
        {"another code", {{request, spoiled}}, true, true, "--code NNNNNN"},
        {"an enciphering device, encryption off",
         {{request, spoiled}},
         false,
         true,
         "give --encrypt 1"},
        {"the 8-bit checksum", {{request, sum8}}, true, true, "speaks the 8-bit checksum"},
        {"nothing at all", {{{}, {}}}, true, true, "not even the echo"},
        {"a device that answers now and then",
         {{request, {}}, {request, ack}},
         true,
         true,
         nullptr},
        {"replies and echoes in good order", {{request, ack}}, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        CLinkHealth health;
        for (const SExchange& e : c.session) health.Transaction(e.echo, e.reply, request);
        const std::vector<std::string> hints = health.Hints(c.encrypt, "/dev/ttyUSB0", 40, c.echo);
        if (c.hint == nullptr) {
            EXPECT_TRUE(hints.empty()) << hints.front();
            continue;
        }
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_NE(hints[0].find(c.hint), std::string::npos) << hints[0];
    }
}

}  // namespace
}  // namespace quorlin::test
