// A command request: what the operator asked for, with every input the command needs, taken
// from the page (or the command line) at the moment of asking. The engine builds the command
// from this value alone and never reads a page afterwards; a field a command does not use keeps
// its default.
#pragma once

#include <string>

#include "commands/operator_side.h"

namespace quorlin {

struct SCommandRequest {
    int code = 0;       // the command code: a ccTalk header, or a code of command_codes.h
    long argument = 0;  // as the page made it (country, bill position, code digits, key, flags)

    // Recycle Key page: the unit of the unit-addressed recycler commands (0 to 16 on the page,
    // sent as one byte), the key setting of 25 (1 "Key Enable", 0 "Key Disable") and the eight
    // bytes of 22.
    int recycleUnit = 0;
    int keySetting = 1;
    EightBytes pumpRng{};
    // Recycle page: the bills 28 dispenses (1 to 30 on the page) and what the emergency stop
    // of 30 does (0 "Still", 1 "to BOX").
    int dispenseCount = 1;
    int stopMode = 1;
    // Free Command page: the checked text of kCodeFreeCommand.
    std::wstring freeText{};
};

}  // namespace quorlin
