#include "monitor/capture.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

namespace quorlin {
namespace {

constexpr std::string_view kCodeComment = "# encryption code ";
constexpr std::string_view kChecksumComment = "# checksum ";
constexpr std::size_t kMostSkipped = 256;
constexpr long long kLatestMs = 1000LL * 60 * 60 * 24 * 365 * 100;  // a century of listening

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

void PutLittle(std::ostream& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.put(static_cast<char>((value >> (8 * k)) & 0xFF));
}

}  // namespace

std::string CaptureHeader(const MonitorSettings& settings) {
    std::string header =
        "# Quorlin bus capture: milliseconds since start, req|reply|skip|addr, bytes";
    header += " as on the wire\n";
    if (settings.encrypt) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", settings.code);
        header += std::string(kCodeComment) + code + "\n";
    }
    if (settings.checksum != MonitorChecksum::Auto)
        header += std::string(kChecksumComment) + ChecksumWord(settings.checksum) + "\n";
    return header;
}

std::string CaptureLine(const WireEvent& event) {
    std::string line =
        std::to_string(event.time.count() / 1000) + " " + DirectionWord(DirectionOf(event));
    for (std::uint8_t b : event.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line + "\n";
}

bool ReadCaptureLine(const std::string& text, CaptureLineContent& content, std::string& error) {
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    content = CaptureLineContent{};
    if (line.starts_with(kCodeComment)) {
        const std::string_view digits = line.substr(kCodeComment.size());
        if (digits.size() != 6 || !ReadNumber(digits, content.code)) {
            error = "the encryption code must be six digits";
            return false;
        }
        content.kind = CaptureLineContent::Kind::Code;
        return true;
    }
    if (line.starts_with(kChecksumComment)) {
        if (!ReadChecksumWord(std::string(line.substr(kChecksumComment.size())),
                              content.checksum)) {
            error = "the checksum is crc16, sum8 or auto";
            return false;
        }
        content.kind = CaptureLineContent::Kind::Checksum;
        return true;
    }
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].starts_with('#')) return true;

    long long ms = 0;
    if (!ReadNumber(words[0], ms) || ms < 0 || ms > kLatestMs) {
        error = "a line starts with its time in milliseconds";
        return false;
    }
    if (words.size() < 3) {
        error = "a line needs a time, a direction and at least one byte";
        return false;
    }
    WireEvent& event = content.event;
    event.time = std::chrono::milliseconds(ms);
    for (std::size_t k = 2; k < words.size(); ++k) {
        unsigned value = 0;
        if (words[k].size() != 2 || !ReadNumber(words[k], value, 16)) {
            error = "bytes are two hexadecimal digits each, not '" + std::string(words[k]) + "'";
            return false;
        }
        event.bytes.push_back(static_cast<std::uint8_t>(value));
    }
    const std::string_view direction = words[1];
    const Bytes& b = event.bytes;
    if (direction == DirectionWord(WireDirection::Skipped)) {
        event.kind = WireEvent::Kind::Skipped;
        if (b.size() > kMostSkipped) {
            error = "a skipped run holds at most 256 bytes";
            return false;
        }
    } else if (direction == DirectionWord(WireDirection::Address)) {
        event.kind = WireEvent::Kind::AddressAnswer;
        if (b.size() != 1) {
            error = "an address answer is one byte";
            return false;
        }
    } else if (direction == DirectionWord(WireDirection::Request) ||
               direction == DirectionWord(WireDirection::Reply)) {
        event.kind = WireEvent::Kind::Frame;
        if (b.size() < kMessageOverhead || b.size() != b[1] + kMessageOverhead) {
            error = "a frame is as long as its length byte says (that byte + 5)";
            return false;
        }
        if (direction != DirectionWord(DirectionOf(event))) {
            error = "a frame to address 1 is a reply, any other a request";
            return false;
        }
    } else {
        error = "the direction is req, reply, skip or addr, not '" + std::string(direction) + "'";
        return false;
    }
    content.kind = CaptureLineContent::Kind::Event;
    return true;
}

CPcapWriter::CPcapWriter(std::ostream& out, std::chrono::system_clock::time_point start)
    : out_(out),
      start_(std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch())) {
    PutLittle(out_, 0xA1B2C3D4, 4);  // microsecond time stamps, written little-endian
    PutLittle(out_, 2, 2);           // version 2.4
    PutLittle(out_, 4, 2);
    PutLittle(out_, 0, 4);      // time zone: UTC
    PutLittle(out_, 0, 4);      // accuracy
    PutLittle(out_, 65535, 4);  // longest packet kept
    PutLittle(out_, kPcapLinkTypeUser0, 4);
    out_.flush();
}

void CPcapWriter::Write(MonitorTime time, std::uint8_t pseudoHeader,
                        std::span<const std::uint8_t> bytes) {
    const long long at = (start_ + time).count();
    const auto length = static_cast<std::uint32_t>(bytes.size() + 1);
    PutLittle(out_, static_cast<std::uint32_t>(at / 1000000), 4);
    PutLittle(out_, static_cast<std::uint32_t>(at % 1000000), 4);
    PutLittle(out_, length, 4);
    PutLittle(out_, length, 4);
    out_.put(static_cast<char>(pseudoHeader));
    out_.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    out_.flush();
}

std::uint8_t PcapPseudoHeaderOf(const DecodedEvent& read, bool encrypt) {
    switch (read.direction) {
        case WireDirection::Request:
        case WireDirection::Reply: {
            const std::uint8_t kind =
                read.direction == WireDirection::Request ? kPcapRequest : kPcapReply;
            if (!encrypt) return kind;
            // An enciphered frame the code could not read is shown as it travelled.
            return kind | (read.checksumOk ? kPcapDeciphered : kPcapEnciphered);
        }
        case WireDirection::Address:
            return kPcapAddressAnswer;
        case WireDirection::Skipped:
            break;
    }
    return kPcapSkipped;
}

}  // namespace quorlin
