#include "did_you_mean.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace quorlin {
namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours, each one edit; case does not count.
std::size_t Edits(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

std::optional<std::string> NearestWord(std::string_view typed,
                                       const std::vector<std::string>& candidates) {
    // Nothing typed that long is a name worth comparing (and the table stays small).
    constexpr std::size_t kLongest = 64;
    if (typed.empty() || typed.size() > kLongest) return std::nullopt;
    std::optional<std::string> best;
    std::size_t bestEdits = 0;
    for (const std::string& candidate : candidates) {
        const std::size_t edits = Edits(typed, candidate);
        const std::size_t longer = std::max(typed.size(), candidate.size());
        if (edits * 3 > longer || edits >= typed.size()) continue;
        if (!best || edits < bestEdits) {
            best = candidate;
            bestEdits = edits;
        }
    }
    return best;
}

}  // namespace quorlin
