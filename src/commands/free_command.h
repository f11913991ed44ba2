// The free command: a message whose header and data the operator types as decimal numbers
// separated by blanks ("231 255 255"), sent to the configured destination with its checksum.
#pragma once

#include <cstddef>
#include <string>

#include "commands/header.h"

namespace quorlin {

// A token is a maximal run of characters other than the blank (U+0020). The first is the
// header, each further one a data byte; a message carries at most 255 data bytes.
std::size_t FreeCommandTokenCount(const std::wstring& text);
bool FreeCommandHasToken(const std::wstring& text);
inline constexpr std::size_t kFreeCommandMaxTokens = 256;

// The Free Command page only sends texts of digits and blanks whose tokens are at most 255,
// with at most 253 tokens. Beyond those limits the object still never builds a malformed
// message: a token's value is its leading decimal digits cut to the low 8 bits, and a text
// with no token (empty, blanks only) or more tokens than a length byte can count builds no
// request at all (GetRequest is empty). The engine's table asks for such an object and, seeing
// the empty request, sends nothing and logs nothing: there is no header to send.
class CccTalkHFree : public CccTalkHeader {
  public:
    CccTalkHFree(const std::wstring& text, unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    bool HasRequest() const { return !request_.empty(); }
};

}  // namespace quorlin
