#include "transaction/command_table.h"

#include <algorithm>
#include <array>

#include "commands/addressing.h"
#include "commands/bill_handling.h"
#include "commands/capabilities.h"
#include "commands/free_command.h"
#include "commands/identification.h"
#include "commands/inhibit.h"
#include "commands/maintenance.h"
#include "commands/polls.h"
#include "commands/simple_commands.h"
#include "recycler/recycler_commands.h"
#include "recycler/sequences.h"
#include "transaction/command_registry.h"

namespace quorlin {
namespace {

// The Recycle Key page offers units 0 to 16; the unit travels as one byte.
std::uint8_t RecycleUnit(CBuildContext& c) {
    return static_cast<std::uint8_t>(c.request.recycleUnit);
}

template <typename Command>
std::unique_ptr<CccTalkHeader> ToDestination(CBuildContext& c) {
    return std::make_unique<Command>(c.destination);
}

// Bill position and scaling factor: the page posts -1 when the operator did not type exactly
// two characters; nothing is sent and the log says why (without a line end).
template <typename Command>
std::unique_ptr<CccTalkHeader> ForCountry(CBuildContext& c) {
    if (c.argument == -1) {
        c.opening = L"Conutry code must be 2 characters";
        return nullptr;
    }
    return std::make_unique<Command>(c.argument, c.destination);
}

// A simple command without data, under its header number as command code.
template <EHeader H>
constexpr CommandEntry Simple() {
    return {HeaderByte(H), 0, &ToDestination<CSimple<H>>};
}

// The codes the engine handles itself, building no command.
constexpr int kLocalActions[] = {kCodeEmergencyStop, kCodeAbort, kCodeEnterCode};

// Sorted by code.
constexpr CommandEntry kCommands[] = {
    Simple<EHeader::ResetDevice>(),
    {4, 0, &ToDestination<CccTalkH004>},
    {22, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         c.recycler.pumpRng = c.request.pumpRng;
         return std::make_unique<CccTalkH22>(c.destination, c.recycler.pumpRng);
     }},
    {23, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH23>(c.destination, c.recycler.cipherKey, c.front);
     }},
    {24, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH24>(c.destination, RecycleUnit(c));
     }},
    {25, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH25>(c.destination, RecycleUnit(c),
                                             static_cast<std::uint8_t>(c.request.keySetting));
     }},
    {26, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH26>(c.destination, RecycleUnit(c));
     }},
    {27, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH27>(c.destination, static_cast<std::uint8_t>(c.argument));
     }},
    {kCodeDispense, Starts(EBusyMode::Dispense),
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkDispenceRecycle>(
             RecycleUnit(c), c.destination, static_cast<std::uint8_t>(c.request.dispenseCount),
             c.recycler.pumpRng, c.recycler.cipherKey, c.recycler.dispenseKey, c.front,
             c.front.Encrypt());
     }},
    {29, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH29>(c.destination, RecycleUnit(c), c.front);
     }},
    {kCodeStore, Starts(EBusyMode::Store),
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkStoreRecycle>(RecycleUnit(c), c.front, c.destination);
     }},
    Simple<EHeader::ReadBarcodeData>(),
    Simple<EHeader::StoreEncryptionCode>(),
    {137, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH137>(static_cast<std::uint32_t>(c.argument),
                                              c.destination);
     }},
    {141, 0, &ToDestination<CccTalkH141>},
    {145, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH145>(c.destination, c.argument);
     }},
    {152, 0, &ToDestination<CccTalkH152>},
    {153, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH153>(c.destination, static_cast<unsigned>(c.argument));
     }},
    {154, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH154>(c.destination, static_cast<unsigned>(c.argument));
     }},
    {155, 0, &ForCountry<CccTalkH155>},
    {156, 0, &ForCountry<CccTalkH156>},
    {157, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH157>(c.destination, static_cast<unsigned>(c.argument));
     }},
    Simple<EHeader::RequestBuildCode>(),
    {213, 0, &ToDestination<CccTalkH213>},
    {216, 0, &ToDestination<CccTalkH216>},
    {227, 0, &ToDestination<CccTalkH227>},
    {228, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH228>(c.destination, static_cast<unsigned>(c.argument));
     }},
    {230, 0, &ToDestination<CccTalkH230>},
    {kCodeModifyInhibits, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkSetInhibitStatus>(c.destination);
     }},
    {232, 0, &ToDestination<CccTalkH232>},
    Simple<EHeader::RequestSoftwareRevision>(),
    {242, 0, &ToDestination<CccTalkH242>},
    Simple<EHeader::RequestProductCode>(),
    Simple<EHeader::RequestEquipmentCategoryId>(),
    {246, 0, &ToDestination<CccTalkH246>},
    {247, 0, &ToDestination<CccTalkH247>},
    {249, 0, &ToDestination<CccTalkH249>},
    {250, 0,
     [](CBuildContext&) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH250>();
     }},
    {251, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH251>(c.destination, static_cast<unsigned>(c.argument));
     }},
    Simple<EHeader::AddressClash>(),
    {253, 0,
     [](CBuildContext&) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH253>();
     }},
    Simple<EHeader::SimplePoll>(),
    {kCodePollAccept, Starts(EBusyMode::PollAccept),
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkPollAccept>(c.destination, c.argument & 1,
                                                    (c.argument >> 1) & 1, (c.argument >> 2) & 1,
                                                    c.activeCode, c.pendingSlot, c.opening);
     }},
    {kCodePollRepeat, Starts(EBusyMode::PollRepeat),
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkPollRepeat>(c.destination, c.opening);
     }},
    {258, 0, &ToDestination<CccTalkEnableAll>},
    // A text without any token has no header to send: nothing is built, nothing is logged.
    {kCodeFreeCommand, 0,
     [](CBuildContext& c) -> std::unique_ptr<CccTalkHeader> {
         auto command = std::make_unique<CccTalkHFree>(c.request.freeText, c.destination);
         if (!command->HasRequest()) return nullptr;
         return command;
     }},
};

