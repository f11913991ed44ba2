#include "device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

constexpr std::uint8_t kAck = 0;
constexpr std::uint8_t kNak = 5;

struct SCase {
    std::uint8_t header;
    Bytes data;
    std::uint8_t replyHeader;
    Bytes replyData;
};

// What a freshly powered-up device answers; the same with the encryption layer on and off.
const SCase kFreshDeviceCases[] = {
    {254, {}, kAck, {}},
    {1, {}, kAck, {}},
    {4, {}, kAck, {1, 4, 6}},
    {245, {}, kAck, Text("Bill Validator")},
    {244, {}, kAck, Text("QV-16R")},
    {242, {}, kAck, {0x4E, 0x61, 0xBC}},  // 12345678
    {241, {}, kAck, Text("QV16-2.04")},
    {246, {}, kAck, Text("ITL")},
    {247, {}, kAck, {16, 1}},
    {249, {}, kAck, {2, 10}},
    {192, {}, kAck, Text("QV16-STD")},
    {213, {}, kAck, {0x03}},
    {216, {}, kAck, {2, 4, 16, 4, 16}},
    {232, {}, kAck, {0}},
    {141, {}, kAck, {1}},
    {145, {}, kAck, Text("CR0317")},
    {145, {'G', 'B'}, kAck, Text("GB0211")},
    {145, {'X', 'X'}, kNak, {}},
    {152, {}, kAck, {3}},
    {155, {'E', 'U'}, kAck, {0xFF, 0x0F}},
    {155, {'G', 'B'}, kAck, {0x00, 0x30}},
    {155, {'U', 'S'}, kAck, {0x00, 0x00}},
    {156, {'E', 'U'}, kAck, {100, 0, 2}},
    {156, {'U', 'S'}, kAck, {0, 0, 0}},
    {157, {1}, kAck, Text("EU0005A")},
    {157, {7}, kAck, Text("EU0500A")},
    {157, {14}, kAck, Text("GB0010A")},
    {157, {15}, kAck, {}},
    {157, {0}, kNak, {}},
    {157, {17}, kNak, {}},
    {159, {}, kAck, Bytes(11, 0)},
    {227, {}, kAck, {1}},
    {230, {}, kAck, {0xFF, 0x3F}},
    {154, {1}, kAck, {254}},
    {129, {}, kAck, {}},
    {136, {}, kAck, {}},
    {24, {3}, kAck, {1, 1}},
    {26, {0}, kAck, {0, 2, 0, 0, 0, 0, 0, 0, 0}},  // IN 20, OUT 0, STR 0
    {23, {}, kAck, {0x5A, 0x3C, 0x96, 0x0F, 0xC3, 0x69, 0xA5, 0x1E}},
    {29, {0}, kAck, {0, 0, 0, 0, 0, 0, 0}},
    {99, {}, kNak, {}},       // unknown header
    {254, {1}, kNak, {}},     // known header, wrong data length
    {231, {0xFF}, kNak, {}},  // one mask byte short
    {28, {0, 1, 2}, kNak, {}},
};

class DeviceAnswers : public ::testing::TestWithParam<bool> {};

TEST_P(DeviceAnswers, RepresentativeRequestsOfAFreshDevice) {
    for (const SCase& c : kFreshDeviceCases) {
        CSimBus bus(SSimConfig{{40}, GetParam(), kStartCode});
        const SReply r = Ask(bus, c.header, c.data);
        EXPECT_EQ(r.header, c.replyHeader) << "header " << int(c.header);
        EXPECT_EQ(r.data, c.replyData) << "header " << int(c.header);
    }
}

