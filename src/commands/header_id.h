// ccTalk header numbers by name, and the names the packet dissector shows for them.
//
// The enum holds the headers this tool sends or reads: the standard bill validator headers it
// uses, the three reply headers, and the recycler's own headers 22 to 31. The name table holds
// every standard header (used or not), so that any message can be named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

namespace quorlin {

// Every request header this tool sends or reads, in header order, once: the enum below and
// kRequestHeaders (what the simulated device has to answer) are both made from it. The
// standard's headers keep its names; the recycler's own (22 to 31) lie outside its numbering.
#define QUORLIN_REQUEST_HEADERS(X)           \
    X(ResetDevice, 1)                        \
    X(RequestCommsRevision, 4)               \
    X(RecyclerPumpRng, 22)                   \
    X(RecyclerRequestCipherKey, 23)          \
    X(RecyclerRequestVariableSet, 24)        \
    X(RecyclerModifyVariableSet, 25)         \
    X(RecyclerRequestTotalCount, 26)         \
    X(RecyclerEnable, 27)                    \
    X(RecyclerDispense, 28)                  \
    X(RecyclerRequestStatus, 29)             \
    X(RecyclerEmergencyStop, 30)             \
    X(RecyclerStoreToBox, 31)                \
    X(ReadBarcodeData, 129)                  \
    X(StoreEncryptionCode, 136)              \
    X(SwitchEncryptionCode, 137)             \
    X(RequestFirmwareUpgradeCapability, 141) \
    X(RequestCurrencyRevision, 145)          \
    X(RequestBillOperatingMode, 152)         \
    X(ModifyBillOperatingMode, 153)          \
    X(RouteBill, 154)                        \
    X(RequestBillPosition, 155)              \
    X(RequestCountryScalingFactor, 156)      \
    X(RequestBillId, 157)                    \
    X(ReadBufferedBillEvents, 159)           \
    X(RequestBuildCode, 192)                 \
    X(RequestOptionFlags, 213)               \
    X(RequestDataStorageAvailability, 216)   \
    X(RequestMasterInhibitStatus, 227)       \
    X(ModifyMasterInhibitStatus, 228)        \
    X(RequestInhibitStatus, 230)             \
    X(ModifyInhibitStatus, 231)              \
    X(PerformSelfCheck, 232)                 \
    X(RequestSoftwareRevision, 241)          \
    X(RequestSerialNumber, 242)              \
    X(RequestProductCode, 244)               \
    X(RequestEquipmentCategoryId, 245)       \
    X(RequestManufacturerId, 246)            \
    X(RequestVariableSet, 247)               \
    X(RequestPollingPriority, 249)           \
    X(AddressRandom, 250)                    \
    X(AddressChange, 251)                    \
    X(AddressClash, 252)                     \
    X(AddressPoll, 253)                      \
    X(SimplePoll, 254)

enum class EHeader : std::uint8_t {
    // The replies; the requests follow, from the list above.
    Ack = 0,
    Nak = 5,
    Busy = 6,
#define QUORLIN_HEADER_ENUMERATOR(name, number) name = number,
    QUORLIN_REQUEST_HEADERS(QUORLIN_HEADER_ENUMERATOR)
#undef QUORLIN_HEADER_ENUMERATOR
};

constexpr std::uint8_t HeaderByte(EHeader header) {
    return static_cast<std::uint8_t>(header);
}

// Every request header above, in header order: what the simulated device has to answer.
inline constexpr EHeader kRequestHeaders[] = {
#define QUORLIN_HEADER_ROW(name, number) EHeader::name,
    QUORLIN_REQUEST_HEADERS(QUORLIN_HEADER_ROW)
#undef QUORLIN_HEADER_ROW
};

constexpr bool InHeaderOrder() {
    for (std::size_t i = 1; i < std::size(kRequestHeaders); ++i)
        if (kRequestHeaders[i - 1] >= kRequestHeaders[i]) return false;
    return true;
}
static_assert(InHeaderOrder(), "keep QUORLIN_REQUEST_HEADERS in header order, each header once");

// One row of the name table.
struct HeaderName {
    std::uint8_t header;
    const wchar_t* name;
};

// Searched in order, first match wins. The request names are those of the ccTalk standard for
// what a host sends (Tx): headers 1 to 4 and 114 to 255; the recycler's own headers have none.
// The reply names cover the two answers a device gives (Rx).
std::span<const HeaderName> RequestHeaderNames();
std::span<const HeaderName> ReplyHeaderNames();

inline constexpr const wchar_t* kUnknownHeader = L"Unknown header";

// A reply with header 6 and no data: the device is busy and wants to be asked again. Not in
// the reply table (whose two rows name what a device answers a host's command with); the bus
// monitor and the capture dissector name it.
inline constexpr const wchar_t* kBusyReplyName = L"Busy";
const wchar_t* FindHeaderName(std::span<const HeaderName> table, std::uint8_t header);

}  // namespace quorlin
