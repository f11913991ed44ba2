// The packet dissector behind "Debug Last": the last echo (Tx) and reply (Rx) taken apart field
// by field, as text, with the spans to colour so that each field looks alike in the raw byte
// line and in its own line. Toolkit-free: the window only paints what it is given. The header
// names are those of commands/header_id.h.
//
// The bytes come from the device and are not trusted: any length, a length byte that lies, or
// no bytes at all give a text, and nothing outside the given bytes is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands/header_id.h"
#include "link/message.h"

namespace quorlin {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kDestinationColour{0, 255, 0};
inline constexpr Rgb kLengthColour{255, 0, 0};
inline constexpr Rgb kHeaderColour{0, 0, 255};
inline constexpr Rgb kCrcColour{255, 0, 255};

// `length` characters of the text from `offset` take `colour`; the rest keeps the default.
struct ColouredSpan {
    std::size_t offset;
    std::size_t length;
    Rgb colour;
    friend bool operator==(const ColouredSpan&, const ColouredSpan&) = default;
};

struct Dissection {
    std::wstring text;  // every line ends with "\r\n"
    std::vector<ColouredSpan> spans;
};

// Tx lines, two empty lines, Rx lines.
Dissection Dissect(std::span<const std::uint8_t> tx, std::span<const std::uint8_t> rx);

// The same dissection with each "\r\n" as one "\n" and the spans moved to match: text widgets
// count a line break as one character.
Dissection WithLineFeeds(const Dissection& dissection);

// "Buffer Last": "Tx =" and the echo bytes (or " No command sent yet"), "Rx =" and the reply
// bytes (or " Not a bean"), each line ending with "\r\n".
std::wstring BufferLastText(std::span<const std::uint8_t> echo,
                            std::span<const std::uint8_t> reply);

}  // namespace quorlin
