// The operator's side as command objects see it: what a reply shows on the recycler pages, and
// the question a command may put to the operator between two of its steps. The window
// implements the displays with Qt; tests and the command-line front end with plain objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorlin {

using EightBytes = std::array<std::uint8_t, 8>;
using RecyclerStatus = std::array<std::uint8_t, 7>;  // status byte, then six counters

// The one question there is: the inhibit dialog, opened with the mask just read.
struct SOperatorQuestion {
    std::uint16_t inhibitMask = 0;
    // Whether the mask was read, and the read's log line ("Inhibits = ..." or why it failed):
    // a front that answers without asking (the command line) shows what was read.
    bool maskRead = false;
    std::wstring readText;
};
// The answer: the mask chosen with OK; nothing when the dialog was cancelled.
using OperatorAnswer = std::optional<std::uint16_t>;

class COperatorSide {
  public:
    virtual ~COperatorSide() = default;

    // Recycle Key page: the cipher key box.
    virtual void ShowCipherKey(const EightBytes& key) = 0;
    // Recycle page: status byte, eight bit texts and six counters.
    virtual void ShowRecyclerStatus(const RecyclerStatus& status) = 0;
};

}  // namespace quorlin
