// quorlin-cli: runs the transaction engine on a serial port and writes the log to standard
// output. The exit status (exit_status.h) and the script rules are a contract for the scripts
// of production lines; --help states both.
#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cli_finder.h"
#include "cli_front.h"
#include "cli_runner.h"
#include "did_you_mean.h"
#include "exit_status.h"
#include "json_lists.h"
#include "link/com_thread.h"
#include "link/port_list.h"
#include "monitor_cli.h"
#include "port_listing.h"
#include "qt/finder_driver.h"
#include "qt/settings.h"
#include "quorlin_version.h"
#include "request_parser.h"
#include "script_check.h"
#include "session/session_record.h"
#include "transaction/operator_input.h"

namespace {

using namespace quorlin;

const char kUsageLines[] =
    "Usage: quorlin-cli [options] CODE [ARGUMENT]\n"
    "       quorlin-cli [options] --script FILE\n"
    "       quorlin-cli --monitor --port NAME [options]   (listen only; --monitor --help)\n"
    "       quorlin-cli --replay FILE [options]           (what a monitor capture holds)\n"
    "       quorlin-cli [options] --find\n"
    "       quorlin-cli --list-ports | --list-commands\n";

const char kDescription[] =
    "Runs ccTalk commands through the same engine as the Quorlin window and prints the log.\n"
    "Port settings default to the saved settings of the window; the options override them for\n"
    "this run and save nothing. What the window's pages would show comes as bracketed lines;\n"
    "after a command or run that changes the encryption code, \"[Code] NNNNNN\" gives the code\n"
    "now in use, for --code the next time (nothing is saved).";

const char kTrailer[] =
    "\n"
    "Script lines:\n"
    "  CODE [ARGUMENT]  a command, as on the command line\n"
    "  wait MS          waits MS milliseconds\n"
    "  # TEXT           a comment; blank lines are skipped as well\n"
    "\n"
    "A line waits until the command before it has ended. While a run is in progress (256\n"
    "poll-accept, 257 poll-repeat, 28 recycler-dispense, 31 recycler-store) a line goes to\n"
    "the run only when the window's pages would let it: 259 abort stops a bill-acceptance\n"
    "run or a repeated poll, 30 recycler-emergency-stop a dispense or store sequence, and a\n"
    "free command (261) goes into a bill-acceptance run between two polls. The lines after\n"
    "an abort or emergency stop wait until the run has ended, then go. Any other line met\n"
    "during a run is refused as the window's disabled button would refuse it: \"script line\n"
    "N:\", the line and why on standard error, exit status 2 at the end; the script goes on.\n"
    "A free command is never dropped: it goes into the run, or after it, and a second one\n"
    "waits for the first. Wait lines always run. An abort or emergency stop with no run in\n"
    "progress has nothing to stop and is only noted. A run still going at the end of the\n"
    "script goes on until Ctrl-C, which ends it as abort does. A line longer than 4096\n"
    "bytes is refused. A script FILE is checked whole before its first line goes: every\n"
    "line that cannot go as written (an unknown command, a wrong argument, a bad wait) is\n"
    "named as \"script line N:\", the line and why, on standard error, and with one of\n"
    "them nothing is sent and the exit status is 2; --check does only that. With --script -\n"
    "(or a pipe) the lines are read as they arrive, each checked as it comes.\n"
    "\n"
    "JSON output:\n"
    "With --json every line of standard output is one JSON object, and every key of its kind\n"
    "is there (null where it does not apply). Hints and errors stay on standard error.\n"
    "  type            \"transaction\" or \"event\"\n"
    "  time            when it began: UTC, ISO 8601 with milliseconds\n"
    "  line            the script line it came from; null for the command given as arguments\n"
    "  code, name      (transaction) the command asked for; each transaction of a run or of a\n"
    "                  composite command carries the code of the command that made it\n"
    "  header, header_name\n"
    "                  (transaction) the ccTalk header sent and its name\n"
    "  request         (transaction) the request as built, before enciphering: hexadecimal\n"
    "  echo, reply     (transaction) what came back, deciphered; \"\" when nothing came\n"
    "  result          (transaction) ok, or the fault: all-comms-dead, tx-not-looped-back,\n"
    "                  no-reply, rx-bytes-missing, crc-error, nak, busy, return-header-invalid\n"
    "  fault           (transaction) the fault in the log's words (\"Nak message\"); null if ok\n"
    "  lines           (transaction) the reading's log lines (with --plain, the frames)\n"
    "  values          (transaction) the reading's named values: manufacturer and company,\n"
    "                  category, product_code, serial_number, software_revision,\n"
    "                  build_code, comms_revision, bill_id; {} for none\n"
    "  duration_ms     (transaction) from the request to the end of the transaction\n"
    "  in_doubt        (transaction) true: the reply may belong to an earlier request\n"
    "  command_result  (transaction) ok or failed when the transaction ended its command\n"
    "  event, text     (event) what happened, and the log's words for it: credit (bill_type,\n"
    "                  bill_id, country, value, bill), escrow (bill_type), status (result_a,\n"
    "                  result_b), events-lost (count), run-started and run-ended (run: the\n"
    "                  command), code-changed (code), port-lost (port), in-doubt (readings:\n"
    "                  bytes came behind a reply already written), log (lines: log text of\n"
    "                  no transaction)\n"
    "\n"
    "Exit status:\n"
    "  0    every command ended well, every transaction of the session (each poll of a run\n"
    "       included) got a good reply, no reading was in doubt and no event was lost; with\n"
    "       --monitor, listening was ended by Ctrl-C; with --replay, the capture was read to\n"
    "       its end; with --find, something answered\n"
    "  1    anything else: a command failed, a transaction got no good reply (silence, a\n"
    "       damaged echo or reply, NAK, BUSY), a reading was in doubt (a reply came that may\n"
    "       belong to an earlier request; the log says so), or a bill-acceptance run lost\n"
    "       events (the log says how many); standard error then gives one line: the\n"
    "       transactions, the failures by kind, the readings in doubt and the events lost;\n"
    "       with --find, nothing answered\n"
    "  2    a usage error, a refused input, a port that cannot be opened or goes away, or a\n"
    "       capture that cannot be written or read\n"
    "  129  the terminal hung up (SIGHUP); the session ended as Ctrl-C ends it\n"
    "  130  interrupted by Ctrl-C (a second Ctrl-C ends at once)\n"
    "  143  terminated (SIGTERM); the session ended as Ctrl-C ends it\n";

int interruptPipe[2] = {-1, -1};

void OnInterrupt(int signal) {
    const char c = static_cast<char>(signal);
    (void)!write(interruptPipe[1], &c, 1);
}

// Ctrl-C, SIGTERM and a hang-up (the terminal closed) reach `action` through the event loop,
// never from inside the handler, so the port is restored as the program ends. Of signals that
// came together the weightiest is passed on (exit_status.h).
std::unique_ptr<QSocketNotifier> OnInterrupts(QObject* context,
                                              std::function<void(int signal)> action) {
    if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context, [action] {
        char drain[16];
        int signal = 0;
        for (ssize_t n; (n = read(interruptPipe[0], drain, sizeof drain)) > 0;) {
            for (ssize_t i = 0; i < n; ++i) signal = WeightierSignal(signal, drain[i]);
        }
        if (signal != 0) action(signal);
    });
    for (int signal : kEndingSignals) std::signal(signal, OnInterrupt);
    return notifier;
}

