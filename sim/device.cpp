#include "device.h"

#include <algorithm>
#include <string_view>

namespace quorlin {
namespace {

constexpr int kAnyLength = -1;  // the handler checks the data length itself

// Capabilities the validator reports (its identity is in its profile).
constexpr std::uint8_t kCommsRevision[] = {1, 4, 6};  // ccTalk level 1, release 4.6
constexpr std::uint8_t kOptionFlags = 0x03;           // stacker and escrow supported
// Memory type 2 (permanent, limited use), 4 read blocks of 16 bytes, 4 write blocks of 16.
constexpr std::uint8_t kDataStorage[] = {2, 4, 16, 4, 16};
constexpr std::uint8_t kSelfCheckPassed = 0;
constexpr std::uint8_t kUpgradeFlash = 1;
constexpr std::uint8_t kVariableSet[] = {kSimBillTypes, 1};  // 16 bill types, one bank
constexpr std::uint8_t kPollingPriority[] = {2, 10};         // every 10 x 10 ms
constexpr const char* kCurrencyRevision = "CR0317";          // asked without a country

struct SCountry {
    const char* code;
    std::uint16_t scalingFactor;
    std::uint8_t decimalPlaces;
    const char* currencyRevision;
};
constexpr SCountry kCountries[] = {
    {"EU", 100, 2, "EU0317"},
    {"GB", 100, 2, "GB0211"},
};

// Route codes of header 154 and the answers for a route that cannot be done.
constexpr std::uint8_t kRouteReturn = 0;
constexpr std::uint8_t kRouteStack = 1;
constexpr std::uint8_t kRouteExtendEscrow = 255;  // the bill stays, and longer
constexpr std::uint8_t kRouteEscrowEmpty = 254;
constexpr std::uint8_t kRouteFailed = 255;

// Status events (result A = 0) that the device raises itself.
constexpr std::uint8_t kEventMasterInhibit = 0;
constexpr std::uint8_t kEventReturnedFromEscrow = 1;
constexpr std::uint8_t kEventValidationFail = 2;
constexpr std::uint8_t kEventInhibitedOnSerial = 4;
constexpr std::uint8_t kEventBarcode = 20;

// The recycler's secret, mixed with the pump RNG challenge to give its cipher key.
constexpr std::uint8_t kRecyclerSecret[8] = {0x5A, 0x3C, 0x96, 0x0F, 0xC3, 0x69, 0xA5, 0x1E};
constexpr std::uint8_t kRecyclerMc = 1;
constexpr std::uint8_t kStatusFull = 0x02;
constexpr std::uint8_t kStatusEmpty = 0x04;
constexpr std::uint8_t kStatusUnitDisabled = 0x10;
constexpr std::uint8_t kStatusEntranceBill = 0x40;

// Counters that run 1..255 and then start again at 1; 0 means "nothing happened yet".
std::uint8_t NextCounter(std::uint8_t counter) {
    return counter == 255 ? 1 : static_cast<std::uint8_t>(counter + 1);
}

Bytes TextBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

const SCountry* FindCountry(std::uint8_t first, std::uint8_t second) {
    for (const SCountry& country : kCountries) {
        if (country.code[0] == first && country.code[1] == second) return &country;
    }
    return nullptr;
}

// Three decimal digits, units first, as the recycler's totals carry them.
void AppendDigits(Bytes& out, int value) {
    value %= 1000;
    for (int i = 0; i < 3; ++i, value /= 10) out.push_back(static_cast<std::uint8_t>(value % 10));
}

}  // namespace

struct SDeviceAnswer {
    EHeader header = EHeader::Ack;
    Bytes data;
    bool addressByte = false;  // a single raw byte, not a message
};

namespace {

SDeviceAnswer Ack(Bytes data = {}) {
    return SDeviceAnswer{EHeader::Ack, std::move(data), false};
}
SDeviceAnswer Ack(std::span<const std::uint8_t> data) {
    return Ack(Bytes(data.begin(), data.end()));
}
SDeviceAnswer Nak() {
    return SDeviceAnswer{EHeader::Nak, {}, false};
}
SDeviceAnswer Busy() {
    return SDeviceAnswer{EHeader::Busy, {}, false};
}

}  // namespace

struct CSimDevice::SHandlerEntry {
    EHeader header;
    int dataLength;  // exact number of data bytes, or kAnyLength
    SAnswer (CSimDevice::*handle)(Data);
};

// Every header the device knows; anything else, or a known header with the wrong number of
// data bytes, gets a NAK.
const CSimDevice::SHandlerEntry* CSimDevice::FindHandler(EHeader header) {
    static const SHandlerEntry kHandlers[] = {
        {EHeader::ResetDevice, 0, &CSimDevice::Reset},
        {EHeader::RequestCommsRevision, 0, &CSimDevice::CommsRevision},
        {EHeader::RecyclerPumpRng, 8, &CSimDevice::PumpRng},
        {EHeader::RecyclerRequestCipherKey, 0, &CSimDevice::CipherKey},
        {EHeader::RecyclerRequestVariableSet, 1, &CSimDevice::RequestKeySetting},
        {EHeader::RecyclerModifyVariableSet, 2, &CSimDevice::ModifyKeySetting},
        {EHeader::RecyclerRequestTotalCount, 1, &CSimDevice::TotalCount},
        {EHeader::RecyclerEnable, 1, &CSimDevice::EnableRecycler},
        {EHeader::RecyclerDispense, 10, &CSimDevice::Dispense},
        {EHeader::RecyclerRequestStatus, 1, &CSimDevice::RecyclerStatus},
        {EHeader::RecyclerEmergencyStop, 2, &CSimDevice::EmergencyStop},
        {EHeader::RecyclerStoreToBox, 1, &CSimDevice::StoreToBox},
        {EHeader::ReadBarcodeData, 0, &CSimDevice::Barcode},
        {EHeader::StoreEncryptionCode, 0, &CSimDevice::StoreCode},
        {EHeader::SwitchEncryptionCode, 3, &CSimDevice::SwitchCode},
        {EHeader::RequestFirmwareUpgradeCapability, 0, &CSimDevice::UpgradeCapability},
        {EHeader::RequestCurrencyRevision, kAnyLength, &CSimDevice::CurrencyRevision},
        {EHeader::RequestBillOperatingMode, 0, &CSimDevice::RequestOperatingMode},
        {EHeader::ModifyBillOperatingMode, 1, &CSimDevice::ModifyOperatingMode},
        {EHeader::RouteBill, 1, &CSimDevice::RouteBill},
        {EHeader::RequestBillPosition, 2, &CSimDevice::BillPosition},
        {EHeader::RequestCountryScalingFactor, 2, &CSimDevice::ScalingFactor},
        {EHeader::RequestBillId, 1, &CSimDevice::BillId},
        {EHeader::ReadBufferedBillEvents, 0, &CSimDevice::BufferedEvents},
        {EHeader::RequestBuildCode, 0, &CSimDevice::BuildCode},
        {EHeader::RequestOptionFlags, 0, &CSimDevice::OptionFlags},
        {EHeader::RequestDataStorageAvailability, 0, &CSimDevice::DataStorage},
        {EHeader::RequestMasterInhibitStatus, 0, &CSimDevice::RequestMasterInhibit},
        {EHeader::ModifyMasterInhibitStatus, 1, &CSimDevice::ModifyMasterInhibit},
        {EHeader::RequestInhibitStatus, 0, &CSimDevice::RequestInhibits},
        {EHeader::ModifyInhibitStatus, 2, &CSimDevice::ModifyInhibits},
        {EHeader::PerformSelfCheck, 0, &CSimDevice::SelfCheck},
        {EHeader::RequestSoftwareRevision, 0, &CSimDevice::SoftwareRevision},
        {EHeader::RequestSerialNumber, 0, &CSimDevice::SerialNumberReply},
        {EHeader::RequestProductCode, 0, &CSimDevice::ProductCode},
        {EHeader::RequestEquipmentCategoryId, 0, &CSimDevice::Category},
        {EHeader::RequestManufacturerId, 0, &CSimDevice::Manufacturer},
        {EHeader::RequestVariableSet, 0, &CSimDevice::VariableSet},
        {EHeader::RequestPollingPriority, 0, &CSimDevice::PollingPriority},
        {EHeader::AddressRandom, 0, &CSimDevice::AddressRandom},
        {EHeader::AddressChange, 1, &CSimDevice::AddressChange},
        {EHeader::AddressClash, 0, &CSimDevice::AddressAnswer},
        {EHeader::AddressPoll, 0, &CSimDevice::AddressAnswer},
        {EHeader::SimplePoll, 0, &CSimDevice::SimplePoll},
    };
    const auto* end = std::end(kHandlers);
    const auto* found = std::find_if(std::begin(kHandlers), end, [header](const SHandlerEntry& e) {
        return e.header == header;
    });
    return found == end ? nullptr : found;
}

CSimDevice::CSimDevice(const SSimDeviceProfile& profile, bool encrypt, int code,
                       std::uint32_t serialNumber)
    : address_(profile.address & 0xFF),
      encrypt_(profile.encrypt.value_or(encrypt)),
      manufacturer_(profile.manufacturer),
      category_(profile.category),
      productCode_(profile.productCode),
      buildCode_(profile.buildCode),
      softwareRevision_(profile.softwareRevision),
      billIds_(profile.billIds),
      code_(SplitCode(profile.code.value_or(code))),
      storedCode_(JoinCode(code_)),
      serialNumber_(profile.serialNumber.value_or(serialNumber)),
      random_(serialNumber_) {
    PowerUp();
}

bool CSimDevice::IsBillTypeUsed(int billType) const {
    return billType >= 1 && billType <= kSimBillTypes &&
           !billIds_[static_cast<std::size_t>(billType - 1)].empty();
}

Bytes CSimDevice::Handle(const Bytes& plainRequest) {
    // A damaged request is not for anyone: a real device simply does not answer it.
    if (!HasValidLengthAndCrc(plainRequest)) return {};
    const Data data(plainRequest.data() + 4, plainRequest[1]);
    const SHandlerEntry* entry = FindHandler(static_cast<EHeader>(plainRequest[3]));
    const bool lengthFits =
        entry != nullptr && (entry->dataLength == kAnyLength ||
                             static_cast<std::size_t>(entry->dataLength) == data.size());
    const SAnswer answer = lengthFits ? (this->*entry->handle)(data) : Nak();
    if (answer.addressByte) return Bytes{static_cast<std::uint8_t>(address_)};
    return BuildMessage(kSimHostAddress, HeaderByte(answer.header), answer.data);
}

// The low byte of the generator's output: devices with neighbouring serial numbers (its seeds)
// draw apart, where a scaled draw would start them in the same slot.
unsigned CSimDevice::DrawClashSlot() {
    return static_cast<unsigned>(random_() & 0xFF);
}

void CSimDevice::ApplyPendingCode() {
    if (pendingCode_) code_ = *pendingCode_;
    pendingCode_.reset();
}

Bytes CSimDevice::BusyReply() {
    return BuildMessage(kSimHostAddress, HeaderByte(EHeader::Busy));
}
Bytes CSimDevice::NakReply() {
    return BuildMessage(kSimHostAddress, HeaderByte(EHeader::Nak));
}

// Power-up and reset give the same state; the encryption code survives, as the host keeps
// using the one it switched to.
void CSimDevice::PowerUp() {
    inhibitMask_ = kSimDefaultInhibitMask;
    masterInhibit_ = 1;
    operatingMode_ = 3;
    eventCounter_ = 0;
    events_.clear();
    escrow_.reset();
    barcode_.clear();
    recycler_.remain = 0;
    recycler_.operation = SRecyclerState::EOperation::None;
}

EBillRefusal CSimDevice::InsertBill(int billType, bool holdInEscrow) {
    if (holdInEscrow && escrow_) return EBillRefusal::EscrowOccupied;
    if ((masterInhibit_ & 1) == 0) {
        QueueEvent({0, kEventMasterInhibit});
        return EBillRefusal::MasterInhibit;
    }
    if (!IsBillTypeUsed(billType)) {
        QueueEvent({0, kEventValidationFail});
        return EBillRefusal::UnusedType;
    }
    if ((inhibitMask_ & (1u << (billType - 1))) == 0) {
        QueueEvent({0, kEventInhibitedOnSerial});
        return EBillRefusal::Inhibited;
    }
    if (holdInEscrow) {
        escrow_ = billType;
    } else {
        ++billsStacked_;
    }
    QueueEvent(
        {static_cast<std::uint8_t>(billType), static_cast<std::uint8_t>(holdInEscrow ? 1 : 0)});
    return EBillRefusal::None;
}

void CSimDevice::QueueEvent(SBillEvent event) {
    eventCounter_ = NextCounter(eventCounter_);
    events_.push_front(event);
    if (events_.size() > kSimEventSlots) events_.pop_back();
}

void CSimDevice::JumpEventCounter(int steps) {
    for (int i = 0; i < steps; ++i) eventCounter_ = NextCounter(eventCounter_);
}

void CSimDevice::SetBarcode(const std::string& text) {
    barcode_ = text;
    QueueEvent({0, kEventBarcode});
}

std::array<std::uint8_t, 8> CSimDevice::RecyclerCipherKey() const {
    std::array<std::uint8_t, 8> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(kRecyclerSecret[i] ^ recycler_.pumpRng[i]);
    }
    return key;
}

