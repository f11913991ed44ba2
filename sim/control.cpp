#include "control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace quorlin {
namespace {

constexpr std::size_t kMaxBarcodeLength = 255;  // one reply's worth of data bytes

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

constexpr int kMaxFaultMs = 60000;

// A plain decimal number within [low, high]; no sign, no blanks, no leading '+'.
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

SControlResult Ok(std::string text) {
    return {EControlStatus::Accepted, "ok " + std::move(text)};
}
SControlResult Error(std::string text) {
    return {EControlStatus::Refused, "error: " + std::move(text)};
}

std::string EventNote(const CSimDevice& device) {
    const SBillEvent e = device.Events().front();
    return "event " + std::to_string(e.a) + "," + std::to_string(e.b) + "; counter " +
           std::to_string(device.EventCounter());
}

struct SRefusalText {
    EBillRefusal refusal;
    const char* text;
};
constexpr SRefusalText kRefusalTexts[] = {
    {EBillRefusal::MasterInhibit, "bill refused: master inhibit active"},
    {EBillRefusal::UnusedType, "bill refused: bill type not in use"},
    {EBillRefusal::Inhibited, "bill refused: bill type inhibited"},
};

SControlResult OfferBill(CSimBus& bus, std::string_view keyword, std::string_view argument,
                         bool escrow) {
    const auto type = ParseNumber(argument, 1, kSimBillTypes);
    if (!type) {
        return Error(std::string(keyword) +
                     ": bill type must be a whole number from 1 to 16, got '" +
                     std::string(argument) + "'");
    }
    CSimDevice& device = bus.Device(0);
    if (escrow && device.Escrow()) {
        return Error("escrow: bill type " + std::to_string(*device.Escrow()) +
                     " is already held in escrow; route it first");
    }
    const EBillRefusal refusal = device.InsertBill(*type, escrow);
    std::string note = EventNote(device);
    for (const SRefusalText& r : kRefusalTexts) {
        if (r.refusal == refusal) note = std::string(r.text) + "; " + note;
    }
    return Ok(std::string(keyword) + " " + std::to_string(*type) + " (" + note + ")");
}

SControlResult Credit(CSimLine& line, std::string_view argument, SimTime) {
    return OfferBill(line.Bus(), "credit", argument, false);
}

SControlResult Escrow(CSimLine& line, std::string_view argument, SimTime) {
    return OfferBill(line.Bus(), "escrow", argument, true);
}

SControlResult Event(CSimLine& line, std::string_view argument, SimTime) {
    const auto code = ParseNumber(argument, 0, 20);
    if (!code)
        return Error("event: event code must be a whole number from 0 to 20, got '" +
                     std::string(argument) + "'");
    CSimDevice& device = line.Bus().Device(0);
    device.QueueEvent({0, static_cast<std::uint8_t>(*code)});
    return Ok("event " + std::to_string(*code) + " (" + EventNote(device) + ")");
}

SControlResult Barcode(CSimLine& line, std::string_view argument, SimTime) {
    if (argument.empty()) return Error("barcode: the barcode text is missing");
    if (argument.size() > kMaxBarcodeLength)
        return Error("barcode: the text is longer than 255 characters");
    if (!std::all_of(argument.begin(), argument.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return Error("barcode: the text may hold printable ASCII characters only");
    }
    CSimDevice& device = line.Bus().Device(0);
    device.SetBarcode(std::string(argument));
    return Ok("barcode " + std::string(argument) + " (" + EventNote(device) + ")");
}

SControlResult Reply(CSimLine& line, std::string_view argument, SimTime) {
    const auto mode = ReplyModeFromName(argument);
    if (!mode) {
        return Error("reply: mode must be normal, nak, busy, silent, corrupt or noecho, got '" +
                     std::string(argument) + "'");
    }
    line.Bus().SetReplyMode(*mode);
    if (*mode == EReplyMode::Normal) line.ClearFaults();
    return Ok("reply " + std::string(argument));
}

std::optional<int> FaultMs(std::string_view argument) {
    return ParseNumber(argument, 1, kMaxFaultMs);
}

SControlResult Late(CSimLine& line, std::string_view argument, SimTime) {
    const auto ms = FaultMs(argument);
    if (!ms) {
        return Error("late: delay must be a whole number of ms from 1 to 60000, got '" +
                     std::string(argument) + "'");
    }
    line.DelayNextReply(std::chrono::milliseconds(*ms));
    return Ok("late " + std::to_string(*ms));
}

SControlResult Lose(CSimLine& line, std::string_view, SimTime) {
    line.LoseNextReply();
    return Ok("lose");
}

SControlResult Damage(CSimLine& line, std::string_view, SimTime) {
    line.DamageNextEcho();
    return Ok("damage");
}

SControlResult Ignore(CSimLine& line, std::string_view argument, SimTime now) {
    const auto ms = FaultMs(argument);
    if (!ms) {
        return Error("ignore: time must be a whole number of ms from 1 to 60000, got '" +
                     std::string(argument) + "'");
    }
    line.DeafFor(std::chrono::milliseconds(*ms), now);
    return Ok("ignore " + std::to_string(*ms));
}

SControlResult Reset(CSimLine& line, std::string_view, SimTime) {
    CSimDevice& device = line.Bus().Device(0);
    device.Restart();
    return Ok("reset (counter " + std::to_string(device.EventCounter()) + ")");
}

SControlResult Jump(CSimLine& line, std::string_view argument, SimTime) {
    const auto steps = ParseNumber(argument, 1, 255);
    if (!steps) {
        return Error("jump: steps must be a whole number from 1 to 255, got '" +
                     std::string(argument) + "'");
    }
    CSimDevice& device = line.Bus().Device(0);
    device.JumpEventCounter(*steps);
    return Ok("jump " + std::to_string(*steps) + " (counter " +
              std::to_string(device.EventCounter()) + ")");
}

SControlResult Add(CSimLine& line, std::string_view argument, SimTime) {
    CSimBus& bus = line.Bus();
    const auto address = ParseNumber(argument, 2, 255);
    if (!address) {
        return Error("add: address must be a whole number from 2 to 255, got '" +
                     std::string(argument) + "'");
    }
    for (std::size_t i = 0; i < bus.DeviceCount(); ++i) {
        if (bus.Device(i).Address() == static_cast<unsigned>(*address))
            return Error("add: a device is at address " + std::to_string(*address) +
                         " already; the second could never be reached");
    }
    bus.AddDevice(static_cast<unsigned>(*address));
    return Ok("add " + std::to_string(*address) + " (" + std::to_string(bus.DeviceCount()) +
              " devices)");
}

// What a long run checks at its end: the code the device uses, how long it kept its codes, how
// often a host spoke to it under another one, polls answered, bills stacked, the escrow.
SControlResult Status(CSimLine& line, std::string_view, SimTime now) {
    const CSimDevice& device = line.Bus().Device(0);
    const SCodeTimes times = line.CodeTimes(now);
    char code[8];
    std::snprintf(code, sizeof code, "%06d", times.code);
    return Ok("status (code " + std::string(code) + "; counter " +
              std::to_string(device.EventCounter()) + "; codes used " +
              std::to_string(times.codes) + ", median " + std::to_string(times.median.count()) +
              " ms, longest " + std::to_string(times.longest.count()) + " ms on a code; " +
              std::to_string(line.Bus().UnreadableRequests()) + " requests under another code; " +
              std::to_string(device.PollsAnswered()) + " polls; " +
              std::to_string(device.BillsStacked()) + " bills stacked; escrow " +
              (device.Escrow() ? std::to_string(*device.Escrow()) : std::string("empty")) + ")");
}

// The speed the host last set (taken with its next write), and the devices' when --baud fixes
// another.
SControlResult Speed(CSimLine& line, std::string_view, SimTime) {
    const SLineSpeed speed = line.Speed();
    const SLineSpeed devices = line.DeviceSpeed();
    return Ok("speed " + std::to_string(speed.baud) + " baud, " +
              std::to_string(speed.bitsPerByte) + " bits a byte" +
              (devices == speed ? std::string()
                                : "; the devices at " + std::to_string(devices.baud) + " baud, " +
                                      std::to_string(devices.bitsPerByte) + " bits a byte"));
}

SControlResult Quit(CSimLine&, std::string_view, SimTime) {
    return {EControlStatus::Quit, "ok quit"};
}

struct SControlCommand {
    std::string_view keyword;
    bool takesArgument;
    SControlResult (*apply)(CSimLine&, std::string_view, SimTime);
};

constexpr SControlCommand kCommands[] = {
    {"credit", true, &Credit},   {"escrow", true, &Escrow},  {"event", true, &Event},
    {"barcode", true, &Barcode}, {"reply", true, &Reply},    {"late", true, &Late},
    {"lose", false, &Lose},      {"damage", false, &Damage}, {"ignore", true, &Ignore},
    {"reset", false, &Reset},    {"jump", true, &Jump},      {"add", true, &Add},
    {"status", false, &Status},  {"speed", false, &Speed},   {"quit", false, &Quit},
};

}  // namespace

SControlResult ApplyControlLine(CSimLine& target, std::string_view line, SimTime now) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') return {};
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view argument =
        blank == std::string_view::npos ? std::string_view{} : Trim(line.substr(blank));

    const auto* end = std::end(kCommands);
    const auto* command = std::find_if(
        std::begin(kCommands), end, [&](const SControlCommand& c) { return c.keyword == keyword; });
    if (command == end) {
        return Error("unknown control '" + std::string(keyword) +
                     "'; expected credit T, escrow T, event B, barcode TEXT, "
                     "reply normal|nak|busy|silent|corrupt|noecho, late MS, lose, damage, "
                     "ignore MS, reset, jump N, add ADDRESS, status or quit");
    }
    if (!command->takesArgument && !argument.empty())
        return Error(std::string(keyword) + " takes no argument");
    if (command->takesArgument && argument.empty())
        return Error(std::string(keyword) + ": argument missing");
    if (target.Bus().DeviceCount() == 0) return Error("no device on the bus");
    return command->apply(target, argument, now);
}

}  // namespace quorlin
