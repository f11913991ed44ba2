// Device information and maintenance: reset, comms revision, barcode, encryption code store
// and switch, firmware upgrade capability, currency revision.
#pragma once

#include "commands/header.h"
#include "commands/simple_commands.h"

namespace quorlin {

// Rows of the simple command table.
using CccTalkH001 = CSimple<EHeader::ResetDevice>;          // (destination)
using CccTalkH129 = CSimple<EHeader::ReadBarcodeData>;      // (destination)
using CccTalkH136 = CSimple<EHeader::StoreEncryptionCode>;  // (destination)

class CccTalkH004 : public CccTalkHeader {  // request comms revision
  public:
    explicit CccTalkH004(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Switch encryption code. On ReplyOk the engine takes NewCode() into use.
// What a device did with a switch of its encryption code, judged from its reply alone.
enum class ESwitchOutcome {
    Switched,  // a whole acknowledge: it uses the new code from now on
    Kept,      // a whole refusal (NAK, busy): it kept its code
    Unknown,   // no whole acknowledge or refusal: it may have switched or not
};

class CccTalkH137 : public CccTalkHeader {
  public:
    CccTalkH137(std::uint32_t newCode, unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    std::uint32_t NewCode() const { return newCode_; }
    // A whole acknowledge counts even when the echo came back damaged: the device heard the
    // request well enough to acknowledge it, and has switched.
    static ESwitchOutcome Outcome(const Bytes& reply);
    std::optional<long long> CodeSwitchedBy(const Bytes& reply) const override {
        if (Outcome(reply) != ESwitchOutcome::Switched) return std::nullopt;
        return newCode_;
    }

  private:
    std::uint32_t newCode_;
};

class CccTalkH141 : public CccTalkHeader {  // request firmware upgrade capability
  public:
    explicit CccTalkH141(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Request currency revision; country = first letter * 256 + second letter, 0 for none.
class CccTalkH145 : public CccTalkHeader {
  public:
    CccTalkH145(unsigned destination, long country);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

}  // namespace quorlin