// ---- Standard validator headers ----

CSimDevice::SAnswer CSimDevice::Reset(Data) {
    PowerUp();
    return Ack();
}

CSimDevice::SAnswer CSimDevice::SimplePoll(Data) {
    return Ack();
}
CSimDevice::SAnswer CSimDevice::CommsRevision(Data) {
    return Ack(kCommsRevision);
}
CSimDevice::SAnswer CSimDevice::Barcode(Data) {
    return Ack(TextBytes(barcode_));
}

CSimDevice::SAnswer CSimDevice::StoreCode(Data) {
    storedCode_ = JoinCode(code_);
    return Ack();
}

// Two digits a byte, the earlier digit in the low half: 58 17 36 travels as 0x85 0x71 0x63.
CSimDevice::SAnswer CSimDevice::SwitchCode(Data data) {
    CodeDigits digits{};
    for (std::size_t i = 0; i < 3; ++i) {
        digits[2 * i] = data[i] & 0x0F;
        digits[2 * i + 1] = data[i] >> 4;
    }
    if (std::any_of(digits.begin(), digits.end(), [](std::uint8_t d) { return d > 9; }))
        return Nak();
    pendingCode_ = digits;
    return Ack();
}

CSimDevice::SAnswer CSimDevice::UpgradeCapability(Data) {
    return Ack(Bytes{kUpgradeFlash});
}

