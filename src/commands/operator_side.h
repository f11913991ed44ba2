// What command objects may ask of the operator's side while a reply is handled: the inhibit
// dialog, and the recycler pages' displays. The window implements it with Qt; tests and the
// command-line front end with plain objects.
#pragma once

#include <array>
#include <cstdint>

namespace quorlin {

using EightBytes = std::array<std::uint8_t, 8>;
using RecyclerStatus = std::array<std::uint8_t, 7>;  // status byte, then six counters

class COperatorSide {
  public:
    virtual ~COperatorSide() = default;

    // Modal inhibit dialog, opened with `current`; true and `chosen` set when closed with OK.
    virtual bool AskInhibitMask(std::uint16_t current, std::uint16_t& chosen) = 0;

    // Recycle Key page: the cipher key box.
    virtual void ShowCipherKey(const EightBytes& key) = 0;
    // Recycle page: status byte, eight bit texts and six counters.
    virtual void ShowRecyclerStatus(const RecyclerStatus& status) = 0;
};

}  // namespace quorlin
