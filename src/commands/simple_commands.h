// The commands that are nothing but a header, a few data bytes from the operator and one of the
// shared readings. Each is one row of kSimpleCommands; CSimple<header> is the command object a
// row describes, and the class names (CccTalkH254, ...) are aliases of it in their families'
// headers. Commands that read more out of a reply keep their own classes.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "commands/header.h"

namespace quorlin {

using ReplyHandler = ReplyResult (*)(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                                     const CccTalkHeader& command, std::wstring& text);

// label " = " "OK" when the reply carries exactly one data byte (its value is not shown),
// "???" (ReplyFailed) otherwise.
ReplyResult ReplyOneByteAck(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                            const CccTalkHeader& command, std::wstring& text);

// The address poll and address clash answers: every device answers with one raw byte, its
// address. Only the echo is checked; then label " =" and each answer byte as " %03d", in the
// order received (ReplyOk, also with none).
ReplyResult ReplyAddresses(const wchar_t* label, const Bytes& echo, const Bytes& answer,
                           const CccTalkHeader& command, std::wstring& text);

enum class EAddressing : std::uint8_t {
    Destination,  // the configured destination
    Broadcast,    // address 0, whatever the configured destination; takes no destination
};

struct SSimpleCommand {
    EHeader header;
    EAddressing addressing;
    std::size_t dataBytes;  // request data bytes the command takes, each the low 8 bits of a value
    ReplyHandler read;
    const wchar_t* label;
};

inline constexpr EAddressing kToDestination = EAddressing::Destination;
inline constexpr EAddressing kToAll = EAddressing::Broadcast;

// Header, addressing, data bytes, reading, label; in header order.
inline constexpr SSimpleCommand kSimpleCommands[] = {
    {EHeader::ResetDevice, kToDestination, 0, &ReplyAckOnly, L"Reset"},
    {EHeader::RecyclerPumpRng, kToDestination, 8, &ReplyAckOnly, L"Pump RNG"},
    {EHeader::RecyclerModifyVariableSet, kToDestination, 2, &ReplyAckOnly, L"Modify variable set"},
    {EHeader::RecyclerEnable, kToDestination, 1, &ReplyAckOnly, L"Enable ORVAN-RC"},
    {EHeader::RecyclerEmergencyStop, kToDestination, 2, &ReplyOneByteAck, L"Emergency stop"},
    {EHeader::RecyclerStoreToBox, kToDestination, 1, &ReplyOneByteAck,
     L"Request store to ORVAN-BOX"},
    {EHeader::ReadBarcodeData, kToDestination, 0, &ReplyText, L"Barcode Data"},
    {EHeader::StoreEncryptionCode, kToDestination, 0, &ReplyAckOnly, L"Store code"},
    {EHeader::ModifyBillOperatingMode, kToDestination, 1, &ReplyAckOnly, L"Set operating mode"},
    {EHeader::RequestBuildCode, kToDestination, 0, &ReplyText, L"Build code"},
    {EHeader::ModifyMasterInhibitStatus, kToDestination, 1, &ReplyAckOnly, L"Set master inhibit"},
    {EHeader::ModifyInhibitStatus, kToDestination, 2, &ReplyAckOnly, L"Set inhibits"},
    {EHeader::RequestSoftwareRevision, kToDestination, 0, &ReplyText, L"Software revision"},
    {EHeader::RequestProductCode, kToDestination, 0, &ReplyText, L"Product code"},
    {EHeader::RequestEquipmentCategoryId, kToDestination, 0, &ReplyText, L"Category"},
    {EHeader::AddressRandom, kToAll, 0, &ReplyAckOnly, L"MDCES Random"},
    {EHeader::AddressChange, kToDestination, 1, &ReplyAckOnly, L"MDCES Change"},
    {EHeader::AddressClash, kToDestination, 0, &ReplyAddresses, L"MDCES Clash"},
    {EHeader::AddressPoll, kToAll, 0, &ReplyAddresses, L"MDCES Poll"},
    {EHeader::SimplePoll, kToDestination, 0, &ReplyAckOnly, L"Poll"},
};

// The row of a simple command. Only used where a constant is needed, so that a header
// without a row does not compile.
constexpr const SSimpleCommand& SimpleCommandRow(EHeader header) {
    for (const SSimpleCommand& row : kSimpleCommands)
        if (row.header == header) return row;
    throw "no simple command has this header";
}

class CSimpleCommand : public CccTalkHeader {
  public:
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    // Address Change: the new address is its one data byte.
    std::optional<int> AddressTaken() const override {
        if (row_.header != EHeader::AddressChange) return std::nullopt;
        return GetRequest()[4];  // the first data byte
    }

  protected:
    CSimpleCommand(const SSimpleCommand& row, unsigned destination,
                   std::span<const std::uint8_t> data);

  private:
    const SSimpleCommand& row_;
};

// Address poll and address clash: the engine recognises them by this type, collects the
// answers unframed for 2000 ms and splits the echo from them.
class CMultiDropCommand : public CSimpleCommand {
  public:
    bool AnsweredByAddressBytes() const override { return true; }

  protected:
    using CSimpleCommand::CSimpleCommand;
};

// Chosen by header, not by comparing the rows' function pointers: such a comparison is not a
// constant expression once the sanitizers instrument the functions.
template <EHeader H>
using SimpleCommandBase =
    std::conditional_t<H == EHeader::AddressPoll || H == EHeader::AddressClash, CMultiDropCommand,
                       CSimpleCommand>;

template <EHeader H>
class CSimple : public SimpleCommandBase<H> {
    static constexpr const SSimpleCommand& kRow = SimpleCommandRow(H);
    static constexpr bool kBroadcast = kRow.addressing == EAddressing::Broadcast;

  public:
    CSimple() requires(kBroadcast) : SimpleCommandBase<H>(kRow, 0, {}) {}

    // One value for each data byte of the row; each travels as its low 8 bits.
    template <std::integral... Value>
    explicit CSimple(unsigned destination,
                     Value... data) requires(!kBroadcast && sizeof...(Value) == kRow.dataBytes)
        : SimpleCommandBase<H>(
              kRow, destination,
              std::array<std::uint8_t, sizeof...(Value)>{static_cast<std::uint8_t>(data)...}) {}

    template <std::size_t N>
    CSimple(unsigned destination,
            const std::array<std::uint8_t, N>& data) requires(!kBroadcast && N == kRow.dataBytes)
        : SimpleCommandBase<H>(kRow, destination, data) {}
};

}  // namespace quorlin
