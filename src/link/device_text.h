// Text that came from a device (its names, codes, bill identifiers, barcodes) as the log may
// show it. A device can send any byte: a line end would start a log line of its own (a forged
// "Credit =" among them), an escape or a C1 byte would drive the operator's terminal. Printable
// ASCII is shown as it is; every other byte, and the backslash itself so that the result reads
// one way only, is written as an escape: \x1b, \x0a, \xe9, \\.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorlin {

std::wstring DeviceText(std::span<const std::uint8_t> bytes);
// The same for text kept one byte a character (a bill identifier held for its value digits).
// A character above 0xff, which no byte gives, is shown as \u{...}.
std::wstring DeviceText(std::wstring_view bytes);

}  // namespace quorlin
