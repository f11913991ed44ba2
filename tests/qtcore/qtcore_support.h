// Helpers for the QtCore adapter's tests.
#pragma once

#include <functional>

namespace quorlin::test {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; the result says which.
// For events posted from other threads; never a stand-in for a fixed delay.
bool WaitForEvents(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace quorlin::test
