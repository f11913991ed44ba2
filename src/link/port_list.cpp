#include "link/port_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// The kernel's names for serial ports, in the order the list shows them.
constexpr std::array<const char*, 3> kPortPrefixes{"ttyS", "ttyUSB", "ttyACM"};

// How far above the tty's device the USB device may sit: usb-serial puts a port device and an
// interface between them, cdc-acm the interface only.
constexpr int kUsbSearchDepth = 4;

// udev's names for the same facts, most faithful first: the device's own strings (escaped),
// the same with blanks turned into underscores, then the USB id database's names.
constexpr std::array<const char*, 5> kUdevVendorKeys{
    "ID_VENDOR_ENC", "ID_USB_VENDOR_ENC", "ID_VENDOR", "ID_USB_VENDOR", "ID_VENDOR_FROM_DATABASE"};
constexpr std::array<const char*, 5> kUdevModelKeys{"ID_MODEL_ENC", "ID_USB_MODEL_ENC", "ID_MODEL",
                                                    "ID_USB_MODEL", "ID_MODEL_FROM_DATABASE"};

using ByIdMap = std::map<std::string, std::string>;  // device node -> its by-id link

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

// The first line of a small attribute file, without its line end; empty when unreadable.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// The number after `prefix` in a node name ("ttyUSB12" -> 12); nothing when the rest is not a
// plain number.
std::optional<unsigned> NodeNumber(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    unsigned number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(first, last, number);
    if (ec != std::errc{} || ptr != last || !std::isdigit(static_cast<unsigned char>(*first))) {
        return std::nullopt;
    }
    return number;
}

std::vector<std::string> NumberedNodes(const std::string& dir, const std::string& prefix) {
    std::vector<std::pair<unsigned, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const auto number = NodeNumber(name, prefix)) found.emplace_back(*number, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& entry : found) paths.push_back(dir + "/" + entry.second);
    return paths;
}

