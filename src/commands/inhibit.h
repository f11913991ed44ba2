// Inhibits and master inhibit: which of the 16 bill types the validator accepts, and whether it
// accepts anything at all. Two composites chain the single headers: "Modify inhibit status"
// reads the mask, asks the operator for the new one (the inhibit dialog) and writes it back;
// "Enable All" enables every bill type and then switches the master inhibit off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands/header.h"
#include "commands/simple_commands.h"

namespace quorlin {

// A 16-bit mask as the log shows it: bit 15 first, one blank between the high and the low
// byte ("00000001 00000000" for bit 8 alone).
std::wstring SixteenBitsText(std::uint16_t value);

class CccTalkH227 : public CccTalkHeader {  // request master inhibit status
  public:
    explicit CccTalkH227(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Modify master inhibit status (destination, value): bit 0 of `value` is 1 for accepting
// ("Off"), 0 for inhibited. A row of the simple command table.
using CccTalkH228 = CSimple<EHeader::ModifyMasterInhibitStatus>;

// Request inhibit status. Keeps the mask it read (bit 0 = bill type 1, set = accepted); it
// stays 0 when the read failed or the reply had another shape.
class CccTalkH230 : public CccTalkHeader {
  public:
    explicit CccTalkH230(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    std::uint16_t InhibitMask() const { return mask_; }

  private:
    std::uint16_t mask_ = 0;
};

// Modify inhibit status; the mask travels low byte first (bill types 1 to 8 in the first byte).
// A row of the simple command table, taking the mask first.
class CccTalkH231 : public CSimple<EHeader::ModifyInhibitStatus> {
  public:
    CccTalkH231(std::uint16_t mask, unsigned destination) : CSimple(destination, mask, mask >> 8) {}
};

// A command of two transactions that sends its current inner command's request. The inner
// command is replaced between the steps and released once the last step's reply is handled;
// after that the composite has nothing to send (an empty request).
class CInhibitComposite : public CccTalkHeader {
  public:
    const Bytes& GetRequest() const override;

  protected:
    explicit CInhibitComposite(unsigned destination) : destination_(destination & 0xFF) {}

    // Hands the reply to the last step's command, releases it and returns its result.
    ReplyResult FinishLastStep(const Bytes& echo, const Bytes& reply, std::wstring& text);

    std::uint32_t step_ = 0;  // 0 first step, 1 second step
    std::uint8_t destination_;
    std::unique_ptr<CccTalkHeader> inner_;
};

// Read the mask (230), ask the operator with it, write the chosen mask (231). The read step
// logs nothing and ends with the question: a failed read only means the dialog opens with every
// box clear. A cancelled dialog ends the command with an empty text and no second request.
class CccTalkSetInhibitStatus : public CInhibitComposite {
  public:
    explicit CccTalkSetInhibitStatus(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    SOperatorQuestion Question() const override { return {current_, read_, readText_}; }
    ReplyResult Answer(const OperatorAnswer& answer, std::wstring& text) override;

  private:
    bool asking_ = false;
    std::uint16_t current_ = 0;  // the mask read, offered to the operator
    bool read_ = false;
    std::wstring readText_;
};

// Enable every bill type (231 with 0xFFFF), then master inhibit off (228 with 1). The first
// step's line is logged and the second step follows even when the first one failed.
class CccTalkEnableAll : public CInhibitComposite {
  public:
    explicit CccTalkEnableAll(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

}  // namespace quorlin
