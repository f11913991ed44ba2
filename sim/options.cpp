#include "options.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quorlin {
namespace {

std::optional<long> ParseDecimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

bool SetAddress(std::string_view value, SSimOptions& options, bool& first, std::string& error) {
    const auto address = ParseDecimal(value, 3);
    if (!address || *address < 2 || *address > 255) {
        error =
            "--address: expected a whole number from 2 to 255, got '" + std::string(value) + "'";
        return false;
    }
    if (first) options.config.addresses.clear();
    first = false;
    options.config.addresses.push_back(static_cast<unsigned>(*address));
    return true;
}

bool SetEncrypt(std::string_view value, SSimOptions& options, std::string& error) {
    if (value != "0" && value != "1") {
        error = "--encrypt: expected 0 or 1, got '" + std::string(value) + "'";
        return false;
    }
    options.config.encrypt = value == "1";
    return true;
}

bool SetCode(std::string_view value, SSimOptions& options, std::string& error) {
    const auto code = value.size() == 6 ? ParseDecimal(value, 6) : std::nullopt;
    if (!code) {
        error = "--code: expected exactly six decimal digits, got '" + std::string(value) + "'";
        return false;
    }
    options.config.code = static_cast<int>(*code);
    return true;
}

}  // namespace

bool ParseSimOptions(std::span<const std::string> args, SSimOptions& options, std::string& error) {
    bool firstAddress = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--address" && name != "--encrypt" && name != "--code") {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = std::string(name) + ": value missing";
                return false;
            }
            value = args[++i];
        }
        const bool ok = name == "--address"   ? SetAddress(*value, options, firstAddress, error)
                        : name == "--encrypt" ? SetEncrypt(*value, options, error)
                                              : SetCode(*value, options, error);
        if (!ok) return false;
    }
    return true;
}

std::string SimUsage() {
    return "usage: quorlin-sim [--address N]... [--encrypt 0|1] [--code NNNNNN]\n"
           "\n"
           "Simulated ccTalk bus (bill validator with its recycler) behind a pseudo-terminal.\n"
           "Prints the port to open on its first line, then reads control lines until 'quit'\n"
           "or end of input.\n"
           "\n"
           "  --address N     a device at address N (2..255); repeat for more (default 40)\n"
           "  --encrypt 0|1   encryption layer off or on (default 1)\n"
           "  --code NNNNNN   the devices' encryption code (default 581736)\n"
           "  --help          this text\n"
           "\n"
           "Control lines (they act on the first device):\n"
           "  credit T        bill type T (1..16) validated and stacked\n"
           "  escrow T        bill type T held in escrow\n"
           "  event B         status event B (0..20)\n"
           "  barcode TEXT    barcode read (status event 20)\n"
           "  reply MODE      normal|nak|busy|silent|corrupt|noecho for the following replies\n"
           "  add ADDRESS     another device on the bus\n"
           "  quit            end\n";
}

}  // namespace quorlin
