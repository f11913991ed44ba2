// One simulated ccTalk device: a bill validator with 16 bill types, its buffered event queue,
// escrow, inhibits and identity, and the bill recycler attached to it (headers 22 to 31).
//
// The device only ever sees plain messages: when it is Encrypted(), the bus deciphers requests
// with Code() and enciphers replies with it. It answers from data tables and its profile;
// nothing here touches I/O or time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "commands/header_id.h"
#include "device_profile.h"
#include "link/cipher.h"
#include "link/message.h"

namespace quorlin {

inline constexpr unsigned kSimHostAddress = 1;  // replies are addressed to the host
inline constexpr std::uint32_t kSimFirstSerialNumber = 12345678;
inline constexpr std::size_t kSimEventSlots = 5;  // events a header 159 reply carries

// The inhibit mask at power-up and after a reset: every bill type in use is enabled.
inline constexpr std::uint16_t kSimDefaultInhibitMask = 0x3FFF;

struct SBillEvent {
    std::uint8_t a = 0;  // bill type, or 0 for a status event
    std::uint8_t b = 0;  // 0 credit, 1 escrow; for status events the event code
    bool operator==(const SBillEvent&) const = default;
};

// Why a bill offered from the control line was not taken.
enum class EBillRefusal { None, MasterInhibit, UnusedType, Inhibited, EscrowOccupied };

// What a request handler decided: an acknowledge with data, a NAK or busy reply, or the raw
// address byte of the multi-drop commands.
struct SDeviceAnswer;

struct SRecyclerState {
    std::array<std::uint8_t, 8> pumpRng{};
    std::array<std::uint8_t, 8> lastDispenseKey{};
    std::uint8_t keySetting = 1;
    bool enabled = true;
    int stock = 20;  // bills held for pay-out
    int capacity = 50;
    int totalIn = 20;
    int totalOut = 0;
    int totalStored = 0;
    // Status counters of header 29.
    std::uint8_t eventCounter = 0;
    std::uint8_t remain = 0;
    std::uint8_t paid = 0;
    std::uint8_t unpaid = 0;
    std::uint8_t stored = 0;
    std::uint8_t store = 0;
    enum class EOperation { None, Dispense, Store } operation = EOperation::None;
};

class CSimDevice {
  public:
    // `encrypt`, `code` and `serialNumber` stand where the profile leaves them open.
    CSimDevice(const SSimDeviceProfile& profile, bool encrypt, int code,
               std::uint32_t serialNumber);

    // Answers one plain request addressed to this device. Returns a complete plain reply
    // message, a single raw byte (the address, for address poll and address clash), or
    // nothing when the device stays silent (bad length or checksum).
    Bytes Handle(const Bytes& plainRequest);

    unsigned Address() const { return address_; }
    // The slot (0..255) it answers an address clash in: drawn afresh each time, so that two
    // devices at one address can be told apart.
    unsigned DrawClashSlot();
    bool Encrypted() const { return encrypt_; }
    // The code requests are deciphered and replies enciphered with. A switch requested by
    // header 137 waits until ApplyPendingCode, so that its acknowledge still uses the old one.
    const CodeDigits& Code() const { return code_; }
    void ApplyPendingCode();

    // Operator side (control lines). A bill is checked like a real one: master inhibit,
    // unused type and inhibit mask turn it into the matching reject event.
    EBillRefusal InsertBill(int billType, bool holdInEscrow);
    void QueueEvent(SBillEvent event);
    void SetBarcode(const std::string& text);
    // A reset of the device's own (a brown-out, a watchdog): the state after power-up, event
    // counter 0 and no events; the encryption code stays.
    void Restart() { PowerUp(); }
    // The event counter moves on by `steps` as the device counts (past 255 to 1) while the
    // event buffer stays as it was: a counter that jumped.
    void JumpEventCounter(int steps);

