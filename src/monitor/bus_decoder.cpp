#include "monitor/bus_decoder.h"

#include <cstdio>

#include "commands/header.h"
#include "commands/header_id.h"
#include "link/utf8.h"
#include "transaction/dissector.h"

namespace quorlin {
namespace {

std::wstring CodeText(const CodeDigits& code) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%06d", JoinCode(code));
    return text;
}

// A reading as one line: its lines joined with "; ", and characters that would move the
// cursor or switch a terminal's mode shown as '.'.
std::wstring OneLine(const std::wstring& text) {
    std::wstring line;
    std::wstring piece;
    auto endPiece = [&] {
        if (piece.empty()) return;
        if (!line.empty()) line += L"; ";
        line += piece;
        piece.clear();
    };
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            endPiece();
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            piece += L'.';
        } else {
            piece += c;
        }
    }
    endPiece();
    return line;
}

std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

const wchar_t* ChecksumName(EChecksum checksum) {
    return checksum == EChecksum::Sum8 ? L"8-bit sum" : L"16-bit CRC";
}

// A message in the 8-bit sum's layout in the CRC's, which the command objects read: the
// source byte gives way to the CRC.
Bytes InCrcLayout(const Bytes& sum8) {
    return BuildMessage(sum8[0], sum8[3], std::span(sum8).subspan(4, sum8[1]));
}

bool IsAddressPoll(std::uint8_t header) {
    return header == HeaderByte(EHeader::AddressPoll) ||
           header == HeaderByte(EHeader::AddressClash);
}

}  // namespace

const char* ChecksumWord(MonitorChecksum checksum) {
    switch (checksum) {
        case MonitorChecksum::Crc16:
            return "crc16";
        case MonitorChecksum::Sum8:
            return "sum8";
        case MonitorChecksum::Auto:
            break;
    }
    return "auto";
}

bool ReadChecksumWord(const std::string& word, MonitorChecksum& checksum) {
    for (const MonitorChecksum c : kMonitorChecksums) {
        if (word == ChecksumWord(c)) {
            checksum = c;
            return true;
        }
    }
    return false;
}

const char* DirectionWord(WireDirection direction) {
    switch (direction) {
        case WireDirection::Request:
            return "req";
        case WireDirection::Reply:
            return "reply";
        case WireDirection::Address:
            return "addr";
        case WireDirection::Skipped:
            break;
    }
    return "skip";
}

const wchar_t* MonitorHeaderName(WireDirection direction, std::uint8_t header) {
    return FindHeaderName(
        direction == WireDirection::Reply ? ReplyHeaderNames() : RequestHeaderNames(), header);
}

WireDirection DirectionOf(const WireEvent& event) {
    if (event.kind == WireEvent::Kind::Skipped) return WireDirection::Skipped;
    if (event.kind == WireEvent::Kind::AddressAnswer) return WireDirection::Address;
    return !event.bytes.empty() && event.bytes[0] == kHostAddress ? WireDirection::Reply
                                                                  : WireDirection::Request;
}

namespace {

// Wide text into the line: as it is into a wide line, as UTF-8 into a narrow one.
void AppendText(std::wstring& line, std::wstring_view text) {
    line += text;
}
void AppendText(std::string& line, std::wstring_view text) {
    AppendUtf8(line, text);
}

// "<ms, 8 wide> ms  <direction, 5 wide, left> |", written by hand: a formatted print per line
// is a good part of a busy bus's cost.
template <typename Line>
void AppendLineHead(Line& text, MonitorTime time, WireDirection direction) {
    using Char = typename Line::value_type;
    const long long ms = static_cast<long long>(time.count() / 1000);
    if (ms < 0) {
        wchar_t head[48];
        std::swprintf(head, 48, L"%8lld ms  %-5s |", ms, DirectionWord(direction));
        AppendText(text, head);
        return;
    }
    Char digits[24];
    int n = 0;
    for (unsigned long long v = static_cast<unsigned long long>(ms); n == 0 || v != 0; v /= 10)
        digits[n++] = static_cast<Char>('0' + v % 10);
    text.append(n < 8 ? static_cast<std::size_t>(8 - n) : 0, Char(' '));
    while (n > 0) text += digits[--n];
    for (const char c : {' ', 'm', 's', ' ', ' '}) text += static_cast<Char>(c);
    const char* word = DirectionWord(direction);
    std::size_t width = 0;
    for (; word[width] != '\0'; ++width) text += static_cast<Char>(word[width]);
    text.append(width < 5 ? 5 - width : 0, Char(' '));
    text += Char(' ');
    text += Char('|');
}

template <typename Line>
void AppendSeparated(Line& text, std::wstring_view part) {
    using Char = typename Line::value_type;
    text += Char(' ');
    text += Char('|');
    text += Char(' ');
    AppendText(text, part);
}

// The line, with the spans the window colours when `spans` is given (wide lines only).
template <typename Line>
void BuildMonitorLine(const DecodedEvent& event, Line& text, std::vector<ColouredSpan>* spans) {
    using Char = typename Line::value_type;
    const std::size_t n = event.bytes.size();
    text.reserve(text.size() + 24 + 3 * n + event.name.size() + event.reading.size() + 3 * 3);
    AppendLineHead(text, event.time, event.direction);
    const bool frame =
        event.direction == WireDirection::Request || event.direction == WireDirection::Reply;
    const bool read = frame && !event.name.empty();
    for (std::size_t k = 0; k < n; ++k) {
        // By hand: a formatted print for every byte is most of a busy bus's cost.
        constexpr char kDigits[] = "0123456789ABCDEF";
        const std::size_t at = text.size() + 1;
        text += Char(' ');
        text += static_cast<Char>(kDigits[event.bytes[k] >> 4]);
        text += static_cast<Char>(kDigits[event.bytes[k] & 0x0F]);
        if (spans == nullptr) continue;
        const Rgb* colour = nullptr;
        if (frame && k == 0) colour = &kDestinationColour;
        if (frame && k == 1) colour = &kLengthColour;
        if (read && (k == 2 || (k + 1 == n && n >= 5))) colour = &kCrcColour;
        if (read && k == 3 && n >= 5) colour = &kHeaderColour;
        if (colour != nullptr) spans->push_back({at, 2, *colour});
    }
    if (!event.name.empty()) {
        if (spans != nullptr) spans->push_back({text.size() + 3, event.name.size(), kHeaderColour});
        AppendSeparated(text, event.name);
    }
    if (!event.reading.empty()) AppendSeparated(text, event.reading);
    for (const std::wstring& mark : event.marks) AppendSeparated(text, mark);
}

}  // namespace

