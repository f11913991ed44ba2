// The serial ports this machine has: the legacy UARTs that have a chip behind them, USB-serial
// adapters (ttyUSB*) and USB modems (ttyACM*), each with its stable /dev/serial/by-id name and
// the adapter's vendor and model as the system knows them (sysfs, or the udev database). Read
// from the file system only; no port is opened unless the system cannot say otherwise whether a
// legacy UART is there. The roots are parameters, so that a test lays out a machine of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct CPortRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string udev = "/run/udev";
};

struct CPortInfo {
    std::string path;         // the device node, as /dev/ttyUSB0 (or an extra path as given)
    std::string byId;         // its /dev/serial/by-id/... link, empty when it has none
    std::string vendor;       // the adapter's maker, as "FTDI"; empty when unknown
    std::string model;        // the adapter's model, as "FT232R USB UART"; empty when unknown
    std::string usbId;        // "0403:6001" for a USB adapter, else empty
    bool accessible = false;  // this user may read and write the node

    // "FTDI FT232R USB UART" (or the part that is known), empty when nothing is.
    std::string Description() const;
};

// Every serial port present: /dev/ttyS* with a UART, then /dev/ttyUSB* and /dev/ttyACM*, each
// group in number order; then each of `extraPaths` (the simulator's pseudo-terminal, say) that
// exists and is not in the list already.
std::vector<CPortInfo> ListSerialPorts(const std::vector<std::string>& extraPaths = {},
                                       const CPortRoots& roots = {});

// What is known of one device node (any path that leads to one: a by-id link resolves first).
CPortInfo DescribePort(const std::string& path, const CPortRoots& roots = {});

// The device node a /dev/serial/by-id name leads to now; the name may be given whole or as the
// link's file name alone. Nothing when there is no such link or it leads nowhere (the adapter
// is unplugged).
std::optional<std::string> DeviceForById(const std::string& byIdName, const CPortRoots& roots = {});

// The /dev/serial/by-id link that leads to `devicePath`, empty when none does.
std::string ByIdForDevice(const std::string& devicePath, const CPortRoots& roots = {});

// True when the node is the port of a USB device (an adapter or a modem).
bool IsUsbSerial(const std::string& devicePath, const CPortRoots& roots = {});

}  // namespace quorlin
