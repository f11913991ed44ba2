// quorlin-cli: runs the transaction engine on a serial port and writes the log to standard
// output. Exit status: 0 every command ended well, 1 a command failed, 2 usage error, refused
// input or a port that cannot be opened. With --find it runs the device finder instead.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cli_finder.h"
#include "cli_front.h"
#include "cli_runner.h"
#include "monitor_cli.h"
#include "qt/finder_driver.h"
#include "qt/settings.h"
#include "quorlin_version.h"
#include "transaction/operator_input.h"

namespace {

using namespace quorlin;

const char kUsage[] =
    "Usage: quorlin-cli [options] CODE [ARGUMENT]\n"
    "       quorlin-cli [options] --script FILE   (FILE '-' reads standard input)\n"
    "       quorlin-cli --monitor --port NAME ...  (listen only; --monitor --help)\n"
    "       quorlin-cli --replay FILE ...          (what a monitor capture holds)\n"
    "       quorlin-cli [options] --find\n"
    "\n"
    "Runs ccTalk commands through the same engine as the Quorlin window and prints the log.\n"
    "Port settings default to the saved settings of the window.\n"
    "\n"
    "  --port NAME          serial port (/dev/ttyUSB0, ttyUSB0, COM1 = /dev/ttyS0)\n"
    "  --baud RATE          line speed (default: the saved ComBaud)\n"
    "  --destination N      ccTalk destination address 0..255\n"
    "  --timeout MS         reply time-out in milliseconds\n"
    "  --encrypt 0|1        encryption layer off or on\n"
    "  --echo on|off        the interface returns the host's bytes (on), or not (off)\n"
    "  --code NNNNNN        active encryption code at start (default 581736)\n"
    "  --plain              log raw frames instead of decoded readings\n"
    "  --script FILE        one request a line: CODE [ARGUMENT], wait MS, # comment\n"
    "  --unit N             recycle unit number\n"
    "  --key-enable 0|1     key setting for Modify Variable (25)\n"
    "  --pump \"HEX ...\"     eight hexadecimal bytes for Pump RNG (22)\n"
    "  --random-pump        eight random bytes for Pump RNG (22)\n"
    "  --count N            number of bills to dispense (28)\n"
    "  --stop-mode 0|1      emergency stop: 0 Still, 1 to BOX\n"
    "  --mask HEX           inhibit mask chosen in the inhibit dialog (231)\n"
    "  --monitor            listen to a bus another host drives, never writing to it\n"
    "                       (quorlin-cli --monitor --help tells more)\n"
    "  --capture FILE       with --monitor: also write what is heard as text\n"
    "  --capture-pcap FILE  with --monitor: also write the frames as pcap\n"
    "  --replay FILE        print again what a monitor's text capture holds\n"
    "  --find               look for the device: polls at the usual addresses, with and\n"
    "                       without encryption, in both checksums, and the address poll;\n"
    "                       prints what answered and the setting to change\n"
    "  --find-ports LIST    with --find: more ports to search, separated by commas, or all\n"
    "  --find-bauds LIST    with --find: more line speeds, separated by commas, or all\n"
    "  --help, --version\n"
    "\n"
    "ARGUMENT is what the page would post: a number; a two-letter country for 145, 155, 156;\n"
    "six digits for 137 and 260; the address for 251; a hexadecimal key for 27; the command\n"
    "text for 261 (quote it); the flag bits for 256 (1 decode, 2 verbose, 4 key change).\n";

int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
    const char c = 1;
    (void)!write(interruptPipe[1], &c, 1);
}

// Ctrl-C reaches `action` through the event loop, never from inside the handler.
std::unique_ptr<QSocketNotifier> OnInterrupts(QObject* context, std::function<void()> action) {
    if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context, [action] {
        char drain[16];
        while (read(interruptPipe[0], drain, sizeof drain) > 0) {
        }
        action();
    });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    return notifier;
}

int Usage(const std::string& why) {
    std::cerr << "quorlin-cli: " << why << "\n\n" << kUsage;
    return 2;
}

