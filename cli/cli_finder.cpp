#include "cli_finder.h"

#include <unistd.h>

#include <QObject>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "finder/find_report.h"
#include "json_lists.h"
#include "link/port_list.h"
#include "qt/finder_driver.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    if (!text.empty() && text.back() == ',') parts.emplace_back();
    return parts;
}

}  // namespace

bool ParseFindPorts(const std::string& text, std::vector<std::string>& ports) {
    if (text == "all") {
        for (const CPortInfo& port : ListSerialPorts()) ports.push_back(port.path);
        return true;
    }
    for (const std::string& port : SplitCommas(text)) {
        if (port.empty()) return false;
        ports.push_back(port);
    }
    return !ports.empty();
}

bool ParseFindBauds(const std::string& text, std::vector<unsigned>& bauds) {
    if (text == "all") {
        bauds = FindLineSpeeds();
        return true;
    }
    for (const std::string& part : SplitCommas(text)) {
        const auto baud = ReadWholeInt(FromUtf8(part));
        if (!baud || *baud < 1 || *baud > 4000000) return false;
        bauds.push_back(static_cast<unsigned>(*baud));
    }
    return !bauds.empty();
}

SFindSettings FindSettingsOf(const CCliSettings& s) {
    SFindSettings settings;
    settings.port = s.port;
    const auto baud = ReadWholeInt(FromUtf8(s.baud));
    settings.baud = baud && *baud > 0 ? static_cast<unsigned>(*baud) : 9600;
    settings.destination = static_cast<unsigned>(s.destination) & 0xFF;
    settings.encrypt = s.encrypt;
    settings.echo = s.echo;
    settings.code = s.code;
    settings.timeoutMs = s.timeout;
    return settings;
}

void ShowFindProgress(CFinderDriver& driver) {
    // On a terminal the line is rewritten in place and wiped at the end; elsewhere (a log, a
    // test) each step is a line of its own.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QObject::connect(&driver, &CFinderDriver::Progress, &driver,
                     [terminal](const QString& text, int step, int steps) {
                         std::string line = "[";
                         line += std::to_string(step);
                         line += '/';
                         line += std::to_string(steps);
                         line += "] ";
                         line += text.toStdString();
                         std::fprintf(stderr, terminal ? "\r%s\x1b[K" : "%s\n", line.c_str());
                         std::fflush(stderr);
                     });
    if (terminal) {
        QObject::connect(&driver, &CFinderDriver::Finished, &driver, [] {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
        });
    }
}

int ReportFind(const CDeviceFinder& finder, bool json) {
    const SFindReport& report = finder.Report();
    const std::string advice =
        FindAdvice(report, finder.Plan().settings, EAdviceWords::CommandLine);
    if (json)
        std::cout << FindReportJson(report, advice) << std::flush;
    else
        std::cout << FormatFindTable(report) << "Advice: " << advice << std::endl;
    if (FindAnswered(report)) return 0;
    const bool searched = std::any_of(report.lines.begin(), report.lines.end(),
                                      [](const SLineOutcome& line) { return line.opened; });
    return searched || report.cancelled ? 1 : 2;
}

}  // namespace quorlin
