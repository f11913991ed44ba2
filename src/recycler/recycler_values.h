// The recycler values the engine keeps between commands (all zero until first filled).
#pragma once

#include "commands/operator_side.h"

namespace quorlin {

struct CRecyclerValues {
    EightBytes pumpRng{};      // the challenge last sent with header 22
    EightBytes cipherKey{};    // the key of the last good header 23 reply
    EightBytes dispenseKey{};  // the key sent with the last header 28
};

}  // namespace quorlin
