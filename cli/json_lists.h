// The lists of quorlin-cli with --json, one JSON object a line as the session's output is:
// --list-ports (path, by_id, description, access), --list-commands (code, name, takes) and
// --find (a "device" object for each row of the table, a "port-error" for each port that could
// not be searched, then the "advice").
#pragma once

#include <string>
#include <vector>

#include "finder/finder.h"
#include "link/port_list.h"
#include "request_parser.h"

namespace quorlin {

std::string PortListJson(const std::vector<CPortInfo>& ports);
// The rows --list-commands prints, one object each (code, name, takes).
std::string CommandListJson(const std::vector<SCommandListRow>& rows);
std::string FindReportJson(const SFindReport& report, const std::string& advice);

}  // namespace quorlin