CSimDevice::SAnswer CSimDevice::CurrencyRevision(Data data) {
    if (data.empty()) return Ack(TextBytes(kCurrencyRevision));
    if (data.size() != 2) return Nak();
    const SCountry* country = FindCountry(data[0], data[1]);
    return country ? Ack(TextBytes(country->currencyRevision)) : Nak();
}

CSimDevice::SAnswer CSimDevice::RequestOperatingMode(Data) {
    return Ack(Bytes{operatingMode_});
}

CSimDevice::SAnswer CSimDevice::ModifyOperatingMode(Data data) {
    operatingMode_ = data[0] & 0x03;  // only stacker and escrow exist
    return Ack();
}

CSimDevice::SAnswer CSimDevice::RouteBill(Data data) {
    if (!escrow_) return Ack(Bytes{kRouteEscrowEmpty});
    if (data[0] == kRouteStack) {
        QueueEvent({static_cast<std::uint8_t>(*escrow_), 0});
        ++billsStacked_;
    } else if (data[0] == kRouteReturn) {
        QueueEvent({0, kEventReturnedFromEscrow});
    } else if (data[0] == kRouteExtendEscrow) {
        ++escrowExtensions_;
        return Ack();
    } else {
        return Ack(Bytes{kRouteFailed});
    }
    escrow_.reset();
    return Ack();
}

