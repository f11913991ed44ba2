// Who a simulated device is: its address, the identity it reports, its bill table and its
// encryption. The defaults are the validator and recycler every quorlin-sim starts with; a
// device file (device_file.h) sets any of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorlin {

inline constexpr unsigned kSimDefaultAddress = 40;
inline constexpr int kSimBillTypes = 16;

// Identifiers of bill types 1 to 16: country code, four value digits, issue letter. An empty
// identifier is an unused bill type.
inline constexpr std::array<const char*, kSimBillTypes> kSimBillIds = {
    "EU0005A", "EU0010A", "EU0020A", "EU0050A", "EU0100A", "EU0200A", "EU0500A", "EU0005B",
    "EU0010B", "EU0020B", "EU0050B", "EU0100B", "GB0005A", "GB0010A", "",        ""};

struct SSimDeviceProfile {
    unsigned address = kSimDefaultAddress;
    std::string manufacturer = "ITL";
    std::string category = "Bill Validator";
    std::string productCode = "QV-16R";
    std::string buildCode = "QV16-STD";
    std::string softwareRevision = "QV16-2.04";
    std::optional<std::uint32_t> serialNumber;  // none: the bus numbers its devices
    std::array<std::string, kSimBillTypes> billIds = DefaultBillIds();
    std::optional<bool> encrypt;  // none: the bus's setting
    std::optional<int> code;      // none: the bus's code

    static std::array<std::string, kSimBillTypes> DefaultBillIds() {
        std::array<std::string, kSimBillTypes> ids;
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kSimBillIds[i];
        return ids;
    }
};

}  // namespace quorlin
