// What the monitor heard, kept in files.
//
// Text capture: one event a line, "<ms> <req|reply|skip|addr> <hex bytes>", the bytes as they
// travelled on the wire (still enciphered), so that a replay reads them exactly as the live
// monitor did ("addr": the one raw byte of an address poll answer). Lines starting with '#' are
// comments; "# encryption code NNNNNN" records that the listening ran with encryption on and
// the code it started with, "# checksum crc16|sum8" the checksum it was told to use.
//
// Pcap: one record for each frame, address answer and run of skipped bytes, link type USER0
// (147). Each record starts with one pseudo-header byte:
//   bits 0-1  0 a request (host to device), 1 a reply (device to host), 2 the raw address byte
//             a device answered an address poll with (device to host), 3 bytes that belong to
//             no frame (direction unknown)
//   bit 2     the bus is enciphered and the monitor read the frame under its code: the bytes
//             that follow are deciphered
//   bit 3     the bus is enciphered and the monitor could not read the frame: the bytes are as
//             they travelled
//   bits 4-7  0
// then the bytes as the monitor read them. Wireshark reads these records with the dissector
// built with Quorlin (quorlin-cctalk.lua, from packaging/wireshark/).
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

enum PcapPseudoHeader : std::uint8_t {
    kPcapRequest = 0,
    kPcapReply = 1,
    kPcapAddressAnswer = 2,
    kPcapSkipped = 3,
    kPcapDeciphered = 0x04,
    kPcapEnciphered = 0x08,
};

// The pseudo-header byte of an event as the monitor read it on a bus enciphered or not.
std::uint8_t PcapPseudoHeaderOf(const DecodedEvent& read, bool encrypt);

// The comment lines a capture starts with.
std::string CaptureHeader(const MonitorSettings& settings);

// One event as a capture line, "\n" included.
std::string CaptureLine(const WireEvent& event);

// One line of a capture, read back.
struct CaptureLineContent {
    enum class Kind { Nothing, Event, Code, Checksum };
    Kind kind = Kind::Nothing;  // Nothing: empty line or comment
    WireEvent event;
    int code = 0;
    MonitorChecksum checksum = MonitorChecksum::Auto;
};

// False, with the reason, when the line is not one a capture holds.
bool ReadCaptureLine(const std::string& line, CaptureLineContent& content, std::string& error);

class CPcapWriter {
  public:
    // Writes the file header at once; packet times count from `start`.
    CPcapWriter(std::ostream& out, std::chrono::system_clock::time_point start);
    void Write(MonitorTime time, std::uint8_t pseudoHeader, std::span<const std::uint8_t> bytes);

  private:
    std::ostream& out_;
    std::chrono::microseconds start_;
};

}  // namespace quorlin