CSimDevice::SAnswer CSimDevice::BillPosition(Data data) {
    std::uint16_t mask = 0;
    for (int type = 1; type <= kSimBillTypes; ++type) {
        const std::string& id = billIds_[static_cast<std::size_t>(type - 1)];
        if (id.size() >= 2 && id[0] == data[0] && id[1] == data[1])
            mask = static_cast<std::uint16_t>(mask | (1u << (type - 1)));
    }
    return Ack(Bytes{static_cast<std::uint8_t>(mask & 0xFF), static_cast<std::uint8_t>(mask >> 8)});
}

// An unknown country has factor 0: "not supported".
CSimDevice::SAnswer CSimDevice::ScalingFactor(Data data) {
    const SCountry* country = FindCountry(data[0], data[1]);
    if (!country) return Ack(Bytes{0, 0, 0});
    return Ack(Bytes{static_cast<std::uint8_t>(country->scalingFactor & 0xFF),
                     static_cast<std::uint8_t>(country->scalingFactor >> 8),
                     country->decimalPlaces});
}

CSimDevice::SAnswer CSimDevice::BillId(Data data) {
    if (data[0] < 1 || data[0] > kSimBillTypes) return Nak();
    return Ack(TextBytes(billIds_[data[0] - 1u]));
}

// Event counter, then five result pairs, newest first; slots without an event are 0 0.
CSimDevice::SAnswer CSimDevice::BufferedEvents(Data) {
    ++pollsAnswered_;
    Bytes reply{eventCounter_};
    for (std::size_t i = 0; i < kSimEventSlots; ++i) {
        const SBillEvent e = i < events_.size() ? events_[i] : SBillEvent{};
        reply.push_back(e.a);
        reply.push_back(e.b);
    }
    return Ack(std::move(reply));
}

