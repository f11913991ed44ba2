// "Did you mean ...?" for a word the command line does not know: the known word nearest to it
// by the edits that typing makes (a letter missed, added, changed or two swapped), case aside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The candidate nearest to `typed`, when it is near enough to be what was meant: at most one
// edit in three letters of the longer word, and at least one edit fewer than the word's length.
// The first of equally near candidates.
std::optional<std::string> NearestWord(std::string_view typed,
                                       const std::vector<std::string>& candidates);

}  // namespace quorlin