// Qt's help with our usage lines in place of its one, and the sections it cannot hold.
std::string HelpText(const QCommandLineParser& parser) {
    std::string qtHelp = parser.helpText().toStdString();
    const auto firstLineEnd = qtHelp.find('\n');
    qtHelp.erase(0, firstLineEnd == std::string::npos ? qtHelp.size() : firstLineEnd + 1);
    return kUsageLines + qtHelp + kTrailer;
}

int Usage(const std::string& why) {
    std::cerr << "quorlin-cli: " << why << "\n(quorlin-cli --help lists the options)\n";
    return kExitRefused;
}

std::optional<long> IntOption(const QString& text, long low, long high) {
    const auto value = ReadWholeInt(text.toStdWString());
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

struct SOptions {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Serial port (/dev/ttyUSB0, ttyUSB0, COM1 = "
                                           "/dev/ttyS0, a /dev/serial/by-id/... name), or a "
                                           "device server's: rfc2217://HOST:PORT, "
                                           "tcp://HOST:PORT."),
                            QStringLiteral("NAME")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            QStringLiteral("Line speed (default: the saved rate)."),
                            QStringLiteral("RATE")};
    QCommandLineOption destination{QStringLiteral("destination"),
                                   QStringLiteral("ccTalk destination address, 0 to 255."),
                                   QStringLiteral("N")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Reply time-out in milliseconds, %1 to %2.")
                                   .arg(kTimeoutRange.low)
                                   .arg(kTimeoutRange.high),
                               QStringLiteral("MS")};
    QCommandLineOption encrypt{QStringLiteral("encrypt"),
                               QStringLiteral("Encryption layer off (0) or on (1)."),
                               QStringLiteral("0|1")};
    QCommandLineOption echo{QStringLiteral("echo"),
                            QStringLiteral("The interface returns the host's bytes (on), or not "
                                           "(off)."),
                            QStringLiteral("on|off")};
    QCommandLineOption code{QStringLiteral("code"),
                            QStringLiteral("Encryption code in use at the start (default "
                                           "581736), as a [Code] line gave it."),
                            QStringLiteral("NNNNNN")};
    QCommandLineOption plain{QStringLiteral("plain"),
                             QStringLiteral("Log the raw frames instead of decoded readings.")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("JSON Lines on standard output instead of the log: "
                                           "one object a transaction and one a run event (the "
                                           "keys are below); also with --find, --list-ports "
                                           "and --list-commands.")};
    QCommandLineOption sessionLog{
        QStringLiteral("session-log"),
        QStringLiteral("Also write the log, each line with its time, to a new session file under "
                       "$XDG_STATE_HOME/quorlin/sessions (its name goes to standard error); old "
                       "sessions are pruned as the window prunes them.")};
    QCommandLineOption script{QStringLiteral("script"),
                              QStringLiteral("Run the script FILE (- reads standard input), one "
                                             "request a line (below)."),
                              QStringLiteral("FILE")};
    QCommandLineOption check{QStringLiteral("check"),
                             QStringLiteral("Only check the script or the command, sending "
                                            "nothing: every bad line on standard error.")};
    QCommandLineOption unit{QStringLiteral("unit"),
                            QStringLiteral("Recycle unit number for the recycler commands."),
                            QStringLiteral("N")};
    QCommandLineOption keyEnable{
        QStringLiteral("key-enable"),
        QStringLiteral("Key setting for recycler-modify-variable-set (25): 1 enable, 0 disable."),
        QStringLiteral("0|1")};
    QCommandLineOption pump{QStringLiteral("pump"),
                            QStringLiteral("Eight hexadecimal bytes for recycler-pump-rng (22), "
                                           "quoted as one argument."),
                            QStringLiteral("HEX...")};
    QCommandLineOption randomPump{QStringLiteral("random-pump"),
                                  QStringLiteral("Eight random bytes for recycler-pump-rng (22).")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("Number of bills recycler-dispense (28) pays out."),
                             QStringLiteral("N")};
    QCommandLineOption stopMode{
        QStringLiteral("stop-mode"),
        QStringLiteral("What recycler-emergency-stop (30) does: 0 Still, 1 to BOX."),
        QStringLiteral("0|1")};
    QCommandLineOption mask{
        QStringLiteral("mask"),
        QStringLiteral("Inhibit mask modify-inhibit-status (231) writes, "
                       "hexadecimal; without it the mask is only read and shown."),
        QStringLiteral("HEX")};
    QCommandLineOption listPorts{
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports, one a line: the device, its /dev/serial/by-id "
                       "name, the adapter's vendor and model, and whether this user may open "
                       "it (tabs between them, - where unknown).")};
    QCommandLineOption monitor{
        QStringLiteral("monitor"),
        QStringLiteral("Listen to a bus another host drives, never writing to it (quorlin-cli "
                       "--monitor --help tells more).")};
    QCommandLineOption capture{QStringLiteral("capture"),
                               QStringLiteral("With --monitor: also write what is heard as "
                                              "text."),
                               QStringLiteral("FILE")};
    QCommandLineOption capturePcap{QStringLiteral("capture-pcap"),
                                   QStringLiteral("With --monitor: also write the frames as "
                                                  "pcap."),
                                   QStringLiteral("FILE")};
    QCommandLineOption replay{QStringLiteral("replay"),
                              QStringLiteral("Print again what a monitor's text capture holds."),
                              QStringLiteral("FILE")};
    QCommandLineOption checksum{QStringLiteral("checksum"),
                                QStringLiteral("With --monitor or --replay: the bus's checksum "
                                               "(default auto: decided from what is heard)."),
                                QStringLiteral("crc16|sum8|auto")};
    QCommandLineOption find{
        QStringLiteral("find"),
        QStringLiteral("Look for the device: the configured settings first, then the address "
                       "poll in both checksums, with and without encryption, and polls to what "
                       "it brings up; prints what answered and the setting to change.")};
    QCommandLineOption findPorts{QStringLiteral("find-ports"),
                                 QStringLiteral("With --find: more ports to search, separated by "
                                                "commas, or all."),
                                 QStringLiteral("LIST")};
    QCommandLineOption findBauds{QStringLiteral("find-bauds"),
                                 QStringLiteral("With --find: more line speeds, separated by "
                                                "commas, or all."),
                                 QStringLiteral("LIST")};
    QCommandLineOption listCommands{
        QStringLiteral("list-commands"),
        QStringLiteral("List the commands: code, name, the argument each takes and the "
                       "options that fill its page's fields.")};
};

