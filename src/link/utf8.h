// Text as UTF-8, the encoding of the command line's output and of the session record.
#pragma once

#include <string>
#include <string_view>

namespace quorlin {

// `text` in UTF-8 behind what `out` holds: plain ASCII as it is, any other character in two
// to four bytes, what no character can be (a surrogate, beyond U+10FFFF) as U+FFFD.
void AppendUtf8(std::string& out, std::wstring_view text);

}  // namespace quorlin
