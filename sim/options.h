// Command line of quorlin-sim.
#pragma once

#include <span>
#include <string>

#include "bus.h"

namespace quorlin {

struct SSimOptions {
    SSimConfig config;
    bool tap = false;  // a second terminal that hears the bus
    bool help = false;
};

// False, with a message for the user, on an option that is unknown, lacks its value or has
// a value out of range. Every --address adds a device; without one the bus holds the default.
bool ParseSimOptions(std::span<const std::string> args, SSimOptions& options, std::string& error);

std::string SimUsage();

}  // namespace quorlin