std::string RangeText(const SSettingRange& range) {
    return std::to_string(range.low) + ".." + std::to_string(range.high);
}

// The saved settings the options leave in use: each one the profile held and that was set
// aside is named on standard error with the value used instead (the same checks and words as
// the window's log). A saved port that was refused is not replaced by another port: writing to
// a port nobody named could disturb whatever is on it. Empty, or why the session cannot go.
std::string TellSetAsideSettings(const QStringList& notes, const QCommandLineParser& parser,
                                 const SOptions& o, bool portNeeded) {
    const struct {
        const char* key;
        const QCommandLineOption& option;
    } overriders[] = {
        {"ComPort", o.port},
        {"ComBaud", o.baud},
        {kDestinationRange.key, o.destination},
        {kTimeoutRange.key, o.timeout},
        {kEncryptRange.key, o.encrypt},
        {kEchoRange.key, o.echo},
    };
    std::string refusedPort;
    for (const QString& note : notes) {
        bool overridden = false;
        for (const auto& row : overriders) {
            if (note.startsWith(QStringLiteral("Setting %1 = ").arg(QLatin1String(row.key))))
                overridden = parser.isSet(row.option);
        }
        if (overridden) continue;
        if (note.startsWith(QStringLiteral("Setting ComPort = "))) {
            refusedPort = note.toStdString();
            continue;
        }
        std::cerr << "quorlin-cli: " << note.toStdString() << "\n";
    }
    if (refusedPort.empty() || !portNeeded) return {};
    // "Setting ComPort = "../.." is not a port name (...); the default "COM1" is used." loses
    // its last clause: no port is used.
    const auto end = refusedPort.rfind("; the default");
    return refusedPort.substr(0, end) + "; give the port with --port";
}

