// Command line of quorlin-sim, read with getopt_long: long options with their value after a
// blank or an '=', unambiguous abbreviations, "--" ending the options.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "bus.h"

namespace quorlin {

struct SSimOptions {
    SSimConfig config;
    bool tap = false;  // a second terminal that hears the bus
    bool help = false;
    bool version = false;
};

// False, with a message for the user, on an option that is unknown, lacks its value or has
// a value out of range, or a device file that cannot be read. Every --address and --device adds
// a device; without either the bus holds the default one.
bool ParseSimOptions(std::span<const std::string> args, SSimOptions& options, std::string& error);

std::string SimUsage();

// What a host must match to talk to the bus `config` describes, a line each: every device's
// address, checksum and encryption (with its code), the echo and the line speed.
std::vector<std::string> SimBanner(const SSimConfig& config);

}  // namespace quorlin
