// The window of `quorlin --simulator` (timed simulated device, control lines on standard input)
// for a test that kills it: it starts a bill-acceptance run with random key change and writes
// every line of the log to standard output as "log: LINE" once the window has logged it, after
// "session: PATH" naming its session record. Whatever the test has read from it was logged
// before the kill.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <string>

#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "qt/settings.h"
#include "quorlin_app.h"
#include "transaction/command_codes.h"

namespace {

void Say(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(quorlin::kProfileOrganization));
    QApplication::setApplicationName(QString::fromLatin1(quorlin::kProfileApplication));
    quorlin::CQuorlinApp quorlin(quorlin::CStartOptions{{}, true, false});
    if (!quorlin.Start()) return 1;
    quorlin::CQuorlinDlg& window = *quorlin.Window();
    Say("session: " + window.Session().Path() + "\n");
    window.PostCommand({quorlin::kCodePollAccept, 5});  // decode, random key change

    // Complete lines only, and only after the append that brought them has returned.
    qsizetype told = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const QStringList lines = window.Log().CopyText().split(QLatin1Char('\n'));
        for (; told < lines.size() - 1; ++told) Say("log: " + lines[told].toStdString() + "\n");
    });
    timer.start(5);
    return app.exec();
}
