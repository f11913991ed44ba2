// Which commands can be asked for in which busy mode. While nothing runs every command can;
// while a run is in progress only its stop control reaches it (and, in a bill-acceptance run,
// the free command it slips in between two polls), and everything else waits for the run to
// end. The pages enable their buttons by this table and the command line lets script lines
// through by it, so that a script can do in a run exactly what an operator can.
#pragma once

#include "transaction/busy_mode.h"
#include "transaction/command_codes.h"

namespace quorlin {

// Busy modes as a bit set: bit m set means "live in busy mode m".
using ModeSet = unsigned;
constexpr ModeSet InModes(EBusyMode mode) {
    return 1u << static_cast<unsigned>(mode);
}
inline constexpr ModeSet kIdleOnly = InModes(EBusyMode::Idle);  // every ordinary command

inline constexpr int kNoSlippedCommand = 0;  // no command has code 0

// What a run lets through while it goes on.
struct SRunControls {
    EBusyMode mode;
    int stop;       // the control that ends it: Abort or Emergency Stop
    int slippedIn;  // a command it takes in between two of its own steps, or kNoSlippedCommand
};

inline constexpr SRunControls kRunControls[] = {
    {EBusyMode::PollAccept, kCodeAbort, kCodeFreeCommand},
    {EBusyMode::PollRepeat, kCodeAbort, kNoSlippedCommand},
    {EBusyMode::Dispense, kCodeEmergencyStop, kNoSlippedCommand},
    {EBusyMode::Store, kCodeEmergencyStop, kNoSlippedCommand},
};

// The controls of the runs; none for Idle.
constexpr const SRunControls* RunControls(EBusyMode mode) {
    for (const SRunControls& run : kRunControls) {
        if (run.mode == mode) return &run;
    }
    return nullptr;
}

// Abort and Emergency Stop: they act on a run and have nothing to do without one.
constexpr bool IsStopCode(int code) {
    for (const SRunControls& run : kRunControls) {
        if (run.stop == code) return true;
    }
    return false;
}

// The busy modes in which a control that asks for `code` is live.
constexpr ModeSet LiveModes(int code) {
    ModeSet modes = IsStopCode(code) ? 0 : kIdleOnly;
    for (const SRunControls& run : kRunControls) {
        if (run.stop == code || run.slippedIn == code) modes |= InModes(run.mode);
    }
    return modes;
}

constexpr bool IsLive(int code, EBusyMode mode) {
    return (LiveModes(code) & InModes(mode)) != 0;
}

}  // namespace quorlin
