// The command codes the engine knows: which object each one builds and which busy mode it
// starts. Codes not in the table are ignored. The local actions (command_codes.h) build no
// object and are handled by the engine itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/header.h"
#include "recycler/recycler_values.h"
#include "transaction/busy_mode.h"
#include "transaction/command_codes.h"
#include "transaction/engine_host.h"
#include "transaction/request.h"

namespace quorlin {

struct CBuildContext {
    unsigned destination;  // low 8 bits of the "Destination" setting
    long argument;         // the request's argument
    const SCommandRequest& request;
    CEngineFront& front;  // settings and displays, never page fields
    int activeCode;       // the active encryption code, six digits joined
    std::unique_ptr<CccTalkHeader>& pendingSlot;
    CRecyclerValues& recycler;
    // Logged at once, whether a command was built or not: the opening line a run's constructor
    // writes, or why nothing was built.
    std::wstring opening;
};

using CommandBuilder = std::unique_ptr<CccTalkHeader> (*)(CBuildContext&);

struct CommandEntry {
    int code;
    int busyMode;          // the EBusyMode the command starts; 0 (Idle) for single commands
    CommandBuilder build;  // may return nullptr: nothing is sent
};

// The busy mode a run starts, as the table holds it.
constexpr int Starts(EBusyMode mode) {
    return static_cast<int>(mode);
}

const CommandEntry* FindCommand(int code);
bool IsKnownCommandCode(int code);  // table entries and the local actions
// Every code IsKnownCommandCode accepts, in code order.
std::vector<int> KnownCommandCodes();

}  // namespace quorlin
