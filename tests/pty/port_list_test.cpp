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

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// A USB adapter, as sysfs shows one: the USB device (vendor and product ids, the strings it
// reports), an interface below it, and, for usb-serial drivers, a port device below that.
struct FakeAdapter {
    std::string tty;        // "ttyUSB0"
    std::string usbDevice;  // "1-2"
    bool portDevice;        // usb-serial (ttyUSB) has one; cdc-acm (ttyACM) does not
    std::string vendorId, productId, manufacturer, product;  // empty: the file is missing
    std::string devNumbers;                                  // "188:0"
};

class FakeMachine {
  public:
    FakeMachine() {
        std::string pattern = (fs::temp_directory_path() / "quorlin-ports-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = fs::canonical(pattern).string();
        roots.dev = root_ + "/dev";
        roots.sys = root_ + "/sys";
        roots.udev = root_ + "/run/udev";
        fs::create_directories(roots.dev + "/serial/by-id");
        fs::create_directories(roots.sys + "/class/tty");
        fs::create_directories(roots.udev + "/data");
    }
    ~FakeMachine() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    std::string Dev(const std::string& name) const { return roots.dev + "/" + name; }

    void Node(const std::string& name) { Write(Dev(name), ""); }

    // A legacy UART with its sysfs "type" (0: no chip behind the node).
    void Uart(const std::string& name, const std::string& type) {
        Node(name);
        const std::string device = roots.sys + "/devices/platform/serial8250/tty/" + name;
        Write(device + "/type", type + "\n");
        fs::create_directory_symlink(device, roots.sys + "/class/tty/" + name);
    }

    void Adapter(const FakeAdapter& a) {
        Node(a.tty);
        const std::string usb = roots.sys + "/devices/pci0000:00/0000:00:14.0/usb1/" + a.usbDevice;
        const std::string interface = usb + "/" + a.usbDevice + ":1.0";
        const std::string device = a.portDevice ? interface + "/" + a.tty : interface;
        const std::string classDir = (a.portDevice ? device : interface) + "/tty/" + a.tty;
        fs::create_directories(classDir);
        const std::map<std::string, std::string> files = {{"idVendor", a.vendorId},
                                                          {"idProduct", a.productId},
                                                          {"manufacturer", a.manufacturer},
                                                          {"product", a.product}};
        for (const auto& [file, text] : files) {
            if (!text.empty()) Write(usb + "/" + file, text + "\n");
        }
        if (!a.devNumbers.empty()) Write(classDir + "/dev", a.devNumbers + "\n");
        fs::create_directory_symlink(classDir, roots.sys + "/class/tty/" + a.tty);
        // As sysfs does it: a relative link from the class folder to the device.
        fs::create_directory_symlink(fs::relative(device, classDir), classDir + "/device");
    }

    void ById(const std::string& name, const std::string& target) {
        fs::create_symlink("../../" + target, roots.dev + "/serial/by-id/" + name);
    }

    void UdevData(const std::string& numbers, const std::string& text) {
        Write(roots.udev + "/data/c" + numbers, text);
    }

    CPortRoots roots;

  private:
    static void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string root_;
};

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
