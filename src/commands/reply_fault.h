// What can be wrong with the echo and the reply of one transaction, in the order the checks
// run, and the text the log shows for each.
#pragma once

#include "link/message.h"

namespace quorlin {

enum class EReplyFault {
    None,
    AllCommsDead,        // no echo at all
    TxNotLoopedBack,     // the echo is short, malformed or not the request
    SlaveNotResponding,  // no reply
    RxBytesMissing,      // the reply is shorter or longer than its length byte says
    CrcError,
    Nak,                  // a well-formed NAK without data
    ReturnHeaderInvalid,  // any other header than 0, a NAK with data included
};

// The reason as the log words it ("All comms is dead", ...); empty for None.
const wchar_t* ReplyFaultText(EReplyFault fault);

// The echo checks: the echo must be the request, byte for byte, and a whole message.
EReplyFault EchoFault(const Bytes& echo, const Bytes& request);

// The echo checks, then the reply's: whole, checksum right, header 0. Safe for any lengths.
EReplyFault ReplyFault(const Bytes& echo, const Bytes& reply, const Bytes& request);

}  // namespace quorlin
