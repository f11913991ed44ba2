// The port list over a machine laid out in a temporary folder: /dev with its nodes and by-id
// links, /sys with the tty class links into the device tree of USB adapters, and udev's database.
#include "link/port_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fake_machine.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;

using test::FakeAdapter;
using test::FakeMachine;

constexpr const char* kFtdiLink = "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
constexpr const char* kArduinoLink = "usb-Arduino__www.arduino.cc__Arduino_Uno_8573-if00";

class PortListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m.Uart("ttyS0", "4");
        m.Uart("ttyS1", "0");  // a node without a chip
        m.Uart("ttyS2", "4");
        m.Uart("ttyS10", "4");
        m.Node("ttyS3");  // no sysfs entry, and no terminal either: asked, and it does not answer
        m.Adapter({"ttyUSB0", "1-2", true, "0403", "6001", "FTDI", "FT232R USB UART", "188:0"});
        // An adapter that reports no strings: udev's database knows it.
        m.Adapter({"ttyUSB1", "1-3", true, "067b", "2303", "", "", "188:1"});
        m.UdevData("188:1",
                   "S:serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0\n"
                   "E:ID_VENDOR=Prolific_Technology_Inc.\n"
                   "E:ID_VENDOR_ENC=Prolific\\x20Technology\\x20Inc.\n"
                   "E:ID_MODEL=USB-Serial_Controller\n"
                   "E:ID_MODEL_FROM_DATABASE=PL2303 Serial Port / Mobile Phone Data Cable\n"
                   "G:systemd\n");
        m.Adapter({"ttyACM0", "1-4", false, "2341", "0043", "Arduino (www.arduino.cc)",
                   "Arduino Uno", "166:0"});
        m.Node("ttyUSB10");  // no sysfs at all
        for (const char* other : {"tty0", "ttyUSB", "ttyUSBx", "ttyS1a", "console", "ttyAMA0"}) {
            m.Node(other);
        }
        m.ById(kFtdiLink, "ttyUSB0");
        m.ById(kArduinoLink, "ttyACM0");
        m.ById("usb-Unplugged_Adapter-if00-port0", "ttyUSB9");  // leads nowhere
        m.Node("pts/7");
    }

    FakeMachine m;
};

TEST_F(PortListTest, ListsThePortsThatExistWithWhatIsKnownOfThem) {
    struct Row {
        std::string path, byId, vendor, model, usbId, description;
    };
    const std::string byId = m.roots.dev + "/serial/by-id/";
    const std::vector<Row> expected = {
        {m.Dev("ttyS0"), "", "", "", "", ""},
        {m.Dev("ttyS2"), "", "", "", "", ""},
        {m.Dev("ttyS10"), "", "", "", "", ""},
        {m.Dev("ttyUSB0"), byId + kFtdiLink, "FTDI", "FT232R USB UART", "0403:6001",
         "FTDI FT232R USB UART"},
        {m.Dev("ttyUSB1"), "", "Prolific Technology Inc.", "USB-Serial Controller", "067b:2303",
         "Prolific Technology Inc. USB-Serial Controller"},
        {m.Dev("ttyUSB10"), "", "", "", "", ""},
        {m.Dev("ttyACM0"), byId + kArduinoLink, "Arduino (www.arduino.cc)", "Arduino Uno",
         "2341:0043", "Arduino (www.arduino.cc) Arduino Uno"},
        // The extra paths: one new, one the list has already (by another name), one absent.
        {m.Dev("pts/7"), "", "", "", "", ""},
    };
    const auto ports = ListSerialPorts(
        {m.Dev("pts/7"), byId + kFtdiLink, m.Dev("pts/8"), m.Dev("pts/7")}, m.roots);
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const CPortInfo& got = ports[i];
        const Row& want = expected[i];
        SCOPED_TRACE(want.path);
        EXPECT_EQ(got.path, want.path);
        EXPECT_EQ(got.byId, want.byId);
        EXPECT_EQ(got.vendor, want.vendor);
        EXPECT_EQ(got.model, want.model);
        EXPECT_EQ(got.usbId, want.usbId);
        EXPECT_EQ(got.Description(), want.description);
        EXPECT_TRUE(got.accessible);
    }
}

TEST_F(PortListTest, SaysWhichPortsThisUserMayNotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may open any node";
    ASSERT_EQ(::chmod(m.Dev("ttyUSB0").c_str(), 0), 0);
    for (const CPortInfo& port : ListSerialPorts({}, m.roots)) {
        EXPECT_EQ(port.accessible, port.path != m.Dev("ttyUSB0")) << port.path;
    }
}

TEST_F(PortListTest, ByIdNamesLeadBothWays) {
    const std::string byId = m.roots.dev + "/serial/by-id/";
    const std::pair<std::string, std::optional<std::string>> lookups[] = {
        {kFtdiLink, m.Dev("ttyUSB0")},
        {byId + kFtdiLink, m.Dev("ttyUSB0")},
        {kArduinoLink, m.Dev("ttyACM0")},
        {"usb-Unplugged_Adapter-if00-port0", std::nullopt},  // its adapter is not there
        {"usb-Never_Seen-if00-port0", std::nullopt},
        {"../ttyUSB0", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, device] : lookups) {
        EXPECT_EQ(DeviceForById(name, m.roots), device) << name;
    }
    EXPECT_EQ(ByIdForDevice(m.Dev("ttyUSB0"), m.roots), byId + kFtdiLink);
    EXPECT_EQ(ByIdForDevice(byId + kFtdiLink, m.roots), byId + kFtdiLink);
    EXPECT_EQ(ByIdForDevice(m.Dev("ttyS0"), m.roots), "");
}

TEST_F(PortListTest, KnowsTheUsbAdapters) {
    const std::pair<std::string, bool> cases[] = {
        {"ttyUSB0", true}, {"ttyUSB1", true},   {"ttyACM0", true},
        {"ttyS0", false},  {"ttyUSB10", false}, {"pts/7", false},
    };
    for (const auto& [name, usb] : cases) EXPECT_EQ(IsUsbSerial(m.Dev(name), m.roots), usb) << name;
    EXPECT_EQ(DescribePort(m.Dev("ttyUSB0"), m.roots).model, "FT232R USB UART");
}

TEST(PortInfo, DescriptionSaysTheMakerOnce) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"FTDI", "FT232R USB UART", "FTDI FT232R USB UART"},
        {"FTDI", "FTDI USB Serial", "FTDI USB Serial"},
        {"", "USB Serial", "USB Serial"},
        {"Prolific", "", "Prolific"},
        {"", "", ""},
    };
    for (const auto& [vendor, model, text] : cases) {
        CPortInfo info;
        info.vendor = vendor;
        info.model = model;
        EXPECT_EQ(info.Description(), text);
    }
}

TEST(PortList, MachineWithoutSerialPortsGivesAnEmptyList) {
    CPortRoots nowhere{"/nonexistent/dev", "/nonexistent/sys", "/nonexistent/udev"};
    EXPECT_TRUE(ListSerialPorts({}, nowhere).empty());
    EXPECT_FALSE(DeviceForById("usb-x", nowhere));
}

}  // namespace
}  // namespace quorlin
