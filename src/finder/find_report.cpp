#include "finder/find_report.h"

#include <algorithm>
#include <tuple>

namespace quorlin {
namespace {

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

const char* ReplyName(EReplyKind kind) {
    switch (kind) {
        case EReplyKind::Ack:
            return "ACK";
        case EReplyKind::Nak:
            return "NAK";
        case EReplyKind::Other:
            return "other header";
        case EReplyKind::Unreadable:
            return "unreadable";
    }
    return "";
}

// The advice's words for each front: a setting to change is named as its control in the window
// and as its option on the command line, followed by the value.
enum EPhrase {
    kSetPort,
    kSetBaud,
    kSetDestination,
    kSetEncryption,
    kSetEcho,
    kEnterCode,
    kPortOfTheInterface,
    kAnotherBaud,
};
struct SPhrase {
    const char* window;
    const char* commandLine;
};
constexpr SPhrase kPhrases[] = {
    {"set Communication Port to ", "--port "},
    {"set Baudrate to ", "--baud "},
    {"set Destination to ", "--destination "},
    {"turn Encryption ", "--encrypt "},
    {"turn Echo ", "--echo "},
    {"try Enter encryption code", "give its code with --code NNNNNN"},
    {"set Communication Port to the one the interface is on",
     "give --port the port the interface is on"},
    {"try another Baudrate", "try another --baud"},
};

std::string Phrase(EPhrase phrase, EAdviceWords words) {
    const SPhrase& p = kPhrases[phrase];
    return words == EAdviceWords::Window ? p.window : p.commandLine;
}

// Encryption is on or off in the window, 1 or 0 on the command line; echo is on or off in both.
std::string EncryptionValue(bool on, EAdviceWords words) {
    return words == EAdviceWords::Window ? OnOff(on) : on ? "1" : "0";
}

bool InGoodOrder(const SFoundDevice& device) {
    return InGoodOrder(device.reply);
}

// The changes that would make the settings match how `device` answered, in the order Setup
// shows them.
std::vector<std::string> Changes(const SFoundDevice& device, const SFindSettings& settings,
                                 EAdviceWords words = EAdviceWords::Window) {
    std::vector<std::string> changes;
    if (device.line.port != settings.port)
        changes.push_back(Phrase(kSetPort, words) + device.line.port);
    if (device.line.baud != settings.baud)
        changes.push_back(Phrase(kSetBaud, words) + std::to_string(device.line.baud));
    if (device.address != (settings.destination & 0xFF))
        changes.push_back(Phrase(kSetDestination, words) + std::to_string(device.address));
    if (device.reply != EReplyKind::Unreadable && device.encrypt != settings.encrypt)
        changes.push_back(Phrase(kSetEncryption, words) + EncryptionValue(device.encrypt, words));
    if (device.echo != settings.echo)
        changes.push_back(Phrase(kSetEcho, words) + OnOff(device.echo));
    return changes;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// Of the devices `pick` accepts, the one the fewest changes reach; on a tie the configured
// destination, then the lowest address. Null when `pick` accepts none.
template <typename Pick>
const SFoundDevice* Closest(const SFindReport& report, const SFindSettings& settings, Pick pick) {
    const SFoundDevice* best = nullptr;
    auto rank = [&](const SFoundDevice& d) {
        return std::make_tuple(Changes(d, settings).size(), d.address != settings.destination,
                               d.address);
    };
    for (const SFoundDevice& device : report.devices) {
        if (!pick(device)) continue;
        if (best == nullptr || rank(device) < rank(*best)) best = &device;
    }
    return best;
}

}  // namespace

std::vector<std::string> FindTableHeader() {
    return {"Port",       "Speed", "Echo",         "Address",  "Checksum",
            "Encryption", "Reply", "Manufacturer", "Category", "Product code"};
}

std::vector<std::string> FindTableRow(const SFoundDevice& device) {
    const bool framed = InGoodOrder(device);
    return {device.line.port,
            std::to_string(device.line.baud),
            OnOff(device.echo),
            std::to_string(device.address),
            !framed                              ? "-"
            : device.checksum == EChecksum::Sum8 ? "8-bit"
                                                 : "CRC-16",
            framed ? OnOff(device.encrypt) : "-",
            ReplyName(device.reply),
            device.manufacturer,
            device.category,
            device.productCode};
}

std::string FormatFindTable(const SFindReport& report) {
    std::string text;
    if (report.devices.empty()) {
        text = "Nothing answered.\n";
    } else {
        std::vector<std::vector<std::string>> rows{FindTableHeader()};
        for (const SFoundDevice& device : report.devices) rows.push_back(FindTableRow(device));
        std::vector<std::size_t> widths(rows.front().size(), 0);
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], row[i].size());
        }
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + "\n";
        }
    }
    for (const SLineOutcome& line : report.lines) {
        if (!line.error.empty())
            text += line.line.port + " at " + std::to_string(line.line.baud) +
                    " baud: " + line.error + "\n";
    }
    if (report.cancelled) text += "The search was cancelled.\n";
    return text;
}