CSimDevice::SAnswer CSimDevice::BuildCode(Data) {
    return Ack(TextBytes(buildCode_));
}
CSimDevice::SAnswer CSimDevice::OptionFlags(Data) {
    return Ack(Bytes{kOptionFlags});
}
CSimDevice::SAnswer CSimDevice::DataStorage(Data) {
    return Ack(kDataStorage);
}
CSimDevice::SAnswer CSimDevice::RequestMasterInhibit(Data) {
    return Ack(Bytes{masterInhibit_});
}

CSimDevice::SAnswer CSimDevice::ModifyMasterInhibit(Data data) {
    masterInhibit_ = data[0] & 1;
    return Ack();
}

CSimDevice::SAnswer CSimDevice::RequestInhibits(Data) {
    return Ack(Bytes{static_cast<std::uint8_t>(inhibitMask_ & 0xFF),
                     static_cast<std::uint8_t>(inhibitMask_ >> 8)});
}

CSimDevice::SAnswer CSimDevice::ModifyInhibits(Data data) {
    inhibitMask_ = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    return Ack();
}

CSimDevice::SAnswer CSimDevice::SelfCheck(Data) {
    return Ack(Bytes{kSelfCheckPassed});
}
CSimDevice::SAnswer CSimDevice::SoftwareRevision(Data) {
    return Ack(TextBytes(softwareRevision_));
}

CSimDevice::SAnswer CSimDevice::SerialNumberReply(Data) {
    return Ack(Bytes{static_cast<std::uint8_t>(serialNumber_ & 0xFF),
                     static_cast<std::uint8_t>((serialNumber_ >> 8) & 0xFF),
                     static_cast<std::uint8_t>((serialNumber_ >> 16) & 0xFF)});
}

CSimDevice::SAnswer CSimDevice::ProductCode(Data) {
    return Ack(TextBytes(productCode_));
}
CSimDevice::SAnswer CSimDevice::Category(Data) {
    return Ack(TextBytes(category_));
}
CSimDevice::SAnswer CSimDevice::Manufacturer(Data) {
    return Ack(TextBytes(manufacturer_));
}
CSimDevice::SAnswer CSimDevice::VariableSet(Data) {
    return Ack(kVariableSet);
}
CSimDevice::SAnswer CSimDevice::PollingPriority(Data) {
    return Ack(kPollingPriority);
}

// ---- Addressing ----

// Addresses 0 (broadcast) and 1 (the host) are never taken by a device.
CSimDevice::SAnswer CSimDevice::AddressRandom(Data) {
    std::uniform_int_distribution<unsigned> pick(2, 255);
    unsigned next = pick(random_);
    while (next == address_) next = pick(random_);
    address_ = next;
    return Ack();
}

CSimDevice::SAnswer CSimDevice::AddressChange(Data data) {
    if (data[0] < 2) return Nak();
    address_ = data[0];
    return Ack();
}

CSimDevice::SAnswer CSimDevice::AddressAnswer(Data) {
    return SAnswer{EHeader::Ack, {}, true};
}

// ---- Recycler (headers 22 to 31); the first data byte is the unit number ----

CSimDevice::SAnswer CSimDevice::PumpRng(Data data) {
    std::copy(data.begin(), data.end(), recycler_.pumpRng.begin());
    return Ack();
}

CSimDevice::SAnswer CSimDevice::CipherKey(Data) {
    const auto key = RecyclerCipherKey();
    return Ack(Bytes(key.begin(), key.end()));
}

