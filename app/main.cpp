// quorlin: the window. Options: --port NAME (this run only), --simulator (the simulated device
// on a pseudo-terminal, as the saved settings expect it), --fast (with --simulator: no wire
// time), --help, --version.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "gui/about_dialog.h"
#include "gui/logo.h"
#include "gui/quorlin_dlg.h"
#include "quorlin_app.h"

namespace {

// Ctrl-C, a terminal hang-up or a polite kill end the tool the way Escape does between runs
// (during a run too: the signal is meant), so that the settings are saved and the port is
// closed: the handler only writes to a pipe that the event loop watches.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void CloseOnSignals(quorlin::CQuorlinApp& app, QObject& context) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [&app] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        if (app.Window() != nullptr) app.Window()->done(QDialog::Rejected);
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QString HelpText(const QCommandLineParser& parser) {
    return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                     QStringLiteral("quorlin"));
}

}  // namespace

int main(int argc, char* argv[]) {
    // The options are read before the application object exists, so that --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("ccTalk host tool: exercises a bill validator and its recycler."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Open serial port NAME for this run (COMn, ttyUSB0, /dev/ttyUSB0, "
                       "rfc2217://HOST:PORT, tcp://HOST:PORT, ...); the saved port is kept."),
        QStringLiteral("NAME"));
    const QCommandLineOption simulator(
        QStringLiteral("simulator"),
        QStringLiteral("Start the simulated device on a pseudo-terminal and connect to it, at "
                       "the saved destination address and encryption setting; the saved port "
                       "is kept."));
    const QCommandLineOption fast(
        QStringLiteral("fast"),
        QStringLiteral("With --simulator: the simulated device answers at once, without the wire "
                       "time and turnaround of a real bus."));
    parser.addOptions({help, version, port, simulator, fast});
    // Qt's own options (-style Fusion, -platform xcb, -reverse, ...) are the application
    // object's: known here so that they are not refused, hidden from --help, left in argv.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"style", "stylesheet", "platform", "platformpluginpath",
                             "platformtheme", "plugin", "qwindowgeometry", "geometry",
                             "qwindowtitle", "title", "qwindowicon", "icon", "session", "display",
                             "name", "qmljsdebugger"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "quorlin: %s\n%s", qPrintable(parser.errorText()),
                     qPrintable(HelpText(parser)));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(HelpText(parser)), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", quorlin::VersionLine("quorlin").c_str());
        return 0;
    }
    if (parser.isSet(port) && parser.isSet(simulator)) {
        std::fputs("quorlin: --port and --simulator cannot be used together\n", stderr);
        return 2;
    }
    if (parser.isSet(fast) && !parser.isSet(simulator)) {
        std::fputs("quorlin: --fast applies only to --simulator\n", stderr);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorlin: unexpected argument %s\n%s",
                     qPrintable(parser.positionalArguments().front()),
                     qPrintable(HelpText(parser)));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(quorlin::kProfileOrganization));
    QApplication::setApplicationName(QString::fromLatin1(quorlin::kProfileApplication));
    QApplication::setDesktopFileName(QStringLiteral("quorlin"));
    QApplication::setWindowIcon(quorlin::QuorlinIcon());
    quorlin::CQuorlinApp quorlinApp(
        {parser.value(port), parser.isSet(simulator), parser.isSet(fast)});
    CloseOnSignals(quorlinApp, app);
    const int status = quorlinApp.Run();
    if (status != 0) std::fprintf(stderr, "quorlin: %s\n", qPrintable(quorlinApp.Error()));
    return status;
}
