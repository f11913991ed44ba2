#include "transaction/dissector.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quorlin {
namespace {

constexpr const wchar_t* kCrLf = L"\r\n";

std::wstring Format(const wchar_t* format, int value) {
    std::array<wchar_t, 32> buffer{};
    std::swprintf(buffer.data(), buffer.size(), format, value);
    return buffer.data();
}

// Lays out one message and records where its fields stand, so that the spans come from the
// very steps that write the text.
class CMessageWriter {
  public:
    CMessageWriter(Dissection& out, std::span<const std::uint8_t> bytes) : out_(out), b_(bytes) {}

    void Write(const wchar_t* label, std::span<const HeaderName> names) {
        const std::size_t n = b_.size();
        rawLine_ = out_.text.size();
        out_.text += label;
        for (auto byte : b_) out_.text += Format(L" %03d", byte);
        out_.text += kCrLf;
        if (n >= 1) {
            out_.text += kCrLf;
            const std::size_t line = Line(Format(L"Destination\t: %03d", b_[0]));
            Colour(0, line, kDestinationColour);
        }
        if (n >= 2) {
            const std::size_t line = Line(Format(L"Data length\t: %03d", b_[1]));
            Colour(1, line, kLengthColour);
        }
        if (n >= 3) Colour(2, kNoLine, kCrcColour);
        if (n >= 4) {
            const std::size_t line =
                Line(Format(L"Header\t\t: %03d - ", b_[3]) + FindHeaderName(names, b_[3]));
            Colour(3, line, kHeaderColour);
        }
        if (n >= 6) {
            std::wstring data = L"Data\t\t:";
            for (std::size_t k = 4; k + 1 < n; ++k) data += Format(L" %03d", b_[k]);
            Line(data);
        }
        if (n >= 5) {
            std::wstring crc = Format(L"CRC\t\t: %05d", b_[2] + 256 * b_[n - 1]);
            crc += Format(L" (Low : %03d", b_[2]);
            crc += Format(L"  High : %03d)", b_[n - 1]);
            const std::size_t line = Line(crc);
            Colour(n - 1, line, kCrcColour);
        }
    }

  private:
    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

    // Writes a field line and returns where it starts.
    std::size_t Line(const std::wstring& content) {
        const std::size_t start = out_.text.size();
        out_.text += content;
        out_.text += kCrLf;
        return start;
    }

    // The three digits of byte k in the raw line (after the four-character label, each byte
    // is a space and three digits), and the field's whole line, line end included.
    void Colour(std::size_t k, std::size_t line, Rgb colour) {
        out_.spans.push_back({rawLine_ + 4 * k + 5, 3, colour});
        if (line != kNoLine) out_.spans.push_back({line, out_.text.size() - line, colour});
    }

    Dissection& out_;
    std::span<const std::uint8_t> b_;
    std::size_t rawLine_ = 0;
};

void AppendBytes(std::wstring& text, std::span<const std::uint8_t> bytes, const wchar_t* none) {
    if (bytes.empty()) text += none;
    for (auto byte : bytes) text += Format(L" %03d", byte);
    text += kCrLf;
}

}  // namespace

Dissection Dissect(std::span<const std::uint8_t> tx, std::span<const std::uint8_t> rx) {
    Dissection out;
    CMessageWriter(out, tx).Write(L"Tx :", RequestHeaderNames());
    out.text += kCrLf;
    out.text += kCrLf;
    CMessageWriter(out, rx).Write(L"Rx :", ReplyHeaderNames());
    return out;
}

Dissection WithLineFeeds(const Dissection& dissection) {
    const std::wstring& from = dissection.text;
    // removedBefore[i]: how many '\r' of a "\r\n" pair stand before offset i.
    std::vector<std::size_t> removedBefore(from.size() + 1, 0);
    Dissection out;
    out.text.reserve(from.size());
    std::size_t removed = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        removedBefore[i] = removed;
        if (from[i] == L'\r' && i + 1 < from.size() && from[i + 1] == L'\n') {
            ++removed;
        } else {
            out.text += from[i];
        }
    }
    removedBefore[from.size()] = removed;
    for (const ColouredSpan& span : dissection.spans) {
        const std::size_t begin = std::min(span.offset, from.size());
        const std::size_t end = std::min(span.offset + span.length, from.size());
        const std::size_t newBegin = begin - removedBefore[begin];
        out.spans.push_back({newBegin, end - removedBefore[end] - newBegin, span.colour});
    }
    return out;
}

std::wstring BufferLastText(std::span<const std::uint8_t> echo,
                            std::span<const std::uint8_t> reply) {
    std::wstring text = L"Tx =";
    AppendBytes(text, echo, L" No command sent yet");
    text += L"Rx =";
    AppendBytes(text, reply, L" Not a bean");
    return text;
}

}  // namespace quorlin