std::wstring MonitorLine(const DecodedEvent& event) {
    std::wstring text;
    BuildMonitorLine(event, text, nullptr);
    return text;
}

void AppendMonitorLine(std::string& out, const DecodedEvent& event) {
    BuildMonitorLine(event, out, nullptr);
}

Dissection ColouredMonitorLine(const DecodedEvent& event) {
    Dissection line;
    BuildMonitorLine(event, line.text, &line.spans);
    return line;
}

CBusDecoder::CBusDecoder(const MonitorSettings& settings)
    : encrypt_(settings.encrypt), code_(SplitCode(settings.code)), reader_(settings.encrypt) {
    if (settings.checksum == MonitorChecksum::Crc16) checksum_ = EChecksum::Crc16;
    if (settings.checksum == MonitorChecksum::Sum8) checksum_ = EChecksum::Sum8;
    checksumSet_ = checksum_.has_value();
}

bool CBusDecoder::ChecksumOk(std::span<const std::uint8_t> plain) const {
    if (checksum_) return HasValidChecksum(plain, *checksum_);
    return HasValidLengthAndCrc(plain) || HasValidLengthAndSum8(plain);
}

void CBusDecoder::Vote(std::span<const std::uint8_t> plain, DecodedEvent& event) {
    if (checksum_) return;
    const bool crc = HasValidLengthAndCrc(plain);
    const bool sum = HasValidLengthAndSum8(plain);
    if (crc == sum) return;  // both read it (or neither): it tells nothing
    if (crc) ++crcOnly_;
    if (sum) ++sumOnly_;
    if (crcOnly_ < kChecksumVotes && sumOnly_ < kChecksumVotes) return;
    checksum_ = crcOnly_ >= kChecksumVotes ? EChecksum::Crc16 : EChecksum::Sum8;
    event.note = L"Checksum: " + std::wstring(ChecksumName(*checksum_)) + L", decided from " +
                 std::to_wstring(kChecksumVotes) + L" frames only it reads";
}

bool CBusDecoder::AsksForAddresses(const DecodedEvent& event) {
    return event.direction == WireDirection::Request && event.checksumOk &&
           event.bytes.size() >= kMessageOverhead && IsAddressPoll(event.bytes[3]);
}

bool CBusDecoder::Readable(std::span<const std::uint8_t> wire) const {
    if (!encrypt_) return ChecksumOk(wire);
    if (wire.size() < kMessageOverhead || wire.size() > kMaxMessage) return false;
    std::uint8_t plain[kMaxMessage];
    std::copy(wire.begin(), wire.end(), plain);
    Decipher(code_, std::span(plain + 2, wire.size() - 2));
    return ChecksumOk(std::span<const std::uint8_t>(plain, wire.size()));
}

DecodedEvent CBusDecoder::DecodeAddressAnswer(const WireEvent& event) {
    DecodedEvent d;
    d.time = event.time;
    d.direction = WireDirection::Address;
    d.bytes = event.bytes;
    ++addressAnswers_;
    d.name = L"Address poll answer";
    d.reading = L"Address " + std::to_wstring(event.bytes.empty() ? 0 : event.bytes[0]);
    return d;
}

