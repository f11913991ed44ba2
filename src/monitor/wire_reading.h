// The reading of a reply heard on the bus, given by the same command object that would have
// read it for the host: the object is built for the request's header the way the engine's
// command table builds it, from a request value whose argument and page fields are read back
// out of the message as it travelled, and its ProcessReply gets that message as its echo.
//
// Only an object whose own request is byte for byte the one heard can read the reply (the echo
// check would refuse it otherwise). Commands that need an operator's answer, or whose request
// this tool would have built differently, give no reading.
//
// A busy reply reads as such, whatever the request. A reply to "read buffered bill events"
// reads as the bill-acceptance run reads it: the event counter, then the new events, oldest
// first, with the names the bus showed for the bills (CBillWatch).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "link/cipher.h"
#include "link/message.h"
#include "monitor/bill_watch.h"
#include "recycler/recycler_values.h"
#include "transaction/engine_host.h"

namespace quorlin {

struct WireReading {
    bool read = false;  // an object read the reply
    std::wstring text;  // its log text, line ends included
    ReplyResult result = ReplyOk;
    // The code a switch-code command asked for, when its acknowledge was good: the code the
    // device uses from the next message on.
    std::optional<int> newCode;
};

class CWireReader {
  public:
    explicit CWireReader(bool encrypt);
    ~CWireReader();
    CWireReader(const CWireReader&) = delete;
    CWireReader& operator=(const CWireReader&) = delete;

    // `request` and `reply` are plain (deciphered) and have passed their checksum.
    WireReading Read(const Bytes& request, const Bytes& reply, const CodeDigits& activeCode);

  private:
    std::unique_ptr<CEngineFront> front_;
    // What the recycler's key commands leave for the next ones, as the engine keeps it.
    CRecyclerValues recycler_;
    // What the bus showed of the bill validators, for the bill events of later polls.
    CBillWatch bills_;
};

}  // namespace quorlin
