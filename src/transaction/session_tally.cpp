#include "transaction/session_tally.h"

#include <numeric>

#include "commands/header_id.h"
#include "commands/reply_fault.h"

namespace quorlin {
namespace {

// The outcome of each reply fault, indexed by EReplyFault.
constexpr std::array<ELinkOutcome, 8> kOutcomeOfFault = {
    ELinkOutcome::Good,           ELinkOutcome::AllCommsDead,
    ELinkOutcome::TxNotLoopedBack, ELinkOutcome::SlaveNotResponding,
    ELinkOutcome::RxBytesMissing,  ELinkOutcome::CrcError,
    ELinkOutcome::Nak,             ELinkOutcome::ReturnHeaderInvalid,
};
static_assert(kOutcomeOfFault.size() ==
                  static_cast<std::size_t>(EReplyFault::ReturnHeaderInvalid) + 1,
              "one outcome for each fault");

bool IsBusyReply(const Bytes& reply) {
    return reply.size() == kMessageOverhead && reply[1] == 0 &&
           reply[3] == HeaderByte(EHeader::Busy);
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

std::string Counted(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

ELinkOutcome LinkOutcome(const Bytes& echo, const Bytes& reply, const Bytes& request) {
    const EReplyFault fault = ReplyFault(echo, reply, request);
    if (fault == EReplyFault::ReturnHeaderInvalid && IsBusyReply(reply)) return ELinkOutcome::Busy;
    return kOutcomeOfFault[static_cast<std::size_t>(fault)];
}

ELinkOutcome MultiDropOutcome(const Bytes& echo, const Bytes& answers, const Bytes& request) {
    const EReplyFault fault = EchoFault(echo, request);
    if (fault != EReplyFault::None) return kOutcomeOfFault[static_cast<std::size_t>(fault)];
    return answers.empty() ? ELinkOutcome::SlaveNotResponding : ELinkOutcome::Good;
}

std::string OutcomeName(ELinkOutcome outcome) {
    switch (outcome) {
        case ELinkOutcome::Good:
            return "good reply";
        case ELinkOutcome::Busy:
            return "Busy";
        default:
            break;
    }
    for (std::size_t k = 0; k < kOutcomeOfFault.size(); ++k) {
        if (kOutcomeOfFault[k] == outcome) return Narrow(ReplyFaultText(static_cast<EReplyFault>(k)));
    }
    return {};
}

int CSessionTally::Transactions() const {
    return std::accumulate(counts_.begin(), counts_.end(), 0);
}

bool CSessionTally::Clean() const {
    return Failed() == 0 && doubts_ == 0 && eventsLost_ == 0 && commandsFailed_ == 0;
}

std::string CSessionTally::Summary() const {
    std::string line = Counted(Transactions(), "transaction", "transactions") + ", " +
                       std::to_string(Count(ELinkOutcome::Good)) + " good, " +
                       std::to_string(Failed()) + " failed";
    std::string kinds;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        const auto outcome = static_cast<ELinkOutcome>(k);
        if (outcome == ELinkOutcome::Good || counts_[k] == 0) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += std::to_string(counts_[k]) + " " + OutcomeName(outcome);
    }
    if (!kinds.empty()) line += " (" + kinds + ")";
    line += ", " + Counted(doubts_, "reading in doubt", "readings in doubt");
    line += ", " + Counted(eventsLost_, "event lost", "events lost");
    if (commandsFailed_ > 0)
        line += ", " + Counted(commandsFailed_, "command failed", "commands failed");
    return line;
}

}  // namespace quorlin