// The port settings, from the saved ones and the options. Empty, or why an option is wrong.
// `notes`: the saved settings that were set aside, for TellSetAsideSettings.
std::string ReadSettings(const QCommandLineParser& parser, const SOptions& o, CCliSettings& s,
                         QStringList& notes) {
    const CComSettings saved = CComSettings::Load(&notes);
    s.port = saved.comPort.toStdString();
    s.baud = saved.comBaud.toStdString();
    s.destination = saved.destination & 0xFF;
    s.timeout = saved.comTimeout;
    s.encrypt = saved.encrypt != 0;
    s.echo = saved.echo != 0;

    if (parser.isSet(o.port)) {
        s.port = parser.value(o.port).toStdString();
        if (s.port.empty()) return "--port needs a port name";
    }
    // Each numeric option: its value within its range, or the message. The options that stand
    // for saved settings take their ranges from the rows the profile is checked against.
    struct SNumber {
        const QCommandLineOption& option;
        long low;
        long high;
        std::string refusal;
        std::function<void(long)> set;
    };
    const SNumber numbers[] = {
        {o.baud, 1, 4000000, "--baud needs a rate", [&](long v) { s.baud = std::to_string(v); }},
        {o.destination, kDestinationRange.low, kDestinationRange.high,
         "--destination needs an address " + RangeText(kDestinationRange),
         [&](long v) { s.destination = static_cast<int>(v); }},
        {o.timeout, kTimeoutRange.low, kTimeoutRange.high,
         "--timeout needs milliseconds, " + RangeText(kTimeoutRange),
         [&](long v) { s.timeout = static_cast<int>(v); }},
        {o.encrypt, kEncryptRange.low, kEncryptRange.high, "--encrypt needs 0 or 1",
         [&](long v) { s.encrypt = v == 1; }},
        {o.unit, 0, 255, "--unit needs a recycle unit number",
         [&](long v) { s.unit = static_cast<int>(v); }},
        {o.keyEnable, 0, 1, "--key-enable needs 0 or 1",
         [&](long v) { s.keyEnable = static_cast<int>(v); }},
        {o.count, 0, 255, "--count needs a number of bills",
         [&](long v) { s.count = static_cast<int>(v); }},
        {o.stopMode, 0, 1, "--stop-mode needs 0 or 1",
         [&](long v) { s.stopMode = static_cast<int>(v); }},
    };
    for (const SNumber& n : numbers) {
        if (!parser.isSet(n.option)) continue;
        const auto value = IntOption(parser.value(n.option), n.low, n.high);
        if (!value) return n.refusal;
        n.set(*value);
    }
    if (parser.isSet(o.echo)) {
        const QString echo = parser.value(o.echo);
        if (echo != QStringLiteral("on") && echo != QStringLiteral("off"))
            return "--echo needs on or off";
        s.echo = echo == QStringLiteral("on");
    }
    if (parser.isSet(o.code)) {
        const auto code = EncryptionCodeArgument(parser.value(o.code).toStdWString());
        if (!code) return "--code needs six digits";
        s.code = static_cast<int>(*code);
    }
    if (parser.isSet(o.pump)) {
        const auto bytes = ParsePumpRng(parser.value(o.pump).toStdWString());
        if (!bytes) return "Invalid data: --pump needs eight hexadecimal bytes";
        s.pump = bytes;
    }
    if (parser.isSet(o.mask)) {
        const auto mask = ParseEnableKey(parser.value(o.mask).toStdWString()).value;
        if (!mask || *mask > 0xFFFF) return "--mask needs a hexadecimal mask 0..ffff";
        s.mask = static_cast<std::uint16_t>(*mask);
    }
    s.plain = parser.isSet(o.plain);
    s.json = parser.isSet(o.json);
    s.numbered = parser.isSet(o.script);
    s.randomPump = parser.isSet(o.randomPump);
    return {};
}

