// quorlin-cli --find: runs the device finder on the command line's settings. A progress line on
// standard error while it runs (rewritten in place on a terminal), then the table of what
// answered and the advice on standard output.
#pragma once

#include <string>
#include <vector>

#include "cli_front.h"
#include "finder/finder.h"

namespace quorlin {

struct SCliFind {
    std::vector<std::string> ports;  // more ports to search, besides the configured one
    std::vector<unsigned> bauds;     // more line speeds
};

// "all" for every serial port present, else names separated by commas. False for an empty name.
bool ParseFindPorts(const std::string& text, std::vector<std::string>& ports);
// "all" for the rates Setup offers, else rates separated by commas. False for a rate that is no
// whole number from 1 to 4000000.
bool ParseFindBauds(const std::string& text, std::vector<unsigned>& bauds);

SFindSettings FindSettingsOf(const CCliSettings& settings);

class CFinderDriver;

// Prints the progress of `driver`'s search until it finishes; the caller runs the event loop.
void ShowFindProgress(CFinderDriver& driver);
// The table and the advice (as JSON lines with `json`), and the exit status: 0 something answered, 1 nothing did (or the
// search was cancelled before), 2 no port could be opened.
int ReportFind(const CDeviceFinder& finder, bool json = false);

}  // namespace quorlin
