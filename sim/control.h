// Control lines that play the operator's side of the simulated bus: bills, events, barcodes,
// fault injection and more devices. They act on the first device of the bus.
//
//   credit T        bill type T (1..16) validated and stacked
//   escrow T        bill type T validated and held in escrow
//   event B         status event B (0..20)
//   barcode TEXT    barcode ticket read (event 0,20); TEXT is 1..255 printable characters
//   reply MODE      normal | nak | busy | silent | corrupt | noecho, for the replies that follow
//   add ADDRESS     another device at ADDRESS (2..255) on the bus
//   quit            end of the session
//
// Blank lines and lines starting with '#' are ignored. A refused line changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "bus.h"

namespace quorlin {

enum class EControlStatus {
    Accepted,  // message: the acknowledgement, starting with "ok "
    Refused,   // message: why, starting with "error: "
    Quit,      // message: the acknowledgement
    Ignored,   // blank line or comment; no message
};

struct SControlResult {
    EControlStatus status = EControlStatus::Ignored;
    std::string message;
};

SControlResult ApplyControlLine(CSimBus& bus, std::string_view line);

}  // namespace quorlin
