// Control lines that play the operator's side of the simulated bus: bills, events, barcodes,
// fault injection and more devices. They act on the first device of the bus.
//
//   credit T        bill type T (1..16) validated and stacked
//   escrow T        bill type T validated and held in escrow
//   event B         status event B (0..20)
//   barcode TEXT    barcode ticket read (event 0,20); TEXT is 1..255 printable characters
//   reply MODE      normal | nak | busy | silent | corrupt | noecho, for the replies that follow;
//                   normal also cancels the faults below that are still waiting
//   late MS         the next reply leaves MS ms (1..60000) later than usual
//   lose            the next reply is lost on the wire; the device has acted on its request
//   damage          the next byte the host writes (the first of its next request) comes back
//                   damaged in the echo; the device hears it intact
//   ignore MS       the devices hear nothing for MS ms (1..60000); echoes still come back
//   reset           the device resets itself: event counter 0, no events, escrow empty
//   jump N          the event counter moves on by N (1..255, past 255 to 1), the events stay
//   add ADDRESS     another device at ADDRESS (2..255) on the bus
//   status          the device's code and event counter, how long it kept its codes
//                   (median and longest), requests it could not read under its code, polls
//                   answered, bills stacked and the bill in escrow
//   speed           the line's speed as the host last set it before a write, and the devices'
//                   when --baud fixes another
//   quit            end of the session
//
// "late", "lose" and "damage" act once, on the next reply or echo there is. Blank lines and
// lines starting with '#' are ignored. A refused line changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "line.h"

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

// `now` starts the spell of "ignore".
SControlResult ApplyControlLine(CSimLine& line, std::string_view text, SimTime now);

}  // namespace quorlin
