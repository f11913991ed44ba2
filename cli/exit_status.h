// quorlin-cli's exit status: what a script on a production line may rely on.
#pragma once

namespace quorlin {

inline constexpr int kExitOk = 0;        // every command ended well
inline constexpr int kExitFailed = 1;    // a command failed, a run got no good reply or lost events
inline constexpr int kExitRefused = 2;   // usage error, refused input, port not opened or lost
inline constexpr int kExitHungUp = 129;  // the terminal closed (128 + SIGHUP)
inline constexpr int kExitInterrupted = 130;  // Ctrl-C (128 + SIGINT, as shells report it)

}  // namespace quorlin
