// Devices described in files (quorlin-sim --device): what a file sets, what it refuses and
// where, and such devices on a bus beside the default one, each with its own encryption.
#include "device_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

bool Read(const std::string& text, SSimDeviceProfile& profile, std::string& error) {
    std::istringstream in(text);
    return ReadDeviceProfile(in, "dev.txt", profile, error);
}

TEST(DeviceFile, EverySettingAndTheBillTable) {
    SSimDeviceProfile p;
    std::string error;
    ASSERT_TRUE(
        Read("# a comment\n"
             "address 41\n"
             "manufacturer JCM\n"
             "  category   Bill Validator  \n"
             "product-code UBA-14\n"
             "serial-number 16777215\n"
             "build-code UBA14-GB\r\n"
             "software-revision UBA14-2.31\n"
             "\n"
             "encryption off\n"
             "code 012345\n"
             "bill 1 GB 5\n"
             "bill 16 US 9999 Z\n",
             p, error))
        << error;
    EXPECT_EQ(p.address, 41u);
    EXPECT_EQ(p.manufacturer, "JCM");
    EXPECT_EQ(p.category, "Bill Validator");
    EXPECT_EQ(p.productCode, "UBA-14");
    EXPECT_EQ(p.serialNumber, 16777215u);
    EXPECT_EQ(p.buildCode, "UBA14-GB");
    EXPECT_EQ(p.softwareRevision, "UBA14-2.31");
    EXPECT_EQ(p.encrypt, false);
    EXPECT_EQ(p.code, 12345);
    std::array<std::string, kSimBillTypes> bills{};
    bills[0] = "GB0005A";
    bills[15] = "US9999Z";
    EXPECT_EQ(p.billIds, bills);

    // Nothing given: the default device.
    SSimDeviceProfile empty;
    ASSERT_TRUE(Read("# nothing\n", empty, error));
    EXPECT_EQ(empty.billIds, SSimDeviceProfile::DefaultBillIds());
    EXPECT_EQ(empty.address, kSimDefaultAddress);
    EXPECT_FALSE(empty.encrypt.has_value());
    EXPECT_FALSE(empty.serialNumber.has_value());
}

TEST(DeviceFile, RefusalsNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"address 1\n", "dev.txt:1: address: expected a whole number from 2 to 255"},
        {"\naddress 256\n", "dev.txt:2: address"},
        {"address\n", "dev.txt:1: address"},
        {"colour red\n", "dev.txt:1: unknown setting 'colour'"},
        {"manufacturer\n", "dev.txt:1: manufacturer: expected 1 to 64"},
        {"category \x01x\n", "dev.txt:1: category"},
        {"product-code 12345678901234567890123456789012345678901234567890123456789012345\n",
         "dev.txt:1: product-code"},
        {"serial-number 16777216\n", "dev.txt:1: serial-number"},
        {"serial-number -1\n", "dev.txt:1: serial-number"},
        {"encryption yes\n", "dev.txt:1: encryption: expected on or off"},
        {"code 12345\n", "dev.txt:1: code: expected exactly six decimal digits"},
        {"code 1234567\n", "dev.txt:1: code"},
        {"bill 0 GB 5\n", "dev.txt:1: bill: expected"},
        {"bill 17 GB 5\n", "dev.txt:1: bill"},
        {"bill 1 gb 5\n", "dev.txt:1: bill"},
        {"bill 1 GB 10000\n", "dev.txt:1: bill"},
        {"bill 1 GB 5 AB\n", "dev.txt:1: bill"},
        {"bill 1 GB 5 A extra\n", "dev.txt:1: bill"},
        {"bill 1 GB\n", "dev.txt:1: bill"},
        {"bill 1 GB 5\nbill 1 EU 5\n", "dev.txt:2: bill 1 is given twice"},
        {"address 41\naddress 42\n", "dev.txt:2: address is given twice"},
    };
    for (const auto& c : cases) {
        SSimDeviceProfile p;
        std::string error;
        EXPECT_FALSE(Read(c.text, p, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
    SSimDeviceProfile p;
    std::string error;
    EXPECT_FALSE(LoadDeviceProfile("/nonexistent/quorlin-device.txt", p, error));
    EXPECT_EQ(error.rfind("/nonexistent/quorlin-device.txt: ", 0), 0u) << error;
}

// The example in the source tree is a file the simulator takes.
TEST(DeviceFile, TheExampleLoads) {
    SSimDeviceProfile p;
    std::string error;
    ASSERT_TRUE(LoadDeviceProfile(QUORLIN_EXAMPLES_DIR "/validator-41.txt", p, error)) << error;
    EXPECT_EQ(p.address, 41u);
    EXPECT_EQ(p.encrypt, false);
}

// A device from a file beside the default one: it answers with its own identity and bill table,
// in clear while the default device enciphers with the bus's code.
TEST(DeviceFile, ADeviceFromAFileOnTheBus) {
    SSimDeviceProfile p;
    std::string error;
    ASSERT_TRUE(
        Read("address 41\nmanufacturer JCM\nserial-number 4711\nencryption off\n"
             "bill 2 GB 10\nbill 3 US 1 B\n",
             p, error));
    SSimConfig config{{40}, true, kStartCode};
    config.profiles.push_back(p);
    CSimBus bus(config);
    ASSERT_EQ(bus.DeviceCount(), 2u);
    EXPECT_TRUE(bus.Device(0).Encrypted());
    EXPECT_FALSE(bus.Device(1).Encrypted());

    EXPECT_EQ(Ask(bus, 246).data, Text("ITL"));
    // Asked in clear: the helper enciphers only when the bus's default says so.
    SSimConfig clear{{}, false, kStartCode};
    clear.profiles.push_back(p);
    CSimBus plainBus(clear);
    EXPECT_EQ(Ask(plainBus, 246, {}, 41).data, Text("JCM"));
    EXPECT_EQ(Ask(plainBus, 242, {}, 41).data, (Bytes{0x67, 0x12, 0x00}));  // 4711
    EXPECT_EQ(Ask(plainBus, 157, {2}, 41).data, Text("GB0010A"));
    EXPECT_EQ(Ask(plainBus, 157, {3}, 41).data, Text("US0001B"));
    EXPECT_EQ(Ask(plainBus, 157, {1}, 41).data, Bytes{});  // not in the file's table
    EXPECT_EQ(Ask(plainBus, 155, {'G', 'B'}, 41).data, (Bytes{0x02, 0x00}));
}

}  // namespace
}  // namespace quorlin::test
