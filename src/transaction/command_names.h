// The commands by name, as the command line takes them: every command code the engine knows has
// one name, in lower case with dashes between the words. A code that sends a ccTalk header is
// named after the header ("simple-poll" for 254, "request-manufacturer-id" for 246); the
// recycler's own headers and the local codes (runs, composites, local actions) have names of
// their own ("recycler-dispense", "poll-accept", "abort"), in their rows of the command registry
// (command_registry.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

// Empty for a code the engine does not know.
std::string CommandName(int code);
std::optional<int> CommandByName(std::string_view name);

}  // namespace quorlin
