// quorlin-cli's exit status: what a script on a production line may rely on.
#pragma once

#include <csignal>

namespace quorlin {

inline constexpr int kExitOk = 0;        // every command and transaction ended well
inline constexpr int kExitFailed = 1;    // a failed command or transaction, a doubt, events lost
inline constexpr int kExitRefused = 2;   // usage error, refused input, port not opened or lost

// The signals that end a session as Ctrl-C does, the port restored: Ctrl-C, a termination and a
// hang-up (the terminal closed).
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The exit status after one of them: 128 + its number, as shells report it (129 SIGHUP,
// 130 SIGINT, 143 SIGTERM).
constexpr int ExitStatusForSignal(int signal) { return 128 + signal; }

// Of two signals that came together, the one passed on: a hang-up says the most, then a
// termination, then Ctrl-C. 0 stands for none.
constexpr int WeightierSignal(int a, int b) {
    constexpr auto rank = [](int s) { return s == SIGHUP ? 3 : s == SIGTERM ? 2 : s == 0 ? 0 : 1; };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace quorlin
