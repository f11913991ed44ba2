// A machine laid out in a temporary folder for the port list (link/port_list.h): /dev with its
// nodes and by-id links, /sys with the tty class links into the device tree of USB adapters, and
// udev's database. Removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "link/port_list.h"

namespace quorlin::test {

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
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-ports-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = std::filesystem::canonical(pattern).string();
        roots.dev = root_ + "/dev";
        roots.sys = root_ + "/sys";
        roots.udev = root_ + "/run/udev";
        std::filesystem::create_directories(roots.dev + "/serial/by-id");
        std::filesystem::create_directories(roots.sys + "/class/tty");
        std::filesystem::create_directories(roots.udev + "/data");
    }
    ~FakeMachine() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

    std::string Dev(const std::string& name) const { return roots.dev + "/" + name; }

    void Node(const std::string& name) { Write(Dev(name), ""); }

    // A legacy UART with its sysfs "type" (0: no chip behind the node).
    void Uart(const std::string& name, const std::string& type) {
        Node(name);
        const std::string device = roots.sys + "/devices/platform/serial8250/tty/" + name;
        Write(device + "/type", type + "\n");
        std::filesystem::create_directory_symlink(device, roots.sys + "/class/tty/" + name);
    }

    void Adapter(const FakeAdapter& a) {
        Node(a.tty);
        const std::string usb = roots.sys + "/devices/pci0000:00/0000:00:14.0/usb1/" + a.usbDevice;
        const std::string interface = usb + "/" + a.usbDevice + ":1.0";
        const std::string device = a.portDevice ? interface + "/" + a.tty : interface;
        const std::string classDir = (a.portDevice ? device : interface) + "/tty/" + a.tty;
        std::filesystem::create_directories(classDir);
        const std::map<std::string, std::string> files = {{"idVendor", a.vendorId},
                                                          {"idProduct", a.productId},
                                                          {"manufacturer", a.manufacturer},
                                                          {"product", a.product}};
        for (const auto& [file, text] : files) {
            if (!text.empty()) Write(usb + "/" + file, text + "\n");
        }
        if (!a.devNumbers.empty()) Write(classDir + "/dev", a.devNumbers + "\n");
        std::filesystem::create_directory_symlink(classDir, roots.sys + "/class/tty/" + a.tty);
        // As sysfs does it: a relative link from the class folder to the device.
        std::filesystem::create_directory_symlink(std::filesystem::relative(device, classDir),
                                                  classDir + "/device");
    }

    void ById(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink("../../" + target, roots.dev + "/serial/by-id/" + name);
    }

    void UdevData(const std::string& numbers, const std::string& text) {
        Write(roots.udev + "/data/c" + numbers, text);
    }

    CPortRoots roots;

  private:
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string root_;
};

}  // namespace quorlin::test
