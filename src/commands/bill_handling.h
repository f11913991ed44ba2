// Bill handling: stacker and escrow use, routing the bill held in escrow, the bill types of a
// country, the country's value scaling and the identifier of a bill type. The bill-acceptance
// run also uses 154, 156 and 157 as its inner commands and reads what 156 and 157 keep.
#pragma once

#include <cstdint>
#include <string>

#include "commands/header.h"
#include "commands/simple_commands.h"

namespace quorlin {

// Modify bill operating mode (destination, mode): bit 0 use the stacker, bit 1 use the escrow.
// A row of the simple command table.
using CccTalkH153 = CSimple<EHeader::ModifyBillOperatingMode>;

class CccTalkH152 : public CccTalkHeader {  // request bill operating mode
  public:
    explicit CccTalkH152(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Route bill: 1 accepts the bill held in escrow, 0 returns it.
class CccTalkH154 : public CccTalkHeader {
  public:
    CccTalkH154(unsigned destination, unsigned routeCode);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Request bill position. Country: first letter * 256 + second letter; the first letter goes
// out first.
class CccTalkH155 : public CccTalkHeader {
  public:
    CccTalkH155(long country, unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Request country scaling factor; keeps the factor and the decimal places it read (both 0
// until a reply of the expected shape arrives).
class CccTalkH156 : public CccTalkHeader {
  public:
    CccTalkH156(long country, unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    std::int32_t ScalingFactor() const { return factor_; }
    std::uint32_t DecimalPlaces() const { return places_; }

  private:
    std::int32_t factor_ = 0;
    std::uint32_t places_ = 0;
};

// Request bill id; keeps the identifier it read ("???" until a reply passes validation).
class CccTalkH157 : public CccTalkHeader {
  public:
    CccTalkH157(unsigned destination, unsigned billType);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    const std::wstring& BillId() const { return billId_; }

  private:
    std::wstring billId_ = L"???";
};

// value / 10^places written with exactly `places` fractional digits, or one "0" after the
// point when places is 0 ("5.0"). Exact for any places: see the definition.
std::wstring ScaledValueText(std::uint64_t value, unsigned places);

}  // namespace quorlin
