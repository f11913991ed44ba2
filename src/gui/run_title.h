// A run as the operator knows it: by the text of the button that started it. The status bar's
// stop button, the word when closing is refused and the Accept page's busy lamp name it alike.
#pragma once

#include <QString>

#include "transaction/busy_mode.h"

namespace quorlin {

// Empty for Idle.
QString RunTitle(EBusyMode mode);

}  // namespace quorlin
