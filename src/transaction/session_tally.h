// What the transactions of a session came to, counted once, in the engine, for every front:
// each transaction on the wire ends with a good reply or with one kind of fault, a reading
// taken may be in doubt, a bill-acceptance run may lose events, a command may end failed.
// The command line's exit status and its summary line, and the window's word on the device,
// are read from here.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "link/message.h"

namespace quorlin {

// How one transaction ended: the reply checks' faults (EReplyFault), with a busy device (a
// reply of header 6 and no data, which the log words as "Return header invalid") told apart.
enum class ELinkOutcome {
    Good,
    AllCommsDead,
    TxNotLoopedBack,
    SlaveNotResponding,
    RxBytesMissing,
    CrcError,
    Nak,
    Busy,
    ReturnHeaderInvalid,
};
inline constexpr std::size_t kLinkOutcomes = 9;

// The outcome of a transaction from what came back and the request written.
ELinkOutcome LinkOutcome(const Bytes& echo, const Bytes& reply, const Bytes& request);
// The same for an address poll or clash, which the devices answer with bare address bytes.
ELinkOutcome MultiDropOutcome(const Bytes& echo, const Bytes& answers, const Bytes& request);

// "Nak message", "Busy", ...: the fault texts of the log, "good reply" for Good.
std::string OutcomeName(ELinkOutcome outcome);

class CSessionTally {
  public:
    void Transaction(ELinkOutcome outcome) { ++counts_[static_cast<std::size_t>(outcome)]; }
    void InDoubt() { ++doubts_; }
    void EventsLost(int count) {
        if (count > 0) eventsLost_ += count;
    }
    void CommandFailed() { ++commandsFailed_; }

    int Transactions() const;
    int Count(ELinkOutcome outcome) const { return counts_[static_cast<std::size_t>(outcome)]; }
    int Failed() const { return Transactions() - Count(ELinkOutcome::Good); }
    int Doubts() const { return doubts_; }
    long EventsLostCount() const { return eventsLost_; }
    int CommandsFailed() const { return commandsFailed_; }

    // Every transaction got a good reply, no reading is in doubt, no event was lost and no
    // command failed.
    bool Clean() const;
    // One line without its end: "4 transactions, 1 good, 3 failed (2 Nak message, 1 Busy),
    // 0 readings in doubt, 0 events lost", and ", 1 command failed" when one did.
    std::string Summary() const;

  private:
    std::array<int, kLinkOutcomes> counts_{};
    int doubts_ = 0;
    long eventsLost_ = 0;
    int commandsFailed_ = 0;
};

}  // namespace quorlin
