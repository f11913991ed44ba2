// Trace lines ("ComFinish\n" and the like) for the developer's debug output. Silent unless a
// sink is installed.
#pragma once

#include <functional>
#include <string_view>

namespace quorlin {

using TraceSink = std::function<void(std::wstring_view)>;

void SetTraceSink(TraceSink sink);
void Trace(std::wstring_view line);

}  // namespace quorlin
