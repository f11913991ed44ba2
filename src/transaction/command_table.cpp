#include "transaction/command_table.h"

#include <algorithm>
#include <array>

#include "commands/addressing.h"
#include "commands/maintenance.h"
#include "commands/polls.h"

namespace quorlin {
namespace {

template <typename Command>
std::unique_ptr<CccTalkHeader> ToDestination(CBuildContext& c) {
    return std::make_unique<Command>(c.destination);
}

// Sorted by code.
constexpr CommandEntry kCommands[] = {
    {1, 0, &ToDestination<CccTalkH001>},
    {4, 0, &ToDestination<CccTalkH004>},
    {129, 0, &ToDestination<CccTalkH129>},
    {136, 0, &ToDestination<CccTalkH136>},
    {137, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH137>(static_cast<std::uint32_t>(c.argument), c.destination);
     }},
    {141, 0, &ToDestination<CccTalkH141>},
    {145, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH145>(c.destination, c.argument);
     }},
    {250, 0, [](CBuildContext&) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH250>();
     }},
    {251, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH251>(c.destination, static_cast<unsigned>(c.argument));
     }},
    {252, 0, &ToDestination<CccTalkH252>},
    {253, 0, [](CBuildContext&) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH253>();
     }},
    {254, 0, &ToDestination<CccTalkH254>},
    {256, 1,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkPollAccept>(c.destination, c.argument & 1, (c.argument >> 1) & 1,
                                                    (c.argument >> 2) & 1, c.activeCode,
                                                    c.pendingSlot, c.opening);
     }},
    {257, 2,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkPollRepeat>(c.destination, c.opening);
     }},
};

static_assert(std::is_sorted(std::begin(kCommands), std::end(kCommands),
                             [](const CommandEntry& a, const CommandEntry& b) { return a.code < b.code; }),
              "keep the command table sorted by code");

}  // namespace

const CommandEntry* FindCommand(int code) {
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), code,
                               [](const CommandEntry& e, int c) { return e.code < c; });
    return (it != std::end(kCommands) && it->code == code) ? &*it : nullptr;
}

bool IsKnownCommandCode(int code) {
    return code == kCodeEmergencyStop || code == kCodeAbort || code == kCodeEnterCode ||
           FindCommand(code) != nullptr;
}

}  // namespace quorlin
