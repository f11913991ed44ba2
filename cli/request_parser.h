// Turns "CODE [ARGUMENT]" as typed on the command line or in a script into the command request
// a page would post, with the page's own checks and refusal texts.
#pragma once

#include <optional>
#include <string>

namespace quorlin {

struct CParsedRequest {
    int code = 0;
    long argument = 0;
    std::wstring freeText;  // code 261: the Free Command page's text
    std::wstring refusal;   // not empty: refused, nothing is posted
};

CParsedRequest ParseRequest(const std::wstring& codeText, const std::wstring& argumentText,
                            bool hasArgument);

// Splits a script line into its code and the rest (the argument, which may hold blanks).
// Nothing for blank lines and comments.
struct CScriptLine {
    std::wstring first;
    std::wstring rest;
    bool hasRest = false;
};
std::optional<CScriptLine> SplitScriptLine(const std::wstring& line);

}  // namespace quorlin
