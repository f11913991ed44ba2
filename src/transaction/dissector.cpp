#include "transaction/dissector.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quorlin {
namespace {

constexpr const wchar_t* kCrLf = L"\r\n";

constexpr HeaderName kRequestNames[] = {
    {1, L"Reset device"},
    {2, L"Request comms status variables"},
    {3, L"Clear comms status variables"},
    {4, L"Request comms revision"},
    {114, L"Request USB id"},
    {115, L"Request real time clock"},
    {116, L"Modify real time clock"},
    {117, L"Request cashbox value"},
    {118, L"Modify cashbox value"},
    {119, L"Request hopper balance"},
    {120, L"Modify hopper balance"},
    {121, L"Purge hopper"},
    {122, L"Request error status"},
    {123, L"Request activity register"},
    {124, L"Verify money out"},
    {125, L"Pay money out"},
    {126, L"Clear money counters"},
    {127, L"Request money out"},
    {128, L"Request money in"},
    {129, L"Read barcode data"},
    {130, L"Request indexed hopper dispense count"},
    {131, L"Request hopper coin value"},
    {132, L"Emergency stop value"},
    {133, L"Request hopper polling value"},
    {134, L"Dispense hopper value"},
    {135, L"Set accept limit"},
    {136, L"Store encryption code"},
    {137, L"Switch encryption code"},
    {138, L"Finish firmware upgrade"},
    {139, L"Begin firmware upgrade"},
    {140, L"Upload firmware"},
    {141, L"Request firmware upgrade capability"},
    {142, L"Finish bill table upgrade"},
    {143, L"Begin bill table upgrade"},
    {144, L"Upload bill tables"},
    {145, L"Request currency revision"},
    {146, L"Operate bi-directional motors"},
    {147, L"Perform stacker cycle"},
    {148, L"Read opto voltages"},
    {149, L"Request individual error counter"},
    {150, L"Request individual accept counter"},
    {151, L"Test lamps"},
    {152, L"Request bill operating mode"},
    {153, L"Modify bill operating mode"},
    {154, L"Route bill"},
    {155, L"Request bill position"},
    {156, L"Request country scaling factor"},
    {157, L"Request bill id"},
    {158, L"Modify bill id"},
    {159, L"Read buffered bill events"},
    {160, L"Request cipher key"},
    {161, L"Pump RNG"},
    {162, L"Modify inhibit and override registers"},
    {163, L"Test hopper"},
    {164, L"Enable hopper"},
    {165, L"Modify variable set"},
    {166, L"Request hopper status"},
    {167, L"Dispense hopper coins"},
    {168, L"Request hopper dispense count"},
    {169, L"Request address mode"},
    {170, L"Request base year"},
    {171, L"Request hopper coin"},
    {172, L"Emergency stop"},
    {173, L"Request thermistor reading"},
    {174, L"Request payout float"},
    {175, L"Modify payout float"},
    {176, L"Request alarm counter"},
    {177, L"Handheld function"},
    {178, L"Request bank select"},
    {179, L"Modify bank select"},
    {180, L"Request security setting"},
    {181, L"Modify security setting"},
    {182, L"Download calibration info"},
    {183, L"Upload window data"},
    {184, L"Request coin id"},
    {185, L"Modify coin id"},
    {186, L"Request payout capacity"},
    {187, L"Modify payout capacity"},
    {188, L"Request default sorter path"},
    {189, L"Modify default sorter path"},
    {190, L"Request payout status"},
    {191, L"Keypad control"},
    {192, L"Request build code"},
    {193, L"Request fraud counter"},
    {194, L"Request reject counter"},
    {195, L"Request last modification date"},
    {196, L"Request creation date"},
    {197, L"Calculate ROM checksum"},
    {198, L"Counters to EEPROM"},
    {199, L"Configuration to EEPROM"},
    {200, L"Upload coin data"},
    {201, L"Request teach status"},
    {202, L"Teach mode control"},
    {203, L"Display control"},
    {204, L"Meter control"},
    {205, L"Request audit information block"},
    {206, L"Empty payout"},
    {207, L"Request payout absolute count"},
    {208, L"Modify payout absolute count"},
    {209, L"Request sorter paths"},
    {210, L"Modify sorter paths"},
    {211, L"Power management control"},
    {212, L"Request coin position"},
    {213, L"Request option flags"},
    {214, L"Write data block"},
    {215, L"Read data block"},
    {216, L"Request data storage availability"},
    {217, L"Request payout high / low status"},
    {218, L"Enter PIN number"},
    {219, L"Enter new PIN number"},
    {220, L"One-shot credit"},
    {221, L"Request sorter override status"},
    {222, L"Modify sorter override status"},
    {223, L"Dispense change"},
    {224, L"Dispense coins"},
    {225, L"Request accept counter"},
    {226, L"Request insertion counter"},
    {227, L"Request master inhibit status"},
    {228, L"Modify master inhibit status"},
    {229, L"Read buffered credit or error codes"},
    {230, L"Request inhibit status"},
    {231, L"Modify inhibit status"},
    {232, L"Perform self-check"},
    {233, L"Latch output lines"},
    {234, L"Issue guard code"},
    {235, L"Read last credit or error code"},
    {236, L"Read opto states"},
    {237, L"Read input lines"},
    {238, L"Test output lines"},
    {239, L"Operate motors"},
    {240, L"Test solenoids"},
    {241, L"Request software revision"},
    {242, L"Request serial number"},
    {243, L"Request database version"},
    {244, L"Request product code"},
    {245, L"Request equipment category id"},
    {246, L"Request manufacturer id"},
    {247, L"Request variable set"},
    {248, L"Request status"},
    {249, L"Request polling priority"},
    {250, L"Address random"},
    {251, L"Address change"},
    {252, L"Address clash"},
    {253, L"Address poll"},
    {254, L"Simple poll"},
    {255, L"Factory set-up and test"},
};

constexpr HeaderName kReplyNames[] = {
    {0, L"Acknowledgement"},
    {5, L"Negative acknowledgement"},
};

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

std::span<const HeaderName> RequestHeaderNames() {
    return kRequestNames;
}
std::span<const HeaderName> ReplyHeaderNames() {
    return kReplyNames;
}

const wchar_t* FindHeaderName(std::span<const HeaderName> table, std::uint8_t header) {
    const auto row = std::find_if(table.begin(), table.end(),
                                  [header](const HeaderName& r) { return r.header == header; });
    return row == table.end() ? kUnknownHeader : row->name;
}

Dissection Dissect(std::span<const std::uint8_t> tx, std::span<const std::uint8_t> rx) {
    Dissection out;
    CMessageWriter(out, tx).Write(L"Tx :", kRequestNames);
    out.text += kCrLf;
    out.text += kCrLf;
    CMessageWriter(out, rx).Write(L"Rx :", kReplyNames);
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
