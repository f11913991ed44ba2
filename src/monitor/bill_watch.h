// What the bus showed of each bill validator, so that a reply to "read buffered bill events"
// (header 159) can be read as the bill-acceptance run reads it: the bill ids its 157 replies
// gave, the scaling factors its 156 replies gave, and the event counter of its last good 159
// reply. The monitor may join late: until the bus has shown a bill's id, its credit names the
// bill type's number; the first 159 reply heard from a device only sets the counter.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>

#include "commands/bill_events.h"
#include "commands/header.h"

namespace quorlin {

class CBillWatch {
  public:
    // A command object has read the reply to its request, sent to `destination`, with `result`.
    // Gives what that reply adds to the reading (lines with their ends), often nothing.
    std::wstring Heard(unsigned destination, const CccTalkHeader& command, ReplyResult result);

  private:
    struct Device {
        int counter = -1;  // of the last good 159 reply; -1: none heard yet
        std::array<std::wstring, kBillTypes + 1> ids;                // index 1..16
        std::map<long, std::pair<std::uint32_t, unsigned>> scaling;  // country -> factor, places
    };
    std::wstring BillName(const Device& device, int type) const;

    std::map<unsigned, Device> devices_;
};

}  // namespace quorlin
