// What a device is and what it can do: build code, option flags, memory for user data and the
// result of its self-check. The value of these commands lies in their decoding tables.
#pragma once

#include <array>
#include <cstdint>

#include "commands/header.h"
#include "commands/simple_commands.h"

namespace quorlin {

// A row of the simple command table.
using CccTalkH192 = CSimple<EHeader::RequestBuildCode>;  // (destination)

class CccTalkH213 : public CccTalkHeader {  // request option flags
  public:
    explicit CccTalkH213(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH216 : public CccTalkHeader {  // request data storage availability
  public:
    explicit CccTalkH216(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH232 : public CccTalkHeader {  // perform self-check
  public:
    explicit CccTalkH232(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// The decoding tables, indexed by bit number, memory type and fault code.
extern const std::array<const wchar_t*, 8> kOptionFlagNames;
extern const std::array<const wchar_t*, 4> kMemoryTypeTexts;
extern const std::array<const wchar_t*, 54> kFaultCodeTexts;
inline constexpr std::uint8_t kUnspecifiedFault = 255;

}  // namespace quorlin