std::optional<long> IntOption(const std::string& text, long low, long high) {
    const auto value = ReadWholeInt(FromUtf8(text));
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::vector<std::string> all(argv + 1, argv + argc); WantsMonitor(all))
        return RunMonitorCli(all);
    QCoreApplication app(argc, argv);
    const CComSettings saved = CComSettings::Load();
    CCliSettings s;
    s.port = saved.comPort.toStdString();
    s.baud = saved.comBaud.toStdString();
    s.destination = saved.destination & 0xFF;
    s.timeout = saved.comTimeout;
    s.encrypt = saved.encrypt != 0;
    s.echo = saved.echo != 0;

    std::string scriptPath;
    bool find = false;
    SCliFind findMore;
    std::vector<std::string> positional;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto number = [&](long low, long high) -> std::optional<long> {
            const auto v = value();
            return v ? IntOption(*v, low, high) : std::nullopt;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << kVersionText << "\n";
            return 0;
        } else if (a == "--port") {
            const auto v = value();
            if (!v || v->empty()) return Usage("--port needs a port name");
            s.port = *v;
        } else if (a == "--baud") {
            const auto v = number(1, 4000000);
            if (!v) return Usage("--baud needs a rate");
            s.baud = std::to_string(*v);
        } else if (a == "--destination") {
            const auto v = number(0, 255);
            if (!v) return Usage("--destination needs an address 0..255");
            s.destination = static_cast<int>(*v);
        } else if (a == "--timeout") {
            const auto v = number(1, 3600000);
            if (!v) return Usage("--timeout needs milliseconds (1 or more)");
            s.timeout = static_cast<int>(*v);
        } else if (a == "--encrypt") {
            const auto v = number(0, 1);
            if (!v) return Usage("--encrypt needs 0 or 1");
            s.encrypt = *v == 1;
        } else if (a == "--echo") {
            const auto v = value();
            if (!v || (*v != "on" && *v != "off")) return Usage("--echo needs on or off");
            s.echo = *v == "on";
        } else if (a == "--find") {
            find = true;
        } else if (a == "--find-ports") {
            const auto v = value();
            if (!v || !ParseFindPorts(*v, findMore.ports))
                return Usage("--find-ports needs port names separated by commas, or all");
        } else if (a == "--find-bauds") {
            const auto v = value();
            if (!v || !ParseFindBauds(*v, findMore.bauds))
                return Usage("--find-bauds needs rates separated by commas, or all");
        } else if (a == "--code") {
            const auto v = value();
            const auto code = v ? EncryptionCodeArgument(FromUtf8(*v)) : std::nullopt;
            if (!code) return Usage("--code needs six digits");
            s.code = static_cast<int>(*code);
        } else if (a == "--plain") {
            s.plain = true;
        } else if (a == "--script") {
            const auto v = value();
            if (!v) return Usage("--script needs a file name or -");
            scriptPath = *v;
        } else if (a == "--unit") {
            const auto v = number(0, 255);
            if (!v) return Usage("--unit needs a recycle unit number");
            s.unit = static_cast<int>(*v);
        } else if (a == "--key-enable") {
            const auto v = number(0, 1);
            if (!v) return Usage("--key-enable needs 0 or 1");
            s.keyEnable = static_cast<int>(*v);
        } else if (a == "--pump") {
            const auto v = value();
            const auto bytes = v ? ParsePumpRng(FromUtf8(*v)) : std::nullopt;
            if (!bytes) return Usage("Invalid data: --pump needs eight hexadecimal bytes");
            s.pump = bytes;
        } else if (a == "--random-pump") {
            s.randomPump = true;
        } else if (a == "--count") {
            const auto v = number(0, 255);
            if (!v) return Usage("--count needs a number of bills");
            s.count = static_cast<int>(*v);
        } else if (a == "--stop-mode") {
            const auto v = number(0, 1);
            if (!v) return Usage("--stop-mode needs 0 or 1");
            s.stopMode = static_cast<int>(*v);
        } else if (a == "--mask") {
            const auto v = value();
            const auto mask = v ? ParseEnableKey(FromUtf8(*v)).value : std::nullopt;
            if (!mask || *mask > 0xFFFF) return Usage("--mask needs a hexadecimal mask 0..ffff");
            s.mask = static_cast<std::uint16_t>(*mask);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return Usage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }

    if (find) {
        if (!positional.empty() || !scriptPath.empty())
            return Usage("--find takes no command and no script");
        CFinderDriver finder;
        ShowFindProgress(finder);
        QObject::connect(&finder, &CFinderDriver::Finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        const auto interrupts = OnInterrupts(&finder, [&finder] { finder.Cancel(); });
        finder.Start(MakeFindPlan(FindSettingsOf(s), findMore.ports, findMore.bauds));
        if (finder.Running()) app.exec();
        return ReportFind(finder.Finder());
    }
    if (!findMore.ports.empty() || !findMore.bauds.empty())
        return Usage("--find-ports and --find-bauds go with --find");

    std::ifstream scriptFile;
    std::istringstream single;
    std::unique_ptr<CLineSource> script;
    if (!scriptPath.empty()) {
        if (!positional.empty()) return Usage("give either CODE [ARGUMENT] or --script, not both");
        if (scriptPath == "-") {
            script = CLineSource::FromDescriptor(STDIN_FILENO);
        } else {
            scriptFile.open(scriptPath);
            if (!scriptFile) return Usage("cannot read script " + scriptPath);
            script = CLineSource::FromStream(scriptFile);
        }
    } else {
        if (positional.empty()) return Usage("no command given");
        if (positional.size() > 2) return Usage("too many arguments (quote a free command text)");
        std::string line = positional[0];
        if (positional.size() == 2) {
            if (positional[1].find('\n') != std::string::npos)
                return Usage("the argument must be one line");
            line += " " + positional[1];
        }
        single.str(line);
        script = CLineSource::FromStream(single);
    }

    CCliFront front(s);
    CEngineDriver driver(front);
    front.SendAnswersTo([&driver](OperatorAnswer answer) { driver.PostAnswer(answer); });
    driver.Engine().SetActiveCode(s.code);
    if (!driver.OpenPort(QString::fromStdString(s.port), QString::fromStdString(s.baud))) {
        std::cerr << "quorlin-cli: cannot open port " << s.port << ": "
                  << driver.PortError().toStdString() << "\n";
        return 2;
    }

    CCliRunner runner(driver, front, *script);
    QObject::connect(&runner, &CCliRunner::Finished, &app, &QCoreApplication::quit);

    const auto interrupts = OnInterrupts(&runner, [&runner] { runner.Interrupt(); });

    runner.Start();
    app.exec();
    if (runner.PortLost()) {
        std::cerr << "quorlin-cli: lost the port " << s.port << ": "
                  << driver.PortError().toStdString() << "\n";
    }
    return runner.ExitStatus();
}
