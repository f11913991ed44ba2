// What the window tells the operator when the device stays silent: after a few transactions in a
// row without a good reply, one log line naming the likely cause and where to look, from what
// the last one saw on the line. The command line gives the same hints in its own words.
#pragma once

#include <QString>

#include "link/message.h"

namespace quorlin {

// Transactions in a row without a good reply before the window says something.
inline constexpr int kSilentBeforeGuidance = 3;

// The line for a transaction that got `echo` and `reply` (either may be empty).
QString SilenceGuidance(const Bytes& echo, const Bytes& reply, bool encrypted, const QString& port,
                        int destination);

}  // namespace quorlin
