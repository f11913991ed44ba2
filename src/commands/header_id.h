// ccTalk header numbers by name, and the names the packet dissector shows for them.
//
// The enum holds the headers this tool sends or reads: the standard bill validator headers it
// uses, the three reply headers, and the recycler's own headers 22 to 31. The name table holds
// every standard header (used or not), so that any message can be named.
#pragma once

#include <cstdint>
#include <span>

namespace quorlin {

enum class EHeader : std::uint8_t {
    // Replies.
    Ack = 0,
    Nak = 5,
    Busy = 6,

    // Standard requests.
    ResetDevice = 1,
    RequestCommsRevision = 4,
    ReadBarcodeData = 129,
    StoreEncryptionCode = 136,
    SwitchEncryptionCode = 137,
    RequestFirmwareUpgradeCapability = 141,
    RequestCurrencyRevision = 145,
    RequestBillOperatingMode = 152,
    ModifyBillOperatingMode = 153,
    RouteBill = 154,
    RequestBillPosition = 155,
    RequestCountryScalingFactor = 156,
    RequestBillId = 157,
    ReadBufferedBillEvents = 159,
    RequestBuildCode = 192,
    RequestOptionFlags = 213,
    RequestDataStorageAvailability = 216,
    RequestMasterInhibitStatus = 227,
    ModifyMasterInhibitStatus = 228,
    RequestInhibitStatus = 230,
    ModifyInhibitStatus = 231,
    PerformSelfCheck = 232,
    RequestSoftwareRevision = 241,
    RequestSerialNumber = 242,
    RequestProductCode = 244,
    RequestEquipmentCategoryId = 245,
    RequestManufacturerId = 246,
    RequestVariableSet = 247,
    RequestPollingPriority = 249,
    AddressRandom = 250,
    AddressChange = 251,
    AddressClash = 252,
    AddressPoll = 253,
    SimplePoll = 254,

    // The recycler's own requests, outside the standard's numbering.
    RecyclerPumpRng = 22,
    RecyclerRequestCipherKey = 23,
    RecyclerRequestVariableSet = 24,
    RecyclerModifyVariableSet = 25,
    RecyclerRequestTotalCount = 26,
    RecyclerEnable = 27,
    RecyclerDispense = 28,
    RecyclerRequestStatus = 29,
    RecyclerEmergencyStop = 30,
    RecyclerStoreToBox = 31,
};

constexpr std::uint8_t HeaderByte(EHeader header) {
    return static_cast<std::uint8_t>(header);
}

// Every request header above, in header order: what the simulated device has to answer.
inline constexpr EHeader kRequestHeaders[] = {
    EHeader::ResetDevice,
    EHeader::RequestCommsRevision,
    EHeader::RecyclerPumpRng,
    EHeader::RecyclerRequestCipherKey,
    EHeader::RecyclerRequestVariableSet,
    EHeader::RecyclerModifyVariableSet,
    EHeader::RecyclerRequestTotalCount,
    EHeader::RecyclerEnable,
    EHeader::RecyclerDispense,
    EHeader::RecyclerRequestStatus,
    EHeader::RecyclerEmergencyStop,
    EHeader::RecyclerStoreToBox,
    EHeader::ReadBarcodeData,
    EHeader::StoreEncryptionCode,
    EHeader::SwitchEncryptionCode,
    EHeader::RequestFirmwareUpgradeCapability,
    EHeader::RequestCurrencyRevision,
    EHeader::RequestBillOperatingMode,
    EHeader::ModifyBillOperatingMode,
    EHeader::RouteBill,
    EHeader::RequestBillPosition,
    EHeader::RequestCountryScalingFactor,
    EHeader::RequestBillId,
    EHeader::ReadBufferedBillEvents,
    EHeader::RequestBuildCode,
    EHeader::RequestOptionFlags,
    EHeader::RequestDataStorageAvailability,
    EHeader::RequestMasterInhibitStatus,
    EHeader::ModifyMasterInhibitStatus,
    EHeader::RequestInhibitStatus,
    EHeader::ModifyInhibitStatus,
    EHeader::PerformSelfCheck,
    EHeader::RequestSoftwareRevision,
    EHeader::RequestSerialNumber,
    EHeader::RequestProductCode,
    EHeader::RequestEquipmentCategoryId,
    EHeader::RequestManufacturerId,
    EHeader::RequestVariableSet,
    EHeader::RequestPollingPriority,
    EHeader::AddressRandom,
    EHeader::AddressChange,
    EHeader::AddressClash,
    EHeader::AddressPoll,
    EHeader::SimplePoll,
};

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