// --monitor and --replay take a few of the options, with defaults of their own (9600 baud, no
// encryption): the bus is someone else's, the window's saved settings are not its settings.
int Monitor(const QCommandLineParser& parser, const SOptions& o) {
    if (parser.isSet(o.help)) {
        std::cout << MonitorUsage();
        return kExitOk;
    }
    for (const QString& name : parser.optionNames()) {
        if (!(o.monitor.names() + o.replay.names() + o.port.names() + o.baud.names() +
              o.encrypt.names() + o.code.names() + o.capture.names() + o.capturePcap.names() +
              o.checksum.names())
                 .contains(name))
            return Usage("--" + name.toStdString() + " is not an option of --monitor or --replay");
    }
    if (!parser.positionalArguments().isEmpty())
        return Usage("--monitor and --replay take no command");
    MonitorOptions m;
    m.monitor = parser.isSet(o.monitor);
    m.replay = parser.value(o.replay).toStdString();
    m.port = parser.value(o.port).toStdString();
    m.capture = parser.value(o.capture).toStdString();
    m.pcap = parser.value(o.capturePcap).toStdString();
    if (parser.isSet(o.checksum)) m.checksum = parser.value(o.checksum).toStdString();
    if (parser.isSet(o.baud)) {
        const auto rate = IntOption(parser.value(o.baud), 1, 4000000);
        if (!rate) return Usage("--baud needs a rate");
        m.baud = static_cast<unsigned>(*rate);
    }
    if (parser.isSet(o.encrypt)) {
        const auto on = IntOption(parser.value(o.encrypt), 0, 1);
        if (!on) return Usage("--encrypt needs 0 or 1");
        m.encrypt = *on == 1;
    }
    if (parser.isSet(o.code)) {
        const auto code = EncryptionCodeArgument(parser.value(o.code).toStdWString());
        if (!code) return Usage("--code needs six digits");
        m.code = static_cast<int>(*code);
    }
    for (const auto* file : {&o.capture, &o.capturePcap, &o.replay}) {
        if (parser.isSet(*file) && parser.value(*file).isEmpty())
            return Usage("--" + file->names().front().toStdString() + " needs a file name");
    }
    if (const std::string why = CheckMonitorOptions(m); !why.empty()) return Usage(why);
    return RunMonitor(m);
}

