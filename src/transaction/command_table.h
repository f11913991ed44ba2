// The command codes the engine knows: which object each one builds and which busy mode it
// starts. Codes not in the table are ignored. The local actions 30, 259 (stop flag) and 260
// (enter the encryption code) build no object and are handled by the engine itself.
#pragma once

#include <memory>
#include <string>

#include "commands/header.h"
#include "recycler/recycler_values.h"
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
    std::wstring opening;  // text a run's constructor writes, logged at once
};

using CommandBuilder = std::unique_ptr<CccTalkHeader> (*)(CBuildContext&);

struct CommandEntry {
    int code;
    int busyMode;          // 0 for single commands
    CommandBuilder build;  // may return nullptr: nothing is sent
};

inline constexpr int kCodeEmergencyStop = 30;
inline constexpr int kCodeAbort = 259;
inline constexpr int kCodeEnterCode = 260;
inline constexpr int kCodeFreeCommand = 261;

const CommandEntry* FindCommand(int code);
bool IsKnownCommandCode(int code);  // table entries and the local actions

}  // namespace quorlin
