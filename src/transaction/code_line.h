// "[Code] NNNNNN": how a change of the encryption code in use is written wherever it has to
// outlive the run (the command line's output, the window's log and so the session record).
// The code is not a saved setting; a device left on another code answers nobody until that code
// is entered again, and this line is where the operator finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

// The line, without a line end.
std::wstring CodeLine(int code);

// The code a line gives: "[Code] " and six digits at its end (a time stamp before it, as in a
// session record, is allowed); none for any other line.
std::optional<int> CodeOfLine(std::string_view line);

}  // namespace quorlin
