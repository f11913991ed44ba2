// What the bus monitor hears, before anything is read into it: a frame cut from the stream,
// a raw address byte that answered an address poll, or a run of bytes that belongs to no
// frame. Times count from the start of listening.
#pragma once

#include <chrono>

#include "link/message.h"

namespace quorlin {

using MonitorTime = std::chrono::microseconds;

struct WireEvent {
    enum class Kind { Frame, Skipped, AddressAnswer };
    Kind kind = Kind::Frame;
    MonitorTime time{0};  // arrival of the first byte
    Bytes bytes;          // as they travelled on the wire (still enciphered)
    friend bool operator==(const WireEvent&, const WireEvent&) = default;
};

}  // namespace quorlin