ByIdMap ByIdLinks(const CPortRoots& roots) {
    std::vector<fs::path> links;
    std::error_code ec;
    for (fs::directory_iterator it(roots.dev + "/serial/by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        links.push_back(it->path());
    }
    std::sort(links.begin(), links.end());
    ByIdMap map;
    for (const fs::path& link : links) {
        const std::string target = Canonical(link.string());
        if (!target.empty()) map.emplace(target, link.string());  // the first name wins
    }
    return map;
}

// The kernel's name of the tty a node stands for ("ttyUSB0"), from the node it leads to.
std::string KernelName(const std::string& devicePath) {
    const std::string node = Canonical(devicePath);
    return node.empty() ? std::string() : fs::path(node).filename().string();
}

fs::path TtyClassDir(const std::string& kernelName, const CPortRoots& roots) {
    return fs::path(roots.sys) / "class" / "tty" / kernelName;
}

// The USB device (the folder with idVendor, manufacturer, product) that a tty belongs to.
std::optional<fs::path> UsbDeviceDir(const std::string& kernelName, const CPortRoots& roots) {
    if (kernelName.empty()) return std::nullopt;
    const std::string sysRoot = Canonical(roots.sys);
    const std::string device = Canonical((TtyClassDir(kernelName, roots) / "device").string());
    if (sysRoot.empty() || device.empty()) return std::nullopt;
    fs::path dir = device;
    for (int level = 0; level <= kUsbSearchDepth; ++level) {
        std::error_code ec;
        if (fs::exists(dir / "idVendor", ec)) return dir;
        const fs::path parent = dir.parent_path();
        if (parent == dir || parent.string().size() <= sysRoot.size()) break;
        dir = parent;
    }
    return std::nullopt;
}

// udev writes "\x20" for a blank in its *_ENC values and "_" in the plain ones.
std::string UdevText(const std::string& key, const std::string& value) {
    std::string text;
    const bool encoded = key.size() > 4 && key.compare(key.size() - 4, 4, "_ENC") == 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned code = 0;
        if (encoded && value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
            std::from_chars(value.data() + i + 2, value.data() + i + 4, code, 16).ptr ==
                value.data() + i + 4) {
            text += static_cast<char>(code);
            i += 3;
        } else if (!encoded && key.find("FROM_DATABASE") == std::string::npos && value[i] == '_') {
            text += ' ';
        } else {
            text += value[i];
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The "E:KEY=VALUE" properties of a character device in udev's database.
std::map<std::string, std::string> UdevProperties(const std::string& kernelName,
                                                  const CPortRoots& roots) {
    std::map<std::string, std::string> properties;
    const std::string numbers = FirstLine(TtyClassDir(kernelName, roots) / "dev");  // "188:0"
    if (numbers.empty() || numbers.find('/') != std::string::npos) return properties;
    std::ifstream in(fs::path(roots.udev) / "data" / ("c" + numbers));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E:", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        properties.emplace(line.substr(2, eq - 2), line.substr(eq + 1));
    }
    return properties;
}

template <std::size_t N>
std::string FirstProperty(const std::map<std::string, std::string>& properties,
                          const std::array<const char*, N>& keys) {
    for (const char* key : keys) {
        const auto it = properties.find(key);
        if (it == properties.end()) continue;
        std::string text = UdevText(key, it->second);
        if (!text.empty()) return text;
    }
    return {};
}

void ReadAdapter(const std::string& kernelName, const CPortRoots& roots, CPortInfo& info) {
    if (const auto usb = UsbDeviceDir(kernelName, roots)) {
        info.vendor = FirstLine(*usb / "manufacturer");
        info.model = FirstLine(*usb / "product");
        const std::string vendorId = FirstLine(*usb / "idVendor");
        const std::string productId = FirstLine(*usb / "idProduct");
        if (!vendorId.empty() && !productId.empty()) info.usbId = vendorId + ":" + productId;
    }
    if (!info.vendor.empty() && !info.model.empty()) return;
    const auto properties = UdevProperties(kernelName, roots);
    if (info.vendor.empty()) info.vendor = FirstProperty(properties, kUdevVendorKeys);
    if (info.model.empty()) info.model = FirstProperty(properties, kUdevModelKeys);
    if (info.usbId.empty()) {
        const auto vendorId = properties.find("ID_VENDOR_ID");
        const auto modelId = properties.find("ID_MODEL_ID");
        if (vendorId != properties.end() && modelId != properties.end()) {
            info.usbId = vendorId->second + ":" + modelId->second;
        }
    }
}

// The kernel makes a ttyS node for every UART it might have; only those whose type is known
// have a chip behind them (PORT_UNKNOWN is 0). sysfs tells without opening the port; without
// it, the port is asked, and one that cannot be asked for lack of permission is kept, so that
// the list can say that it is not accessible.
bool UartPresent(const std::string& path, const CPortRoots& roots) {
    const std::string type = FirstLine(TtyClassDir(KernelName(path), roots) / "type");
    if (!type.empty()) return type != "0";
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM || errno == EBUSY;
    serial_struct serial{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

CPortInfo Describe(const std::string& path, const ByIdMap& byId, const CPortRoots& roots) {
    CPortInfo info;
    info.path = path;
    const std::string node = Canonical(path);
    if (const auto it = byId.find(node); it != byId.end()) info.byId = it->second;
    ReadAdapter(KernelName(path), roots, info);
    info.accessible = ::access(path.c_str(), R_OK | W_OK) == 0;
    return info;
}

}  // namespace

std::string CPortInfo::Description() const {
    if (vendor.empty() || model.empty()) return vendor + model;
    // Some adapters repeat their maker in the model ("FTDI FT232R"); say it once.
    if (model.rfind(vendor, 0) == 0) return model;
    return vendor + " " + model;
}

std::vector<CPortInfo> ListSerialPorts(const std::vector<std::string>& extraPaths,
                                       const CPortRoots& roots) {
    const ByIdMap byId = ByIdLinks(roots);
    std::vector<CPortInfo> ports;
    std::vector<std::string> seen;
    const auto add = [&](const std::string& path) {
        const std::string node = Canonical(path);
        if (node.empty() || std::find(seen.begin(), seen.end(), node) != seen.end()) return;
        seen.push_back(node);
        ports.push_back(Describe(path, byId, roots));
    };
    for (const char* prefix : kPortPrefixes) {
        for (const std::string& path : NumberedNodes(roots.dev, prefix)) {
            if (std::string(prefix) == "ttyS" && !UartPresent(path, roots)) continue;
            add(path);
        }
    }
    for (const std::string& path : extraPaths) add(path);
    return ports;
}

CPortInfo DescribePort(const std::string& path, const CPortRoots& roots) {
    return Describe(path, ByIdLinks(roots), roots);
}

std::optional<std::string> DeviceForById(const std::string& byIdName, const CPortRoots& roots) {
    std::string link = byIdName;
    if (link.empty()) return std::nullopt;
    if (link.front() != '/') {
        if (link == "." || link == ".." || link.find('/') != std::string::npos) return std::nullopt;
        link = roots.dev + "/serial/by-id/" + link;
    }
    const std::string node = Canonical(link);
    if (node.empty()) return std::nullopt;
    return node;
}

std::string ByIdForDevice(const std::string& devicePath, const CPortRoots& roots) {
    const ByIdMap byId = ByIdLinks(roots);
    const auto it = byId.find(Canonical(devicePath));
    return it != byId.end() ? it->second : std::string();
}

bool IsUsbSerial(const std::string& devicePath, const CPortRoots& roots) {
    return UsbDeviceDir(KernelName(devicePath), roots).has_value();
}

}  // namespace quorlin
