#include "commands/reply_fault.h"

#include <array>
#include <cstddef>

#include "commands/header_id.h"

namespace quorlin {
namespace {

// Indexed by EReplyFault.
constexpr std::array<const wchar_t*, 8> kFaultTexts = {
    L"",
    L"All comms is dead",
    L"Some TX bytes did not loop back",
    L"Slave is not responding",
    L"Some Rx bytes seem to be missing",
    L"CRC 16-bit checksum error",
    L"Nak message",
    L"Return header invalid",
};
static_assert(kFaultTexts.size() == static_cast<std::size_t>(EReplyFault::ReturnHeaderInvalid) + 1,
              "one text for each fault");

bool IsWholeMessage(const Bytes& message) {
    return message.size() >= 2 && message.size() == std::size_t{message[1]} + kMessageOverhead;
}

}  // namespace

const wchar_t* ReplyFaultText(EReplyFault fault) {
    return kFaultTexts[static_cast<std::size_t>(fault)];
}

EReplyFault EchoFault(const Bytes& echo, const Bytes& request) {
    if (echo.empty()) return EReplyFault::AllCommsDead;
    if (!IsWholeMessage(echo) || echo != request) return EReplyFault::TxNotLoopedBack;
    return EReplyFault::None;
}

EReplyFault ReplyFault(const Bytes& echo, const Bytes& reply, const Bytes& request) {
    if (const EReplyFault fault = EchoFault(echo, request); fault != EReplyFault::None)
        return fault;
    if (reply.empty()) return EReplyFault::SlaveNotResponding;
    if (!IsWholeMessage(reply)) return EReplyFault::RxBytesMissing;
    if (!HasValidLengthAndCrc(reply)) return EReplyFault::CrcError;
    const auto header = static_cast<EHeader>(reply[3]);
    if (reply[1] == 0 && header == EHeader::Nak) return EReplyFault::Nak;
    if (header != EHeader::Ack) return EReplyFault::ReturnHeaderInvalid;
    return EReplyFault::None;
}

}  // namespace quorlin
