// Turns "CODE [ARGUMENT]" as typed on the command line or in a script into the command request
// a page would post, with the page's own checks and refusal texts. A command is given by its
// code or by its name (transaction/command_names.h); what follows it is the argument the page
// would have asked for, and only commands whose page asks for one take one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct CParsedRequest {
    int code = 0;
    long argument = 0;
    std::wstring freeText;  // code 261: the Free Command page's text
    std::wstring refusal;   // not empty: refused, nothing is posted
};

CParsedRequest ParseRequest(const std::wstring& codeText, const std::wstring& argumentText,
                            bool hasArgument);

// The options that stand for a page's fields (--unit, --mask, ...): each is read by the
// commands whose registry row names it.
std::vector<std::string> PageFieldOptions();
// Empty when one of `codes` reads the page field option `option` ("--mask"); otherwise the
// refusal that names the commands that do. `script`: the codes are a script's.
std::string OptionOutOfPlace(const std::string& option, const std::vector<int>& codes, bool script);

// Splits a script line into its code and the rest (the argument, which may hold blanks).
// Nothing for blank lines and comments.
struct CScriptLine {
    std::wstring first;
    std::wstring rest;
    bool hasRest = false;
};
std::optional<CScriptLine> SplitScriptLine(const std::wstring& line);

// A script line as an error message shows it: in double quotes, control characters, quotes,
// backslashes and bytes that are no UTF-8 escaped, and cut after a few dozen characters, so
// that whatever a script holds gives one short readable line.
std::string QuoteLine(const std::string& raw);

// "--list-commands": every command, its code, its name and what it takes (the argument with
// its meaning, and the options that fill its page's fields; "" for nothing). The text form
// puts one a line; the JSON form (json_lists.h) reads the same rows.
struct SCommandListRow {
    int code = 0;
    std::string name;
    std::string takes;
};
std::vector<SCommandListRow> CommandListRows();
std::string CommandListText();

}  // namespace quorlin