// A script file (or standard input with --check) is checked to its end before its first line
// goes: every bad line named, and nothing sent when there is one.
bool ScriptIsGood(std::istream& text, const std::string& name, const CCliSettings& s,
                  std::vector<int>& codes) {
    const std::unique_ptr<CLineSource> lines = CLineSource::FromStream(text);
    const std::vector<SScriptFault> faults = CheckScript(*lines, CCliFront(s), &codes);
    for (const SScriptFault& f : faults)
        std::cerr << "quorlin-cli: " << ScriptFaultMessage(f) << "\n";
    if (faults.empty()) return true;
    std::cerr << "quorlin-cli: " << name << ": " << faults.size()
              << (faults.size() == 1 ? " bad line" : " bad lines") << ", nothing sent\n";
    return false;
}

void PrintPortOpenFailure(CEngineDriver& driver, const std::string& port) {
    std::cerr << "quorlin-cli: cannot open port " << port << ": "
              << driver.PortError().toStdString() << "\n";
    const std::string path = driver.PortPath().toStdString();
    for (const std::string& hint :
         PortOpenHints(driver.LastPortError(), path.empty() ? port : path))
        std::cerr << "quorlin-cli: " << hint << "\n";
}

// Qt's words for an option it does not know, and the nearest option it takes (read from the
// help, which lists every option the parser was given).
std::string ParseError(const QCommandLineParser& parser) {
    std::string why = parser.errorText().toStdString();
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) return why;
    std::vector<std::string> known;
    const QRegularExpression longOption(QStringLiteral("--([a-z0-9][a-z0-9-]*)"));
    for (const auto& match : longOption.globalMatch(parser.helpText())) {
        const std::string name = match.captured(1).toStdString();
        if (std::find(known.begin(), known.end(), name) == known.end()) known.push_back(name);
    }
    if (const auto nearest = NearestWord(unknown.front().toStdString(), known))
        why += " Did you mean --" + *nearest + "?";
    return why;
}

