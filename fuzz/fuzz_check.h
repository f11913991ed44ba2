// How a fuzz target reports a broken promise: a trap, which libFuzzer records as a crash with
// the input that caused it.
#pragma once

namespace quorlin::fuzz {

[[noreturn]] inline void Fail() {
    __builtin_trap();
}

inline void Check(bool condition) {
    if (!condition) Fail();
}

}  // namespace quorlin::fuzz
