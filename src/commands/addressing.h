// Simple poll and the multi-drop addressing commands (headers 250 to 254).
#pragma once

#include "commands/header.h"

namespace quorlin {

class CccTalkH254 : public CccTalkHeader {  // simple poll
  public:
    explicit CccTalkH254(unsigned destination);
    int ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH251 : public CccTalkHeader {  // address change
  public:
    CccTalkH251(unsigned destination, unsigned newAddress);
    int ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH250 : public CccTalkHeader {  // address random, broadcast
  public:
    CccTalkH250();
    int ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// Address poll and address clash: every device answers with one raw byte, its address. The
// engine collects those bytes unframed for 2000 ms and splits echo from answers.
class CMultiDropCommand : public CccTalkHeader {
  public:
    int ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;

  protected:
    explicit CMultiDropCommand(const wchar_t* label) : label_(label) {}

  private:
    const wchar_t* label_;
};

class CccTalkH253 : public CMultiDropCommand {  // address poll, broadcast
  public:
    CccTalkH253();
};

class CccTalkH252 : public CMultiDropCommand {  // address clash
  public:
    explicit CccTalkH252(unsigned destination);
};

}  // namespace quorlin
