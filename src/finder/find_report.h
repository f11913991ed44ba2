// What the device finder found, for the operator: a table of what answered and how, and the one
// thing to change (or the few, when one is not enough) to talk to the device with this tool.
#pragma once

#include <string>
#include <vector>

#include "finder/finder.h"

namespace quorlin {

// The table's column titles, and one row's cells in the same order.
std::vector<std::string> FindTableHeader();
std::vector<std::string> FindTableRow(const SFoundDevice& device);

// The table as text with aligned columns, one line each, then a line for every port that could
// not be searched; "Nothing answered." when no row.
std::string FormatFindTable(const SFindReport& report);

// Whose words the advice is in: the window's controls ("set Destination to 41") or the command
// line's options ("--destination 41").
enum class EAdviceWords { Window, CommandLine };

// The advice: what to change in the settings so that the tool talks to a device that answered,
// or what the silence suggests.
std::string FindAdvice(const SFindReport& report, const SFindSettings& settings,
                       EAdviceWords words = EAdviceWords::Window);

// Whether something answered at all (a row in the table).
bool FindAnswered(const SFindReport& report);

}  // namespace quorlin
