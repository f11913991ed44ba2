// Prints what one append to the "Tx Rx Log" box costs with 1,000 and with 200,000 lines already
// in it (the box shown and repainted after every append, as in the running tool), and how much
// memory the box takes with 1,000,000 lines. For comparison it also times the naive way of
// appending (the whole text written back into the box), whose cost grows with the log.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <string>

#include "gui/log_box.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorlin::CLogBox;

// A plain-form frame line: a simple poll's echo.
const std::wstring kLine = L" 040  000  182  254  033 \r\n";

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

void Fill(CLogBox& box, int lines) {
    while (box.blockCount() - 1 < lines) {
        box.Append(kLine);
        if (box.blockCount() % 10000 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// Microseconds per append at the box's current length, alone or with the repaint it causes.
double TimeAppends(CLogBox& box, int count, bool repaint) {
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        box.Append(kLine);
        if (repaint) QCoreApplication::processEvents();
    }
    const auto end = Clock::now();
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::micro>(end - start).count() / count;
}

// The same, with the whole text read out of the box and written back each time.
double TimeRewrites(CLogBox& box, int count) {
    const QString line = QString::fromStdWString(kLine).replace(QStringLiteral("\r\n"), "\n");
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        box.setPlainText(box.toPlainText() + line);
        box.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("log append (one plain frame line into the shown box)\n");
    {
        CLogBox box;
        box.resize(600, 400);
        box.show();
        Fill(box, 1000);
        const double alone1k = TimeAppends(box, 1000, false);
        const double painted1k = TimeAppends(box, 1000, true);
        Fill(box, 200000);
        const double alone200k = TimeAppends(box, 1000, false);
        const double painted200k = TimeAppends(box, 1000, true);
        std::printf("                    append alone   append and repaint\n");
        std::printf("  at   1,000 lines: %8.1f us    %8.1f us\n", alone1k, painted1k);
        std::printf("  at 200,000 lines: %8.1f us    %8.1f us\n", alone200k, painted200k);
    }
    {
        CLogBox box;
        box.resize(600, 400);
        box.show();
        Fill(box, 1000);
        const double at1k = TimeRewrites(box, 50);
        Fill(box, 20000);
        const double at20k = TimeRewrites(box, 20);
        std::printf("whole text rewritten per append, for comparison\n");
        std::printf("  at   1,000 lines: %8.1f us per append\n", at1k);
        std::printf("  at  20,000 lines: %8.1f us per append\n", at20k);
    }
    {
        QCoreApplication::processEvents();
        const long before = ResidentKiB();
        CLogBox box;
        box.resize(600, 400);
        box.show();
        const auto start = Clock::now();
        Fill(box, 1000000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long after = ResidentKiB();
        std::printf("memory with 1,000,000 lines of %zu characters\n", kLine.size() - 2);
        std::printf("  resident set grew by %.1f MiB (%.0f bytes per line); filled in %.1f s\n",
                    (after - before) / 1024.0, (after - before) * 1024.0 / 1e6, seconds);
    }
    return 0;
}