    // State, for tests and for the control line acknowledgements.
    std::uint8_t EventCounter() const { return eventCounter_; }
    const std::deque<SBillEvent>& Events() const { return events_; }  // newest first
    std::optional<int> Escrow() const { return escrow_; }
    // Route code 255 while a bill is held: the host asks for more time to decide. The device
    // keeps no escrow clock of its own, so the bill simply stays; the requests are counted.
    std::size_t EscrowExtensions() const { return escrowExtensions_; }
    // Bills stacked since power-on (validated straight to the stacker, or routed there from
    // escrow; a reset does not undo them), and buffered-event polls answered.
    std::size_t BillsStacked() const { return billsStacked_; }
    std::size_t PollsAnswered() const { return pollsAnswered_; }
    std::uint16_t InhibitMask() const { return inhibitMask_; }
    std::uint8_t MasterInhibit() const { return masterInhibit_; }
    std::uint8_t OperatingMode() const { return operatingMode_; }
    int StoredCode() const { return storedCode_; }
    std::uint32_t SerialNumber() const { return serialNumber_; }
    const SRecyclerState& Recycler() const { return recycler_; }
    // The key the recycler answers header 23 with: its secret mixed with the pump RNG bytes.
    std::array<std::uint8_t, 8> RecyclerCipherKey() const;

    // Whether the device has a handler for `header` (any other header gets a NAK).
    static bool Knows(EHeader header) { return FindHandler(header) != nullptr; }

    // A reply of this device with the ccTalk busy header and no data.
    static Bytes BusyReply();
    static Bytes NakReply();

  private:
    struct SHandlerEntry;
    using SAnswer = SDeviceAnswer;
    using Data = std::span<const std::uint8_t>;
    static const SHandlerEntry* FindHandler(EHeader header);

    void PowerUp();
    void StepRecycler();
    bool IsBillTypeUsed(int billType) const;

    SAnswer Reset(Data);
    SAnswer SimplePoll(Data);
    SAnswer CommsRevision(Data);
    SAnswer Barcode(Data);
    SAnswer StoreCode(Data);
    SAnswer SwitchCode(Data);
    SAnswer UpgradeCapability(Data);
    SAnswer CurrencyRevision(Data);
    SAnswer RequestOperatingMode(Data);
    SAnswer ModifyOperatingMode(Data);
    SAnswer RouteBill(Data);
    SAnswer BillPosition(Data);
    SAnswer ScalingFactor(Data);
    SAnswer BillId(Data);
    SAnswer BufferedEvents(Data);
    SAnswer BuildCode(Data);
    SAnswer OptionFlags(Data);
    SAnswer DataStorage(Data);
    SAnswer RequestMasterInhibit(Data);
    SAnswer ModifyMasterInhibit(Data);
    SAnswer RequestInhibits(Data);
    SAnswer ModifyInhibits(Data);
    SAnswer SelfCheck(Data);
    SAnswer SoftwareRevision(Data);
    SAnswer SerialNumberReply(Data);
    SAnswer ProductCode(Data);
    SAnswer Category(Data);
    SAnswer Manufacturer(Data);
    SAnswer VariableSet(Data);
    SAnswer PollingPriority(Data);
    SAnswer AddressRandom(Data);
    SAnswer AddressChange(Data);
    SAnswer AddressAnswer(Data);
    SAnswer PumpRng(Data);
    SAnswer CipherKey(Data);
    SAnswer RequestKeySetting(Data);
    SAnswer ModifyKeySetting(Data);
    SAnswer TotalCount(Data);
    SAnswer EnableRecycler(Data);
    SAnswer Dispense(Data);
    SAnswer RecyclerStatus(Data);
    SAnswer EmergencyStop(Data);
    SAnswer StoreToBox(Data);

    unsigned address_;
    bool encrypt_;
    std::string manufacturer_;
    std::string category_;
    std::string productCode_;
    std::string buildCode_;
    std::string softwareRevision_;
    std::array<std::string, kSimBillTypes> billIds_;
    CodeDigits code_;
    std::optional<CodeDigits> pendingCode_;
    int storedCode_;
    std::uint32_t serialNumber_;
    std::minstd_rand random_;

    std::uint16_t inhibitMask_ = kSimDefaultInhibitMask;
    std::uint8_t masterInhibit_ = 1;  // bit 0 set: accepting
    std::uint8_t operatingMode_ = 3;  // stacker and escrow in use
    std::uint8_t eventCounter_ = 0;   // 0 only after power-up or reset, then 1..255
    std::deque<SBillEvent> events_;
    std::optional<int> escrow_;
    std::size_t escrowExtensions_ = 0;
    std::string barcode_;
    std::size_t billsStacked_ = 0;
    std::size_t pollsAnswered_ = 0;
    SRecyclerState recycler_;
};

}  // namespace quorlin