CSimDevice::SAnswer CSimDevice::RequestKeySetting(Data) {
    return Ack(Bytes{recycler_.keySetting, kRecyclerMc});
}

CSimDevice::SAnswer CSimDevice::ModifyKeySetting(Data data) {
    if (data[1] > 1) return Nak();
    recycler_.keySetting = data[1];
    return Ack();
}

CSimDevice::SAnswer CSimDevice::TotalCount(Data) {
    Bytes reply;
    AppendDigits(reply, recycler_.totalIn);
    AppendDigits(reply, recycler_.totalOut);
    AppendDigits(reply, recycler_.totalStored);
    return Ack(std::move(reply));
}

CSimDevice::SAnswer CSimDevice::EnableRecycler(Data data) {
    recycler_.enabled = data[0] != 0;
    return Ack();
}

// Data: unit, dispense key (8 bytes), count. The reply byte is the number of bills to pay.
CSimDevice::SAnswer CSimDevice::Dispense(Data data) {
    if (!recycler_.enabled) return Nak();
    if (recycler_.operation != SRecyclerState::EOperation::None) return Busy();
    std::copy(data.begin() + 1, data.begin() + 9, recycler_.lastDispenseKey.begin());
    recycler_.remain = data[9];
    recycler_.paid = 0;
    recycler_.unpaid = 0;
    recycler_.eventCounter = NextCounter(recycler_.eventCounter);
    if (recycler_.remain != 0) recycler_.operation = SRecyclerState::EOperation::Dispense;
    return Ack(Bytes{recycler_.remain});
}

// One bill moves per status poll; the poll that moves the last one ends the operation.
void CSimDevice::StepRecycler() {
    SRecyclerState& r = recycler_;
    if (r.operation == SRecyclerState::EOperation::None || r.remain == 0) return;
    if (r.operation == SRecyclerState::EOperation::Dispense) {
        if (r.stock > 0) {
            --r.stock;
            ++r.paid;
            ++r.totalOut;
        } else {
            ++r.unpaid;
        }
    } else if (r.stock > 0) {
        --r.stock;
        ++r.stored;
        ++r.totalStored;
    }
    if (--r.remain == 0) {
        r.operation = SRecyclerState::EOperation::None;
        r.eventCounter = NextCounter(r.eventCounter);
    }
}

CSimDevice::SAnswer CSimDevice::RecyclerStatus(Data) {
    StepRecycler();
    const SRecyclerState& r = recycler_;
    std::uint8_t status = 0;
    if (r.stock >= r.capacity) status |= kStatusFull;
    if (r.stock == 0) status |= kStatusEmpty;
    if (!r.enabled) status |= kStatusUnitDisabled;
    if (r.remain != 0) status |= kStatusEntranceBill;
    return Ack(Bytes{status, r.eventCounter, r.remain, r.paid, r.unpaid, r.stored, r.store});
}

// Stops at once whatever the stop mode; bills not yet paid count as unpaid. The reply byte
// is the number of bills the stop cancelled.
CSimDevice::SAnswer CSimDevice::EmergencyStop(Data) {
    SRecyclerState& r = recycler_;
    const std::uint8_t cancelled = r.remain;
    if (r.operation == SRecyclerState::EOperation::Dispense) {
        r.unpaid = static_cast<std::uint8_t>(r.unpaid + cancelled);
    }
    r.remain = 0;
    if (r.operation != SRecyclerState::EOperation::None)
        r.eventCounter = NextCounter(r.eventCounter);
    r.operation = SRecyclerState::EOperation::None;
    return Ack(Bytes{cancelled});
}

// Moves every bill held for pay-out to the box; the reply byte is how many.
CSimDevice::SAnswer CSimDevice::StoreToBox(Data) {
    SRecyclerState& r = recycler_;
    if (!r.enabled) return Nak();
    if (r.operation != SRecyclerState::EOperation::None) return Busy();
    r.store = static_cast<std::uint8_t>(std::min(r.stock, 255));
    r.stored = 0;
    r.remain = r.store;
    r.eventCounter = NextCounter(r.eventCounter);
    if (r.remain != 0) r.operation = SRecyclerState::EOperation::Store;
    return Ack(Bytes{r.store});
}

}  // namespace quorlin