// An option that fills a page field no command given reads (--mask with 254) is refused rather
// than ignored: it was meant for something.
std::string OptionsOutOfPlace(const QCommandLineParser& parser, const std::vector<int>& codes,
                              bool script) {
    for (const std::string& option : PageFieldOptions()) {
        if (!parser.isSet(QString::fromStdString(option.substr(2)))) continue;
        if (std::string why = OptionOutOfPlace(option, codes, script); !why.empty()) return why;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SOptions o;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addOptions({o.help,      o.version,    o.port,       o.baud,        o.destination,
                       o.timeout,   o.encrypt,    o.echo,       o.code,        o.plain,
                       o.json,      o.sessionLog, o.script,     o.check,       o.unit,
                       o.keyEnable, o.pump,       o.randomPump, o.count,       o.stopMode,
                       o.mask,      o.monitor,    o.capture,    o.capturePcap, o.replay,
                       o.find,      o.findPorts,  o.findBauds,  o.listPorts,   o.listCommands,
                       o.checksum});
    parser.addPositionalArgument(
        QStringLiteral("CODE"),
        QStringLiteral("A command, by its code or its name (--list-commands lists them)."),
        QStringLiteral("CODE"));
    parser.addPositionalArgument(
        QStringLiteral("ARGUMENT"),
        QStringLiteral("What the command's page would ask for: a number, a two-letter country "
                       "(145, 155, 156), six digits (137, 260), an address (251), a "
                       "hexadecimal key (27), the command text of a free command (261, "
                       "quoted), the flags of poll-accept (256: 1 decode, 2 verbose, 4 random "
                       "key change)."),
        QStringLiteral("[ARGUMENT]"));
    if (!parser.parse(app.arguments())) return Usage(ParseError(parser));
    if (parser.isSet(o.monitor) || parser.isSet(o.replay)) return Monitor(parser, o);
    if (parser.isSet(o.help)) {
        std::cout << HelpText(parser);
        return kExitOk;
    }
    if (parser.isSet(o.version)) {
        std::cout << VersionLine("quorlin-cli") << "\n";
        return kExitOk;
    }
    if (parser.isSet(o.listCommands)) {
        std::cout << (parser.isSet(o.json) ? CommandListJson(CommandListRows())
                                           : CommandListText());
        return kExitOk;
    }

    for (const auto* monitorOnly : {&o.capture, &o.capturePcap, &o.checksum}) {
        if (parser.isSet(*monitorOnly))
            return Usage("--" + monitorOnly->names().front().toStdString() + " needs --monitor");
    }
    CCliSettings s;
    QStringList setAside;
    if (const std::string why = ReadSettings(parser, o, s, setAside); !why.empty())
        return Usage(why);
    const bool portNeeded = !parser.isSet(o.listPorts);
    if (const std::string why = TellSetAsideSettings(setAside, parser, o, portNeeded);
        !why.empty()) {
        std::cerr << "quorlin-cli: " << why << "\n";
        return kExitRefused;
    }
    if (parser.isSet(o.listPorts)) {
        // A port given with --port is listed too when it has none of the usual names (the
        // simulator's pseudo-terminal, say).
        std::vector<std::string> extra;
        if (parser.isSet(o.port)) extra.push_back(DevicePathForPort(s.port));
        const std::vector<CPortInfo> ports = ListSerialPorts(extra);
        std::cout << (parser.isSet(o.json) ? PortListJson(ports) : PortListText(ports));
        return kExitOk;
    }

    if (parser.isSet(o.find)) {
        if (!parser.positionalArguments().isEmpty() || parser.isSet(o.script))
            return Usage("--find takes no command and no script");
        SCliFind more;
        if (parser.isSet(o.findPorts) &&
            !ParseFindPorts(parser.value(o.findPorts).toStdString(), more.ports))
            return Usage("--find-ports needs port names separated by commas, or all");
        if (parser.isSet(o.findBauds) &&
            !ParseFindBauds(parser.value(o.findBauds).toStdString(), more.bauds))
            return Usage("--find-bauds needs rates separated by commas, or all");
        CFinderDriver finder;
        ShowFindProgress(finder);
        QObject::connect(&finder, &CFinderDriver::Finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        int ended = 0;  // Ctrl-C only cancels the search; another signal's status is passed on
        const auto interrupts = OnInterrupts(&finder, [&finder, &ended](int signal) {
            ended = WeightierSignal(ended, signal);
            finder.Cancel();
        });
        finder.Start(MakeFindPlan(FindSettingsOf(s), more.ports, more.bauds));
        if (finder.Running()) app.exec();
        const int found = ReportFind(finder.Finder(), parser.isSet(o.json));
        return ended != 0 && ended != SIGINT ? ExitStatusForSignal(ended) : found;
    }
    if (parser.isSet(o.findPorts) || parser.isSet(o.findBauds))
        return Usage("--find-ports and --find-bauds go with --find");

    const QStringList positional = parser.positionalArguments();
    const QString scriptPath = parser.value(o.script);
    std::ifstream scriptFile;
    std::istringstream single;
    std::unique_ptr<CLineSource> script;
    if (parser.isSet(o.script)) {
        if (!positional.isEmpty())
            return Usage("give either CODE [ARGUMENT] or --script, not both");
        const bool fromInput = scriptPath == QStringLiteral("-");
        if (fromInput && !parser.isSet(o.check)) {
            script = CLineSource::FromDescriptor(STDIN_FILENO);
        } else {
            // A folder opens as a stream that reads nothing: it would pass for an empty script.
            std::error_code error;
            if (!fromInput && std::filesystem::is_directory(scriptPath.toStdString(), error))
                return Usage("cannot read script " + scriptPath.toStdString() + ": it is a folder");
            if (!fromInput) scriptFile.open(scriptPath.toStdString(), std::ios::binary);
            std::istream& in = fromInput ? std::cin : scriptFile;
            if (!in) return Usage("cannot read script " + scriptPath.toStdString());
            // A regular file is checked whole, then read again from its start to run; a pipe
            // may be fed live and goes as it comes, unless it is only to be checked.
            if (parser.isSet(o.check) ||
                std::filesystem::is_regular_file(scriptPath.toStdString(), error)) {
                std::vector<int> codes;
                if (!ScriptIsGood(in, scriptPath.toStdString(), s, codes)) return kExitRefused;
                if (const std::string why = OptionsOutOfPlace(parser, codes, true); !why.empty())
                    return Usage(why);
                scriptFile.clear();
                scriptFile.seekg(0);
            }
            script = CLineSource::FromStream(in);
        }
    } else {
        if (positional.isEmpty()) {
            std::cerr << kUsageLines;  // the synopsis, for one who typed the bare name
            return Usage("no command given");
        }
        if (positional.size() > 2) return Usage("too many arguments (quote a free command text)");
        std::string line = positional[0].toStdString();
        if (positional.size() == 2) {
            const std::string argument = positional[1].toStdString();
            if (argument.find('\n') != std::string::npos)
                return Usage("the argument must be one line");
            line += " " + argument;
        }
        // Checked before the port is touched: a command that cannot go is a usage error.
        if (line.size() > kMaxScriptLine)
            return Usage("the command is longer than " + std::to_string(kMaxScriptLine) + " bytes");
        if (const auto parts = SplitScriptLine(FromUtf8(line))) {
            const CParsedRequest request = ParseRequest(parts->first, parts->rest, parts->hasRest);
            if (!request.refusal.empty())
                return Usage(QuoteLine(line) + ": " + ToUtf8(request.refusal));
            if (const std::string why = OptionsOutOfPlace(parser, {request.code}, false);
                !why.empty())
                return Usage(why);
        } else {
            return Usage("no command given");
        }
        single.str(line);
        script = CLineSource::FromStream(single);
    }

    if (parser.isSet(o.check)) return kExitOk;  // checked above, nothing to send

    CSessionRecord record;  // outlives the front that writes to it
    CCliFront front(s);
    CEngineDriver driver(front);
    front.SendAnswersTo([&driver](OperatorAnswer answer) { driver.PostAnswer(answer); });
    front.Watch(driver.Engine());
    QObject::connect(&driver, &CEngineDriver::EngineEventHandled, &driver,
                     [&front] { front.Flush(); });
    driver.Engine().SetActiveCode(s.code);
    // Messages name the device path ("COM1" is /dev/ttyS0 here), and say so when no port was
    // given and none was saved.
    const std::string devicePath = DevicePathForPort(s.port);
    const std::string portShown = devicePath.empty() ? s.port : devicePath;
    const bool defaultPort =
        !parser.isSet(o.port) && s.port == CComSettings{}.comPort.toStdString();
    if (!driver.OpenPort(QString::fromStdString(s.port), QString::fromStdString(s.baud))) {
        PrintPortOpenFailure(driver,
                             portShown + (defaultPort ? " (the default port; give --port)" : ""));
        return kExitRefused;
    }
    if (const auto roundTrip = driver.NetworkRoundTrip())
        std::cerr << "quorlin-cli: " << NetworkDelayNote(s.port, *roundTrip, s.timeout) << "\n";
    if (parser.isSet(o.sessionLog)) {
        QStringList limitsSetAside;
        const CLogSettings limits = CLogSettings::Load(&limitsSetAside);
        for (const QString& note : limitsSetAside)
            std::cerr << "quorlin-cli: " << note.toStdString() << "\n";
        const std::string folder = SessionFolder();
        std::string error;
        if (!record.Open(folder, "quorlin-cli", error)) {
            std::cerr << "quorlin-cli: no session log: " << error << "\n";
            return kExitRefused;
        }
        PruneSessions(folder, {limits.sessionDays, std::int64_t{limits.sessionMegabytes} << 20},
                      record.Path(), std::time(nullptr));
        std::cerr << "quorlin-cli: session log " << record.Path() << "\n";
        front.RecordTo(&record);
    }

    CCliRunner runner(driver, front, *script, parser.isSet(o.script));
    QObject::connect(&runner, &CCliRunner::Finished, &app, &QCoreApplication::quit);

    const auto interrupts =
        OnInterrupts(&runner, [&runner](int signal) { runner.Interrupt(signal); });

    runner.Start();
    app.exec();
    if (runner.PortLost()) front.PortLost(portShown, driver.PortError().toStdString());
    front.Flush(true);
    record.Close();  // its last line may be the one that does not fit
    front.CheckRecord();
    const int status = runner.ExitStatus();
    // The session in one line whenever it did not end well, so that a script's log says why.
    if (status == kExitFailed || !driver.Engine().Tally().Clean()) {
        std::cerr << "quorlin-cli: " << driver.Engine().Tally().Summary();
        if (const int lines = front.FailedLines(); lines > 0)
            std::cerr << ", " << lines << (lines == 1 ? " script line" : " script lines")
                      << " failed";
        std::cerr << "\n";
    }
    if (runner.PortLost()) {
        std::cerr << "quorlin-cli: lost the port " << portShown << ": "
                  << driver.PortError().toStdString() << "\n";
    } else {
        for (const std::string& hint :
             front.LinkHealth().Hints(s.encrypt, portShown, s.destination, s.echo))
            std::cerr << "quorlin-cli: " << hint << "\n";
        for (const std::string& hint : front.LinkHealth().LateHints(
                 driver.Engine().DroppedBytes(), s.timeout, driver.NetworkRoundTrip()))
            std::cerr << "quorlin-cli: " << hint << "\n";
    }
    return status;
}