static_assert(std::is_sorted(std::begin(kCommands), std::end(kCommands),
                             [](const CommandEntry& a, const CommandEntry& b) {
                                 return a.code < b.code;
                             }),
              "keep the command table sorted by code");

// The table builds what the registry declares: a row for every registered code but the local
// actions, and the busy mode the registry says the command starts.
constexpr bool IsLocalAction(int code) {
    for (int local : kLocalActions)
        if (local == code) return true;
    return false;
}
constexpr bool AgreesWithRegistry() {
    for (const CommandEntry& entry : kCommands) {
        const std::size_t row = CommandIndex(entry.code);
        if (row == kRegisteredCommands || IsLocalAction(entry.code) ||
            static_cast<int>(kCommandRegistry[row].starts) != entry.busyMode)
            return false;
    }
    for (int local : kLocalActions) {
        const std::size_t row = CommandIndex(local);
        if (row == kRegisteredCommands || kCommandRegistry[row].starts != EBusyMode::Idle)
            return false;
    }
    return std::size(kCommands) + std::size(kLocalActions) == kRegisteredCommands;
}
// Every simple command is a registered command under its header's number.
constexpr bool SimpleCommandsRegistered() {
    for (const SSimpleCommand& row : kSimpleCommands)
        if (CommandIndex(HeaderByte(row.header)) == kRegisteredCommands) return false;
    return true;
}
static_assert(SimpleCommandsRegistered(),
              "every row of kSimpleCommands has its row in transaction/command_registry.h");
static_assert(AgreesWithRegistry(),
              "every code of the command table and every local action has its row in "
              "transaction/command_registry.h, with the busy mode the table starts");

}  // namespace

const CommandEntry* FindCommand(int code) {
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), code,
                               [](const CommandEntry& e, int c) { return e.code < c; });
    return (it != std::end(kCommands) && it->code == code) ? &*it : nullptr;
}

bool IsKnownCommandCode(int code) {
    return FindCommandInfo(code) != nullptr;
}

std::vector<int> KnownCommandCodes() {
    std::vector<int> codes;
    for (const SCommandInfo& row : kCommandRegistry) codes.push_back(row.code);
    return codes;
}

}  // namespace quorlin
