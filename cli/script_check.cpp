#include "script_check.h"

#include <climits>

#include "request_parser.h"
#include "transaction/operator_input.h"

namespace quorlin {

SScriptLine ReadScriptLine(const std::string& raw, const CCliFront& front) {
    SScriptLine out;
    const auto line = SplitScriptLine(FromUtf8(raw));
    if (!line) {
        out.blank = true;
        return out;
    }
    if (line->first == L"wait") {
        const auto ms = ReadWholeInt(line->rest);
        if (!ms || *ms < 0 || *ms > INT_MAX)
            out.refusal = "wait needs milliseconds, 0 or more";
        else
            out.waitMs = static_cast<int>(*ms);
        return out;
    }
    const CParsedRequest parsed = ParseRequest(line->first, line->rest, line->hasRest);
    if (!parsed.refusal.empty()) {
        out.refusal = ToUtf8(parsed.refusal);
        return out;
    }
    SCommandRequest request{
        .code = parsed.code, .argument = parsed.argument, .freeText = parsed.freeText};
    if (std::string why = front.FillPageFields(request); !why.empty()) {
        out.refusal = std::move(why);
        return out;
    }
    out.request = std::move(request);
    return out;
}

std::vector<SScriptFault> CheckScript(CLineSource& lines, const CCliFront& front,
                                      std::vector<int>* codes) {
    std::vector<SScriptFault> faults;
    int number = 0;
    std::string raw;
    for (CLineSource::Got got; (got = lines.Next(raw)) != CLineSource::Got::End;) {
        if (got == CLineSource::Got::NotYet) break;  // a stream source never waits
        ++number;
        if (got == CLineSource::Got::TooLong) {
            faults.push_back({number, {}, {}, true});
            continue;
        }
        SScriptLine read = ReadScriptLine(raw, front);
        if (!read.refusal.empty()) faults.push_back({number, raw, std::move(read.refusal)});
        if (codes != nullptr && read.request) codes->push_back(read.request->code);
    }
    return faults;
}

std::string ScriptLineMessage(int line, const std::string& raw, const std::string& why) {
    return "script line " + std::to_string(line) + ": " + QuoteLine(raw) + ": " + why;
}

std::string TooLongLineMessage(int line) {
    return "script line " + std::to_string(line) + " is longer than " +
           std::to_string(kMaxScriptLine) + " bytes; refused";
}

std::string ScriptFaultMessage(const SScriptFault& fault) {
    return fault.tooLong ? TooLongLineMessage(fault.line)
                         : ScriptLineMessage(fault.line, fault.raw, fault.why);
}

}  // namespace quorlin
