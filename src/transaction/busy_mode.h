// The busy mode: which long-running command is in progress. The engine sets it; every page
// enables its controls by it, and the menus and the close box follow it.
#pragma once

namespace quorlin {

enum class EBusyMode {
    Idle = 0,        // nothing runs; every page is usable
    PollAccept = 1,  // the bill-acceptance run
    PollRepeat = 2,  // the repeated simple poll
    Dispense = 3,    // the recycler's dispense sequence
    Store = 4,       // the recycler's store sequence
};

inline constexpr EBusyMode kBusyModes[] = {EBusyMode::Idle, EBusyMode::PollAccept,
                                           EBusyMode::PollRepeat, EBusyMode::Dispense,
                                           EBusyMode::Store};

}  // namespace quorlin
