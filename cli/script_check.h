// What one script line asks for, and the check of a whole script file before any of it runs. A
// script read from a file is checked whole first, so that a typo on line 50 is found before 49
// lines have acted on the device; one read from standard input may be typed or fed live and is
// taken line by line by the runner, with the same reading of each line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_front.h"
#include "line_source.h"
#include "transaction/request.h"

namespace quorlin {

struct SScriptLine {
    bool blank = false;                      // a blank line or a comment: nothing to do
    std::optional<int> waitMs;               // "wait MS"
    std::optional<SCommandRequest> request;  // a command, its page fields filled
    std::string refusal;                     // not empty: why the line is refused
};

SScriptLine ReadScriptLine(const std::string& raw, const CCliFront& front);

struct SScriptFault {
    int line = 0;  // from 1
    std::string raw;
    std::string why;
    bool tooLong = false;  // longer than kMaxScriptLine: neither kept nor shown
};

// Every line of `lines` that cannot go as written, in order, reading them to their end; the
// code of each line that can go added to `codes` when given.
std::vector<SScriptFault> CheckScript(CLineSource& lines, const CCliFront& front,
                                      std::vector<int>* codes = nullptr);

// "script line N: "LINE": WHY", as the runner names a line too.
std::string ScriptLineMessage(int line, const std::string& raw, const std::string& why);
// "script line N is longer than 4096 bytes; refused": not quoted, a line that long is nothing
// an operator could read back.
std::string TooLongLineMessage(int line);
std::string ScriptFaultMessage(const SScriptFault& fault);

}  // namespace quorlin
