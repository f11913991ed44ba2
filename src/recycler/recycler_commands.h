// The recycler's own headers 22 to 31. Every request goes to the configured destination; all
// but 22, 23 and 27 carry the recycle unit number as their first data byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "commands/header.h"
#include "commands/operator_side.h"
#include "commands/simple_commands.h"

namespace quorlin {

// Rows of the simple command table, with their constructor arguments after the destination:
// pump RNG (the eight bytes), modify variable set (unit, key setting: 1 enable, 0 disable),
// enable (the typed key byte), emergency stop (unit, stop mode: 0 "Still", 1 "to BOX") and
// store to the box (unit).
using CccTalkH22 = CSimple<EHeader::RecyclerPumpRng>;
using CccTalkH25 = CSimple<EHeader::RecyclerModifyVariableSet>;
using CccTalkH27 = CSimple<EHeader::RecyclerEnable>;
using CccTalkH30 = CSimple<EHeader::RecyclerEmergencyStop>;
using CccTalkH31 = CSimple<EHeader::RecyclerStoreToBox>;

// While the encryption layer is on, the recycler expects a fixed key in every dispense
// command instead of one derived from its cipher key: eight bytes of this value. Alternating
// bits make it differ from the all-zero key that the derivation yields before the first "Pump
// RNG" and cipher key request, so a device that mixes the two cases up shows it at once.
inline constexpr std::uint8_t kEncryptedDispenseKeyFiller = 0xA5;

// The key a dispense command carries. Encryption on: the fixed filler. Off: each cipher key
// byte rotated left by two bits, plus the pump RNG byte at the same offset, modulo 256.
EightBytes DeriveDispenseKey(bool encrypt, const EightBytes& cipherKey, const EightBytes& pumpRng);

// Texts of the status byte of header 29, bit 0 first: the set text if the bit is set, else the
// clear text. The Recycle page shows all eight after each good status reading.
std::array<const wchar_t*, 8> RecyclerStatusTexts(std::uint8_t status);

// "%02x %02x %02x %02x %02x %02x %02x %02x": the cipher key as the Recycle Key page shows it.
std::wstring CipherKeyText(const EightBytes& key);

// Request cipher key. A good reply (eight bytes) replaces the stored key and is shown on the
// Recycle Key page; any other reply leaves both as they were.
class CccTalkH23 : public CccTalkHeader {
  public:
    CccTalkH23(unsigned destination, EightBytes& cipherKey, COperatorSide& page);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;

  private:
    EightBytes& cipherKey_;
    COperatorSide& page_;
};

class CccTalkH24 : public CccTalkHeader {  // request variable set
  public:
    CccTalkH24(unsigned destination, std::uint8_t unit);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH26 : public CccTalkHeader {  // request total count
  public:
    CccTalkH26(unsigned destination, std::uint8_t unit);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Dispense `count` bills. The constructor derives the dispense key, stores it in
// `dispenseKey` (the engine's copy of the key last sent) and puts it into the request.
class CccTalkH28 : public CccTalkHeader {
  public:
    CccTalkH28(unsigned destination, std::uint8_t unit, std::uint8_t count,
               const EightBytes& pumpRng, const EightBytes& cipherKey, EightBytes& dispenseKey,
               bool encrypt);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Request status. A good reply (seven bytes) is kept and shown on the Recycle page; any other
// leaves both as they were.
class CccTalkH29 : public CccTalkHeader {
  public:
    CccTalkH29(unsigned destination, std::uint8_t unit, COperatorSide& page);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;

    const RecyclerStatus& Status() const { return status_; }
    // Bills still to move; the dispense and store sequences run until it is 0.
    std::uint8_t RemainCounter() const { return status_[2]; }

  private:
    COperatorSide& page_;
    RecyclerStatus status_{};
};

}  // namespace quorlin
