// The command registry: one row for every command code the tool knows, holding what the rest
// of the program would otherwise repeat. Its name on the command line (unless the header's
// standard name gives it), the argument it takes there with its range and words, the options
// that stand for its page's fields, the busy mode it starts, the page whose button sends it,
// and whether the simulator answers its header. The command table (command_table.cpp) is
// checked against it when it compiles, the command line's names, argument rules and
// --list-commands are read from it, and a test walks it against the pages and the simulator.
//
// Adding a command: one row here, in code order, and one in the command table; both fail to
// compile until they agree.
#pragma once

#include <cstddef>
#include <iterator>

#include "transaction/busy_mode.h"
#include "transaction/command_codes.h"
#include "transaction/live_modes.h"

namespace quorlin {

// What a command takes after its code on the command line (and in a script): the argument its
// page asks the operator for.
enum class EArgument {
    None,             // nothing
    Number,           // a whole number from low to high (check boxes, yes/no answers)
    Country,          // two characters, or -1 for the engine to refuse in the log
    OptionalCountry,  // two letters or nothing
    Code,             // six digits
    Address,          // low to high
    BillType,         // a bill type number, low to high
    EnableKey,        // one hexadecimal number
    FreeText,         // the Free Command page's text
};

struct SArgumentRule {
    EArgument kind = EArgument::None;
    long low = 0;
    long high = 0;
    const char* shown = "";    // how --list-commands writes the argument
    const char* meaning = "";  // and what it says about it
};

struct SCommandInfo {
    int code;
    // The command line's name; null for a code that sends the request header of its own
    // number, whose standard name (commands/header_id.cpp) gives it.
    const char* name;
    SArgumentRule argument;
    // The options that stand for the fields of its page, as --list-commands writes them; the
    // options it reads are the words starting with "--".
    const char* options;
    EBusyMode starts;  // the busy mode the command starts; Idle for a single transaction
    // The title of the page whose button sends it (Abort is on two pages: the first is named),
    // or null with the reason no page has it.
    const char* page;
    const char* noPage;
    // Empty: the simulator answers the header of this code. Otherwise what the command sends
    // instead, or why it sends nothing the simulator could answer.
    const char* simulator;
};

namespace registry_rows {

constexpr SArgumentRule kNone{};
constexpr SArgumentRule kCountry{EArgument::Country, 0, 0, "CC", "a two-letter country"};
constexpr SArgumentRule kSixDigits(const char* meaning) {
    return {EArgument::Code, 0, 999999, "NNNNNN", meaning};
}
constexpr SArgumentRule kOnOff(const char* meaning) {
    return {EArgument::Number, 0, 1, "1|0", meaning};
}
constexpr const char* kOwnHeader = "";

// A single transaction under the header of its own number, named by the header's standard
// name, its argument and page field options if any, on `page`.
constexpr SCommandInfo Header(int code, const char* page, SArgumentRule argument = kNone,
                              const char* options = "") {
    return {code, nullptr, argument, options, EBusyMode::Idle, page, "", kOwnHeader};
}
// The same with a name of its own (the recycler's headers, which the standard does not name).
constexpr SCommandInfo Named(int code, const char* name, const char* page, SArgumentRule argument,
                             const char* options) {
    return {code, name, argument, options, EBusyMode::Idle, page, "", kOwnHeader};
}

}  // namespace registry_rows

// Sorted by code.
inline constexpr SCommandInfo kCommandRegistry[] = {
    registry_rows::Header(1, "Diagnostics"),
    registry_rows::Header(4, "Identify"),
    registry_rows::Named(22, "recycler-pump-rng", "Recycle Key", registry_rows::kNone,
                         "--pump HEX... or --random-pump"),
    registry_rows::Named(23, "recycler-request-cipher-key", "Recycle Key", registry_rows::kNone,
                         ""),
    registry_rows::Named(24, "recycler-request-variable-set", "Recycle Key", registry_rows::kNone,
                         "--unit"),
    registry_rows::Named(25, "recycler-modify-variable-set", "Recycle Key", registry_rows::kNone,
                         "--unit, --key-enable"),
    registry_rows::Named(26, "recycler-request-total-count", "Recycle", registry_rows::kNone,
                         "--unit"),
    registry_rows::Named(
        27, "recycler-enable", "Recycle",
        {EArgument::EnableKey, 0, 0, "KEY", "the enable key, one hexadecimal number"}, ""),
    {kCodeDispense, "recycler-dispense", registry_rows::kNone, "--unit, --count",
     EBusyMode::Dispense, "Recycle", "", registry_rows::kOwnHeader},
    registry_rows::Named(29, "recycler-request-status", "Recycle", registry_rows::kNone, "--unit"),
    {kCodeEmergencyStop, "recycler-emergency-stop", registry_rows::kNone, "--stop-mode",
     EBusyMode::Idle, "Recycle", "", registry_rows::kOwnHeader},
    {kCodeStore, "recycler-store", registry_rows::kNone, "--unit", EBusyMode::Store, "Recycle", "",
     registry_rows::kOwnHeader},
    registry_rows::Header(129, "Accept"),
    registry_rows::Header(136, "Encryption"),
    registry_rows::Header(137, "Encryption",
                          registry_rows::kSixDigits("the device's new code, six digits")),
    registry_rows::Header(141, "Memory"),
    registry_rows::Header(
        145, "Memory", {EArgument::OptionalCountry, 0, 0, "[CC]", "a two-letter country, or none"}),
    registry_rows::Header(152, "Accept"),
    registry_rows::Header(
        153, "Accept",
        {EArgument::Number, 0, 3, "BITS", "1 use the stacker, 2 use the escrow (add them)"}),
    registry_rows::Header(154, "Accept",
                          registry_rows::kOnOff("1 stack the bill held in escrow, 0 return it")),
    registry_rows::Header(155, "Accept", registry_rows::kCountry),
    registry_rows::Header(156, "Accept", registry_rows::kCountry),
    registry_rows::Header(157, "Accept", {EArgument::BillType, 1, 16, "TYPE", "the bill type"}),
    registry_rows::Header(192, "Identify"),
    registry_rows::Header(213, "Identify"),
    registry_rows::Header(216, "Memory"),
    registry_rows::Header(227, "Accept"),
    registry_rows::Header(228, "Accept",
                          registry_rows::kOnOff("1 accept bills (master inhibit off), 0 inhibit")),
    registry_rows::Header(230, "Accept"),
    {kCodeModifyInhibits, nullptr, registry_rows::kNone,
     "--mask (without it the mask is only read)", EBusyMode::Idle, "Accept", "",
     registry_rows::kOwnHeader},
    registry_rows::Header(232, "Diagnostics"),
    registry_rows::Header(241, "Identify"),
    registry_rows::Header(242, "Identify"),
    registry_rows::Header(244, "Identify"),
    registry_rows::Header(245, "Identify"),
    registry_rows::Header(246, "Identify"),
    registry_rows::Header(247, "Identify"),
    registry_rows::Header(249, "Identify"),
    registry_rows::Header(250, "Network"),
    registry_rows::Header(251, "Network",
                          {EArgument::Address, 0, 255, "ADDRESS", "the new address, 0 to 255"}),
    registry_rows::Header(252, "Network"),
    registry_rows::Header(253, "Network"),
    registry_rows::Header(254, "Diagnostics"),
    {kCodePollAccept,
     "poll-accept",
     {EArgument::Number, 0, 7, "FLAGS",
      "1 decode bill types, 2 verbose, 4 random key change (add them)"},
     "",
     EBusyMode::PollAccept,
     "Accept",
     "",
     "a run: request-bill-id (157) for each type, then read-buffered-bill-events (159) polls"},
    {kCodePollRepeat, "poll-repeat", registry_rows::kNone, "", EBusyMode::PollRepeat, "Diagnostics",
     "", "a run of simple-poll (254)"},
    {kCodeEnableAll, "enable-all", registry_rows::kNone, "", EBusyMode::Idle, "Accept", "",
     "modify-inhibit-status (231), then modify-master-inhibit-status (228)"},
    {kCodeAbort, "abort", registry_rows::kNone, "", EBusyMode::Idle, "Accept", "",
     "sends nothing: it stops the run in progress"},
    {kCodeEnterCode, "enter-encryption-code",
     registry_rows::kSixDigits("the code the tool uses from now on"), "", EBusyMode::Idle,
     "Encryption", "", "sends nothing: the code in use changes"},
    {kCodeFreeCommand,
     "free-command",
     {EArgument::FreeText, 0, 0, "\"HEADER [DATA...]\"", "decimal bytes, quoted as one argument"},
     "",
     EBusyMode::Idle,
     "Free Command",
     "",
     "whatever header the operator types; the simulator answers the ones it knows"},
};

inline constexpr std::size_t kRegisteredCommands = std::size(kCommandRegistry);

// The index of the row of `code`, or kRegisteredCommands when it has none. (An index rather
// than a pointer: GCC does not take a pointer into the table as a constant once the
// sanitizers are on.)
constexpr std::size_t CommandIndex(int code) {
    for (std::size_t i = 0; i < kRegisteredCommands; ++i)
        if (kCommandRegistry[i].code == code) return i;
    return kRegisteredCommands;
}

// The row of `code`, or null.
inline const SCommandInfo* FindCommandInfo(int code) {
    const std::size_t i = CommandIndex(code);
    return i == kRegisteredCommands ? nullptr : &kCommandRegistry[i];
}

constexpr bool RegistrySorted() {
    for (std::size_t i = 1; i < kRegisteredCommands; ++i)
        if (kCommandRegistry[i - 1].code >= kCommandRegistry[i].code) return false;
    return true;
}
static_assert(RegistrySorted(), "keep the command registry sorted by code, one row a code");

// The runs' controls (live_modes.h) are registered commands, and each run is started by the one
// registered command that starts its busy mode.
constexpr bool RunsAgreeWithRegistry() {
    for (const SRunControls& run : kRunControls) {
        if (CommandIndex(run.stop) == kRegisteredCommands) return false;
        if (run.slippedIn != kNoSlippedCommand &&
            CommandIndex(run.slippedIn) == kRegisteredCommands)
            return false;
        int starters = 0;
        for (const SCommandInfo& row : kCommandRegistry)
            if (row.starts == run.mode) ++starters;
        if (starters != 1) return false;
    }
    return true;
}
static_assert(RunsAgreeWithRegistry(),
              "every run's stop control and slipped-in command is registered, and one registered "
              "command starts it");

}  // namespace quorlin