bool FindAnswered(const SFindReport& report) {
    return std::any_of(report.devices.begin(), report.devices.end(),
                       [](const SFoundDevice& d) { return InGoodOrder(d); });
}

std::string FindAdvice(const SFindReport& report, const SFindSettings& settings,
                       EAdviceWords words) {
    const auto crc16 = [](const SFoundDevice& d) {
        return InGoodOrder(d) && d.checksum == EChecksum::Crc16;
    };
    if (const SFoundDevice* device = Closest(report, settings, crc16)) {
        const std::vector<std::string> changes = Changes(*device, settings, words);
        if (changes.empty()) {
            return "nothing to change: the device at address " + std::to_string(device->address) +
                   " answers with the current settings";
        }
        return Join(changes);
    }
    const auto sum8 = [](const SFoundDevice& d) {
        return InGoodOrder(d) && d.checksum == EChecksum::Sum8;
    };
    if (const SFoundDevice* device = Closest(report, settings, sum8)) {
        return "the device at address " + std::to_string(device->address) + " (" +
               device->line.port + " at " + std::to_string(device->line.baud) +
               " baud, encryption " + OnOff(device->encrypt) +
               ") uses the 8-bit checksum, which this tool does not speak";
    }
    const auto unreadable = [](const SFoundDevice& d) { return d.reply == EReplyKind::Unreadable; };
    if (const SFoundDevice* device = Closest(report, settings, unreadable)) {
        // It heard its address and answered in a framing that no try could read: the usual
        // cause is another encryption code, which only the operator can know.
        std::vector<std::string> also;
        if (!settings.encrypt)
            also.push_back(Phrase(kSetEncryption, words) + EncryptionValue(true, words));
        for (const std::string& change : Changes(*device, settings, words)) also.push_back(change);
        std::string text =
            "the device did not answer under the current code: " + Phrase(kEnterCode, words);
        if (!also.empty()) text += "; also " + Join(also);
        return text;
    }
    const auto searched = std::find_if(report.lines.begin(), report.lines.end(),
                                       [](const SLineOutcome& l) { return l.opened; });
    if (searched == report.lines.end()) {
        const SLineOutcome* first = report.lines.empty() ? nullptr : &report.lines.front();
        if (first != nullptr)
            return "the port " + first->line.port + " cannot be opened (" + first->error +
                   "): " + Phrase(kPortOfTheInterface, words);
        return "nothing was searched";
    }
    if (report.cancelled) return "the search was cancelled before anything answered";
    const bool echo = std::any_of(report.lines.begin(), report.lines.end(),
                                  [](const SLineOutcome& l) { return l.echo; });
    const bool noise = std::any_of(report.lines.begin(), report.lines.end(),
                                   [](const SLineOutcome& l) { return l.noise; });
    if (noise)
        return "only bytes that make no message came back: " + Phrase(kAnotherBaud, words) +
               ", and check the wiring";
    // A device at another speed hears garbage and keeps quiet; the echo comes back all the same.
    const bool oneSpeed = std::all_of(report.lines.begin(), report.lines.end(),
                                      [&](const SLineOutcome& l) {
                                          return l.line.baud == report.lines.front().line.baud;
                                      });
    const std::string speeds = oneSpeed ? ", and search the other line speeds" : "";
    if (echo)
        return "nothing answered, though the interface returns the host's bytes: check the "
               "device's power and its connection to the bus" +
               speeds;
    return "nothing answered, not even an echo: check the port, the interface and the device's "
           "power" +
           speeds;
}

}  // namespace quorlin
