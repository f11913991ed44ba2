#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "device_file.h"

namespace quorlin {
namespace {

constexpr long kMinBaud = 300;
constexpr long kMaxBaud = 230400;

std::optional<long> ParseDecimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// What the parse has seen so far, for the rules that depend on other options.
struct SParseState {
    bool firstAddress = true;
    bool timingSet = false;  // --baud or --turnaround
};

bool SetAddress(std::string_view value, SSimOptions& options, SParseState& state,
                std::string& error) {
    const auto address = ParseDecimal(value, 3);
    if (!address || *address < 2 || *address > 255) {
        error =
            "--address: expected a whole number from 2 to 255, got '" + std::string(value) + "'";
        return false;
    }
    if (state.firstAddress) options.config.addresses.clear();
    state.firstAddress = false;
    options.config.addresses.push_back(static_cast<unsigned>(*address));
    return true;
}

bool SetEncrypt(std::string_view value, SSimOptions& options, SParseState&, std::string& error) {
    if (value != "0" && value != "1") {
        error = "--encrypt: expected 0 or 1, got '" + std::string(value) + "'";
        return false;
    }
    options.config.encrypt = value == "1";
    return true;
}

bool SetCode(std::string_view value, SSimOptions& options, SParseState&, std::string& error) {
    const auto code = value.size() == 6 ? ParseDecimal(value, 6) : std::nullopt;
    if (!code) {
        error = "--code: expected exactly six decimal digits, got '" + std::string(value) + "'";
        return false;
    }
    options.config.code = static_cast<int>(*code);
    return true;
}

bool SetBaud(std::string_view value, SSimOptions& options, SParseState& state, std::string& error) {
    const auto baud = ParseDecimal(value, 6);
    if (!baud || *baud < kMinBaud || *baud > kMaxBaud) {
        error =
            "--baud: expected a whole number from 300 to 230400, got '" + std::string(value) + "'";
        return false;
    }
    options.config.baud = static_cast<unsigned>(*baud);
    state.timingSet = true;
    return true;
}

bool SetTurnaround(std::string_view value, SSimOptions& options, SParseState& state,
                   std::string& error) {
    const auto ms = ParseDecimal(value, 4);
    if (!ms || *ms > kSimMaxTurnaroundMs) {
        error = "--turnaround: expected a whole number of ms from 0 to 2000, got '" +
                std::string(value) + "'";
        return false;
    }
    options.config.turnaroundMs = static_cast<int>(*ms);
    state.timingSet = true;
    return true;
}

bool SetInterByte(std::string_view value, SSimOptions& options, SParseState& state,
                  std::string& error) {
    const auto ms = ParseDecimal(value, 5);
    if (!ms || *ms < 1 || *ms > kSimMaxInterByteMs) {
        error = "--inter-byte: expected a whole number of ms from 1 to 10000, got '" +
                std::string(value) + "'";
        return false;
    }
    options.config.interByteMs = static_cast<int>(*ms);
    state.timingSet = true;
    return true;
}

bool SetFast(std::string_view, SSimOptions& options, SParseState&, std::string&) {
    options.config.fast = true;
    return true;
}

bool SetTap(std::string_view, SSimOptions& options, SParseState&, std::string&) {
    options.tap = true;
    return true;
}

bool SetNoEcho(std::string_view, SSimOptions& options, SParseState&, std::string&) {
    options.config.echo = false;
    return true;
}

bool SetHelp(std::string_view, SSimOptions& options, SParseState&, std::string&) {
    options.help = true;
    return true;
}

bool SetVersion(std::string_view, SSimOptions& options, SParseState&, std::string&) {
    options.version = true;
    return true;
}

bool AddDeviceFile(std::string_view value, SSimOptions& options, SParseState& state,
                   std::string& error) {
    SSimDeviceProfile profile;
    if (!LoadDeviceProfile(std::string(value), profile, error)) {
        error = "--device: " + error;
        return false;
    }
    if (state.firstAddress) options.config.addresses.clear();
    state.firstAddress = false;
    options.config.profiles.push_back(profile);
    return true;
}

bool SetChecksum(std::string_view value, SSimOptions& options, SParseState&, std::string& error) {
    if (value != "crc16" && value != "sum8") {
        error = "--checksum: expected crc16 or sum8, got '" + std::string(value) + "'";
        return false;
    }
    options.config.checksum = value == "sum8" ? EChecksum::Sum8 : EChecksum::Crc16;
    return true;
}

struct SOptionRule {
    const char* name;
    bool takesValue;
    bool (*apply)(std::string_view, SSimOptions&, SParseState&, std::string&);
};

constexpr SOptionRule kOptions[] = {
    {"address", true, &SetAddress},
    {"device", true, &AddDeviceFile},
    {"encrypt", true, &SetEncrypt},
    {"code", true, &SetCode},
    {"checksum", true, &SetChecksum},
    {"baud", true, &SetBaud},
    {"turnaround", true, &SetTurnaround},
    {"inter-byte", true, &SetInterByte},
    {"fast", false, &SetFast},
    {"tap", false, &SetTap},
    {"no-echo", false, &SetNoEcho},
    {"help", false, &SetHelp},
    {"version", false, &SetVersion},
};

// getopt_long reports an option by the value it returns: the rule's index past the byte range.
constexpr int kFirstLongValue = 256;
constexpr int kShortHelp = 'h';

std::string OptionName(int value) {
    if (value >= kFirstLongValue && value < kFirstLongValue + static_cast<int>(std::size(kOptions)))
        return std::string("--") + kOptions[value - kFirstLongValue].name;
    return std::string("-") + static_cast<char>(value);
}

// The message getopt itself would print, without the program's name.
std::string Complaint(int result, const std::string& arg) {
    const int option = optopt;
    if (result == ':') return "option '" + OptionName(option) + "' requires an argument";
    if (option >= kFirstLongValue)
        return "option '" + OptionName(option) + "' doesn't allow an argument";
    if (option != 0) return std::string("invalid option -- '") + static_cast<char>(option) + "'";
    const std::string name = arg.substr(0, arg.find('='));
    int matches = 0;
    for (const SOptionRule& rule : kOptions)
        matches += ("--" + std::string(rule.name)).starts_with(name) ? 1 : 0;
    if (name.size() > 2 && matches > 1) return "option '" + name + "' is ambiguous";
    return "unrecognized option '" + arg + "'";
}

}  // namespace

bool ParseSimOptions(std::span<const std::string> args, SSimOptions& options, std::string& error) {
    // getopt_long wants argv as C strings it may reorder.
    std::vector<std::string> words{"quorlin-sim"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        longOptions.push_back({kOptions[i].name,
                               kOptions[i].takesValue ? required_argument : no_argument, nullptr,
                               kFirstLongValue + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    SParseState state;
    const int argc = static_cast<int>(argv.size() - 1);
    optind = 0;  // a fresh scan: glibc starts over and reads the option string anew
    opterr = 0;  // the messages are ours, in getopt's words
    for (;;) {
        const int result = getopt_long(argc, argv.data(), ":h", longOptions.data(), nullptr);
        if (result == -1) break;
        if (result == '?' || result == ':') {
            error = Complaint(result, argv[static_cast<std::size_t>(optind - 1)]);
            return false;
        }
        if (result == kShortHelp) {
            options.help = true;
            continue;
        }
        const SOptionRule& rule = kOptions[result - kFirstLongValue];
        if (!rule.apply(optarg != nullptr ? std::string_view(optarg) : std::string_view{}, options,
                        state, error))
            return false;
    }
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'";
        return false;
    }
    if (options.config.fast && state.timingSet) {
        error = "--fast takes no wire time, so --baud, --turnaround and --inter-byte have "
                "nothing to set";
        return false;
    }
    // A request to a shared address reaches both devices and their replies collide: the
    // second device could never be reached.
    std::vector<unsigned> taken = options.config.addresses;
    for (const SSimDeviceProfile& profile : options.config.profiles) taken.push_back(profile.address);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (std::find(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(i), taken[i]) !=
            taken.begin() + static_cast<std::ptrdiff_t>(i)) {
            error = "two devices at address " + std::to_string(taken[i]) +
                    ": requests to it would reach both and their replies collide; give each "
                    "device an address of its own";
            return false;
        }
    }
    return true;
}

std::vector<std::string> SimBanner(const SSimConfig& config) {
    std::vector<std::string> lines;
    const auto device = [&](unsigned address, bool encrypt, int code) {
        std::string text = "device at address " + std::to_string(address) + ": " +
                           (config.checksum == EChecksum::Sum8 ? "8-bit checksum" : "CRC-16") +
                           ", encryption ";
        if (encrypt) {
            const std::string digits = std::to_string(code);
            text += "on, code " + std::string(6 - std::min<std::size_t>(6, digits.size()), '0') +
                    digits + " (--encrypt 0 turns it off)";
        } else {
            text += "off";
        }
        lines.push_back(text);
    };
    for (unsigned address : config.addresses) device(address, config.encrypt, config.code);
    for (const SSimDeviceProfile& profile : config.profiles) {
        device(profile.address, profile.encrypt.value_or(config.encrypt),
               profile.code.value_or(config.code));
    }
    lines.push_back(config.echo ? "echo on: the host reads back every byte it writes, then the "
                                  "reply"
                                : "echo off: only the replies come back");
    if (config.fast) {
        lines.push_back("line speed: any (--fast: no wire time)");
    } else if (config.baud != 0) {
        lines.push_back("line speed: " + std::to_string(config.baud) +
                        " baud, 8N1; a host at another speed is heard as garbage");
    } else {
        lines.push_back("line speed: the host's, 8N1 (9600 baud until it sets one)");
    }
    return lines;
}

std::string SimUsage() {
    // In the style of the other two programs' help (Qt's): usage, description, options with
    // their values in angle brackets and their text as sentences.
    return "Usage: quorlin-sim [options]\n"
           "Simulated ccTalk bus (bill validators with their recyclers) behind a\n"
           "pseudo-terminal. Prints the port to open on its first line (and on standard\n"
           "error what a host must match: each device's address, checksum and encryption\n"
           "with its code, the echo and the line speed), then reads control lines from\n"
           "standard input. It runs until 'quit', Ctrl-C (SIGINT) or SIGTERM; an\n"
           "ended or absent standard input (</dev/null, '&' in a shell) leaves it running.\n"
           "\n"
           "The line keeps the time of a real bus: every byte takes its wire time at\n"
           "the line speed (10 bits a byte with 8N1: 1.04 ms at 9600 baud), the echo of\n"
           "the host's bytes comes back byte by byte as they cross the wire, and the\n"
           "device starts its reply a turnaround after the end of the request. The line\n"
           "speed is the one the host set on its end of the pseudo-terminal (9600 baud\n"
           "until it sets one).\n"
           "\n"
           "Options:\n"
           "  -h, --help                Show this help and exit.\n"
           "  --version                 Show the version and exit.\n"
           "  --address <N>             A device at address N (2..255); repeat for more\n"
           "                            (default 40).\n"
           "  --device <FILE>           A device as FILE describes it: address, identity,\n"
           "                            bill table, encryption; repeat for more (after\n"
           "                            those of --address).\n"
           "  --encrypt <0|1>           Encryption layer off or on (default 1).\n"
           "  --code <NNNNNN>           The devices' encryption code (default 581736).\n"
           "  --checksum <crc16|sum8>   The devices' checksum: the 16-bit CRC the tool uses\n"
           "                            (default), or the simple 8-bit sum (source address\n"
           "                            at offset 2, all bytes summing to 0), for hosts\n"
           "                            that use it.\n"
           "  --baud <RATE>             The devices run at RATE (300..230400) whatever the\n"
           "                            host set; a host at another speed garbles what they\n"
           "                            hear, and reads garbage from what they say.\n"
           "  --turnaround <MS>         From the end of a request to the start of its reply\n"
           "                            (0..2000, default 5).\n"
           "  --inter-byte <MS>         A request left half-received this long is dropped\n"
           "                            (1..10000, default 50).\n"
           "  --fast                    No wire time and no turnaround: everything comes\n"
           "                            back at once.\n"
           "  --tap                     A second port that hears every byte on the bus,\n"
           "                            once, for a bus monitor; its path is the second\n"
           "                            line printed.\n"
           "  --no-echo                 The interface does not return the host's bytes;\n"
           "                            only the devices' answers come back.\n"
           "\n"
           "Control lines (they act on the first device):\n"
           "  credit T        bill type T (1..16) validated and stacked\n"
           "  escrow T        bill type T held in escrow\n"
           "  event B         status event B (0..20)\n"
           "  barcode TEXT    barcode read (status event 20)\n"
           "  reply MODE      normal|nak|busy|silent|corrupt|noecho for the replies that\n"
           "                  follow; normal also cancels late, lose, damage and ignore\n"
           "  late MS         the next reply leaves MS ms (1..60000) later than usual\n"
           "  lose            the next reply is lost on the wire; the device has acted\n"
           "  damage          the first byte of the next request comes back damaged in\n"
           "                  the echo; the device hears it intact\n"
           "  ignore MS       the devices hear nothing for MS ms (1..60000); echoes still\n"
           "                  come back\n"
           "  reset           the device resets itself: event counter 0, no events, escrow\n"
           "                  empty\n"
           "  jump N          the event counter moves on by N (1..255, past 255 to 1); the\n"
           "                  events in the buffer stay as they were\n"
           "  add ADDRESS     another device on the bus\n"
           "  status          the device's code and event counter, how long it kept\n"
           "                  its codes, requests it could not read under its code,\n"
           "                  polls answered, bills stacked, the bill in escrow\n"
           "  speed           the line speed the host last set, and the devices' when\n"
           "                  --baud fixes another\n"
           "  quit            end\n"
           "\n"
           "late, lose and damage act once, on the next reply or echo there is.\n";
}

}  // namespace quorlin
