// What the monitor heard, kept in files.
//
// Text capture: one event a line, "<ms> <req|reply|skip> <hex bytes>", the bytes as they
// travelled on the wire (still enciphered), so that a replay reads them exactly as the live
// monitor did. Lines starting with '#' are comments; "# encryption code NNNNNN" records that
// the listening ran with encryption on and the code it started with.
//
// Pcap: one frame a packet, link type DLT_USER0, the bytes as read (deciphered where the code
// allowed), for the public ccTalk dissectors of Wireshark.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "monitor/bus_decoder.h"
#include "monitor/wire_event.h"

namespace quorlin {

inline constexpr std::uint32_t kPcapLinkTypeUser0 = 147;

// The comment lines a capture starts with.
std::string CaptureHeader(const MonitorSettings& settings);

// One event as a capture line, "\n" included.
std::string CaptureLine(const WireEvent& event);

// One line of a capture, read back.
struct CaptureLineContent {
    enum class Kind { Nothing, Event, Code };
    Kind kind = Kind::Nothing;  // Nothing: empty line or comment
    WireEvent event;
    int code = 0;
};

// False, with the reason, when the line is not one a capture holds.
bool ReadCaptureLine(const std::string& line, CaptureLineContent& content, std::string& error);

class CPcapWriter {
  public:
    // Writes the file header at once; packet times count from `start`.
    CPcapWriter(std::ostream& out, std::chrono::system_clock::time_point start);
    void Write(MonitorTime time, std::span<const std::uint8_t> frame);

  private:
    std::ostream& out_;
    std::chrono::microseconds start_;
};

}  // namespace quorlin
