// What a UART reads from a wire that others drive: the receiver's own speed against the
// senders', and several senders at once. A byte on the wire is a start bit (0), the data bits
// lowest first, and a stop bit (1); the idle line is 1, and where senders overlap a 0 wins, as
// on an open-collector bus. The receiver waits for a fall from 1 to 0, samples each bit in its
// middle at its own speed, and takes whatever it sampled, stop bit or not, as a real host port
// in raw mode does. So a host at another speed than the device reads (and is read as) garbage,
// and answers that overlap in time come out as one garbled stream.
//
// Times are nanoseconds from a common origin; a byte of `bitsPerByte` bits lasts the line's
// byte time (rounded up as CSimLine rounds it), and its bits share that time evenly.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "link/message.h"

namespace quorlin {

struct SUartFrame {
    unsigned baud = 9600;
    unsigned bitsPerByte = 10;
    bool operator==(const SUartFrame&) const = default;
};

// One byte's time on the wire, rounded up to the nanosecond.
std::chrono::nanoseconds UartByteTime(const SUartFrame& frame);

// Bytes one sender puts on the wire back to back from `start`.
struct SUartSend {
    std::chrono::nanoseconds start{0};
    SUartFrame frame;
    Bytes bytes;
};

struct SUartByte {
    std::chrono::nanoseconds end{0};  // when its stop bit is over at the receiver's speed
    std::uint8_t value = 0;
};

// What a receiver with `frame` reads from the wire the `sends` drive, in time order.
std::vector<SUartByte> ReadWire(std::span<const SUartSend> sends, const SUartFrame& frame);

}  // namespace quorlin