DecodedEvent CBusDecoder::Decode(const WireEvent& event) {
    DecodedEvent d;
    d.time = event.time;
    d.direction = DirectionOf(event);
    if (d.direction == WireDirection::Address) return DecodeAddressAnswer(event);
    if (d.direction == WireDirection::Skipped) {
        d.bytes = event.bytes;
        skipped_ += static_cast<long long>(event.bytes.size());
        d.marks.push_back(L"! " + std::to_wstring(event.bytes.size()) +
                          (event.bytes.size() == 1 ? L" byte skipped" : L" bytes skipped"));
        return d;
    }

    Bytes plain = event.bytes;
    if (encrypt_ && plain.size() >= 3) Decipher(code_, std::span(plain).subspan(2));
    d.checksumOk = ChecksumOk(plain);
    const bool request = d.direction == WireDirection::Request;
    if (d.checksumOk) {
        ++byHeader_[{static_cast<int>(d.direction), plain[3]}];
        Vote(plain, d);
    } else {
        ++checksumFailures_;
    }
    if (encrypt_ && !d.checksumOk) {
        d.bytes = event.bytes;
        d.marks.push_back(L"! cannot be read under code " + CodeText(code_));
    } else {
        if (plain.size() >= 4) d.name = MonitorHeaderName(d.direction, plain[3]);
        if (!request && d.checksumOk && plain[1] == 0 && plain[3] == HeaderByte(EHeader::Busy))
            d.name = kBusyReplyName;
        if (!d.checksumOk) d.marks.push_back(L"! checksum failed");
        d.bytes = std::move(plain);
    }

    // The command objects read the CRC's layout; a frame that only the 8-bit sum reads is
    // read in that layout.
    const bool sum8 = d.checksumOk && !HasValidLengthAndCrc(plain);
    if (request) {
        ++requests_;
        if (requestWaiting_) ++repliesMissing_;
        request_ = sum8 ? InCrcLayout(d.bytes) : d.bytes;
        requestReadable_ = d.checksumOk;
        // Raw address bytes answer an address poll, never a frame.
        requestWaiting_ = !AsksForAddresses(d);
        if (!requestWaiting_) ++addressPolls_;
        return d;
    }
    ++replies_;
    if (!requestWaiting_) {
        ++repliesUnpaired_;
        d.marks.push_back(L"! no request before it");
        return d;
    }
    requestWaiting_ = false;
    if (d.checksumOk && requestReadable_) ReadReply(d, sum8 ? InCrcLayout(d.bytes) : d.bytes);
    return d;
}

void CBusDecoder::ReadReply(DecodedEvent& reply, const Bytes& crcLayout) {
    const WireReading reading = reader_.Read(request_, crcLayout, code_);
    if (!reading.read) return;
    reply.reading = OneLine(reading.text);
    if (reading.newCode) {
        // The acknowledge itself still came under the old code; the next message uses the new.
        code_ = SplitCode(*reading.newCode);
        if (encrypt_) reply.marks.push_back(L"encryption code now " + CodeText(code_));
    }
}

std::vector<std::wstring> CBusDecoder::Finish() {
    if (requestWaiting_) {
        ++repliesMissing_;
        requestWaiting_ = false;
    }
    return Summary();
}

std::vector<std::wstring> CBusDecoder::Summary() const {
    std::vector<std::wstring> lines;
    lines.push_back(L"Summary: " + std::to_wstring(requests_ + replies_) + L" frames (" +
                    std::to_wstring(requests_) + L" requests, " + std::to_wstring(replies_) +
                    L" replies)");
    for (const auto& [key, count] : byHeader_) {
        const auto direction = static_cast<WireDirection>(key.first);
        const auto header = static_cast<std::uint8_t>(key.second);
        wchar_t number[8];
        std::swprintf(number, 8, L"%3d", header);
        lines.push_back(L"  " + Widen(DirectionWord(direction)) + L" " + number + L" " +
                        MonitorHeaderName(direction, header) + L": " + std::to_wstring(count));
    }
    lines.push_back(L"Replies missing: " + std::to_wstring(repliesMissing_));
    lines.push_back(L"Replies without a request: " + std::to_wstring(repliesUnpaired_));
    lines.push_back(L"Checksum failures: " + std::to_wstring(checksumFailures_));
    lines.push_back(L"Bytes skipped: " + std::to_wstring(skipped_));
    if (addressPolls_ > 0 || addressAnswers_ > 0)
        lines.push_back(L"Address polls: " + std::to_wstring(addressPolls_) + L", answers: " +
                        std::to_wstring(addressAnswers_));
    std::wstring checksum = L"Checksum: ";
    if (!checksum_) {
        checksum += L"not decided yet (either is read)";
    } else {
        checksum += ChecksumName(*checksum_);
        checksum += checksumSet_ ? L" (as set)" : L" (from what was heard)";
    }
    lines.push_back(checksum);
    return lines;
}

}  // namespace quorlin
