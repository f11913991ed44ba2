// The named values of readings, for quorlin-cli --json: what the identity commands answered, a
// bill's identifier, and the credits, escrows and status events a bill-acceptance run took in.
// They are read from the plain bytes of each transaction, so that a program reading the output
// never parses the log's words. A value is given only for a reply that passed every check;
// the device's text is kept as it came (one character a byte), for the JSON writer to escape.
#pragma once

#include <QJsonObject>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/bill_events.h"
#include "link/message.h"

namespace quorlin {

// The values of one good reply to `request`: {"manufacturer": "ITL", "company": ...} and so
// on; empty for a header whose reading has none.
QJsonObject NamedValues(const Bytes& request, const Bytes& reply);

// Follows a bill-acceptance run as the run reads it: the bill ids of its 157 replies, the
// scaling factors of its 156 replies, and the event counter of its 159 polls, the first of
// which only synchronises.
class CBillEventWatch {
  public:
    // A run starts: it reads the ids again and synchronises on its first poll.
    void RunStarted();
    // A good transaction of the run: the events it brought, oldest first, each an object
    // with "event" ("credit", "escrow" or "status") and its values.
    std::vector<QJsonObject> Heard(const Bytes& request, const Bytes& reply);

  private:
    QJsonObject Credit(int type) const;

    std::array<std::wstring, kBillTypes + 1> ids_;                // index 1..16
    std::map<long, std::pair<std::uint32_t, unsigned>> scaling_;  // country -> factor, places
    int counter_ = -1;
};

}  // namespace quorlin