TEST_P(DeviceAnswers, SetCommandsAreReadBack) {
    CSimBus bus(SSimConfig{{40}, GetParam(), kStartCode});
    EXPECT_EQ(Ask(bus, 231, {0x05, 0x80}).header, kAck);
    EXPECT_EQ(Ask(bus, 230).data, (Bytes{0x05, 0x80}));
    EXPECT_EQ(Ask(bus, 228, {0}).header, kAck);
    EXPECT_EQ(Ask(bus, 227).data, Bytes{0});
    EXPECT_EQ(Ask(bus, 153, {1}).header, kAck);
    EXPECT_EQ(Ask(bus, 152).data, Bytes{1});
    EXPECT_EQ(Ask(bus, 25, {0, 0}).header, kAck);
    EXPECT_EQ(Ask(bus, 24, {0}).data, (Bytes{0, 1}));

    // Reset brings back the power-up settings.
    EXPECT_EQ(Ask(bus, 1).header, kAck);
    EXPECT_EQ(Ask(bus, 230).data, (Bytes{0xFF, 0x3F}));
    EXPECT_EQ(Ask(bus, 227).data, Bytes{1});
    EXPECT_EQ(Ask(bus, 152).data, Bytes{3});
}

INSTANTIATE_TEST_SUITE_P(EncryptionOffAndOn, DeviceAnswers, ::testing::Bool());

TEST(Device, KnowsEveryHeaderTheToolSends) {
    for (const EHeader header : kRequestHeaders)
        EXPECT_TRUE(CSimDevice::Knows(header)) << int{HeaderByte(header)};
}

TEST(Device, ManufacturerCodeIsOnThePublicList) {
    std::ifstream in(QUORLIN_DATA_DIR "/cctalk-manufacturers.tsv");
    ASSERT_TRUE(in);
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    const Bytes code = Ask(bus, 246).data;
    std::string line;
    bool listed = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            listed |= line.substr(0, line.find('\t')) == std::string(code.begin(), code.end());
    }
    EXPECT_TRUE(listed);
}

TEST(Device, EveryBillIdIsEmptyOrCountryValueIssue) {
    for (const char* id : kSimBillIds) {
        const std::string s(id);
        if (s.empty()) continue;
        ASSERT_EQ(s.size(), 7u) << s;
        EXPECT_TRUE(std::isupper(s[0]) && std::isupper(s[1]) && std::isupper(s[6])) << s;
        EXPECT_EQ(s.substr(2, 4).find_first_not_of("0123456789"), std::string::npos) << s;
    }
}

TEST(Device, RequestWithBadChecksum) {
    // In clear a damaged request is line noise: no answer.
    CSimBus plainBus(SSimConfig{{40}, false, kStartCode});
    Bytes request = BuildMessage(40, 254);
    request.back() ^= 0x01;
    SExchange x = Transact(plainBus, request);
    EXPECT_TRUE(x.echoed);
    EXPECT_TRUE(x.replies.empty());
    EXPECT_TRUE(x.raw.empty());

    // Enciphered, the device sees its address in clear and refuses what it cannot read, so a
    // host with another code hears a reply that fails its checksum.
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    x = Transact(bus, request);
    ASSERT_EQ(x.replies.size(), 1u);
    EXPECT_EQ(x.replies[0], BuildMessage(1, 5));
}

TEST(Device, RequestsToOtherAddressesAreOnlyEchoed) {
    CSimBus bus(SSimConfig{{40}, true, kStartCode});
    const SExchange x = Transact(bus, BuildMessage(41, 254));
    EXPECT_TRUE(x.echoed);
    EXPECT_TRUE(x.replies.empty());
}

TEST(Device, RequestSplitOverWritesIsAnsweredWhenComplete) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    const Bytes poll = BuildMessage(40, 254);
    const auto first = bus.Write(std::span(poll).first(2));
    ASSERT_EQ(first.size(), 1u);  // the echo only
    EXPECT_TRUE(bus.HasPartialFrame());
    const auto second = bus.Write(std::span(poll).subspan(2));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].bytes, (Bytes{1, 0, 48, 0, 55}));
}

TEST(Device, DroppedPartialFrameDoesNotSwallowTheNextRequest) {
    CSimBus bus(SSimConfig{{40}, false, kStartCode});
    const Bytes stray{40, 9, 1};
    bus.Write(stray);
    bus.DropPartialFrame();
    EXPECT_FALSE(bus.HasPartialFrame());
    EXPECT_EQ(Ask(bus, 254).header, kAck);
}

}  // namespace
}  // namespace quorlin::test
