// Prints, in one run, what the "Tx Rx Log" box costs over a long session: one append (a plain
// frame line) with 1,000, 200,000 and 1,000,000 lines logged so far, alone and with the repaint
// it causes, and the memory the box has added at each of those points; then what one line
// costs the session record on disk, with each way of syncing it.
//
// The box keeps its default limit of lines (the oldest leave it a tenth at a time), so the cost
// of an append at 1,000,000 includes its share of the cuts: it is measured over more appends
// than a cut is apart. Times are the thread's CPU time (what a busy machine disturbs least) and
// the wall-clock time. For comparison it also times the naive way of appending (the whole text
// written back into the box), whose cost grows with the log.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <time.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>

#include "gui/log_box.h"
#include "qt/settings.h"
#include "session/session_record.h"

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

double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct SCost {
    double cpu = 0;   // us per append
    double wall = 0;  // us per append
};

// Runs `step` `count` times and returns its cost per call.
template <typename Step>
SCost Measure(int count, Step step) {
    QCoreApplication::processEvents();
    const double cpu0 = ThreadSeconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < count; ++i) step();
    const double cpu = (ThreadSeconds() - cpu0) * 1e6 / count;
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - wall0).count();
    QCoreApplication::processEvents();
    return {cpu, wall / count};
}

class CLogRun {
  public:
    CLogRun() {
        box_.resize(600, 400);
        box_.show();
        QCoreApplication::processEvents();
    }
    void FillTo(long lines) {
        while (logged_ < lines) {
            Append();
            if (logged_ % 10000 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    void Append() {
        box_.Append(kLine);
        ++logged_;
    }
    CLogBox& Box() { return box_; }

  private:
    CLogBox box_;
    long logged_ = 0;
};

double PerLine(quorlin::ESessionSync sync, int lines, const QString& folder) {
    quorlin::CSessionRecord record(sync);
    std::string error;
    if (!record.Open(folder.toStdString(), "quorlin-bench", error)) {
        std::fprintf(stderr, "log_bench: %s\n", error.c_str());
        return -1;
    }
    const std::string line = " 040  000  182  254  033 \r\n";
    const auto start = Clock::now();
    for (int i = 0; i < lines; ++i) record.AppendLog(line);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    record.Close();
    QFile::remove(QString::fromStdString(record.Path()));
    return us / lines;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Appends per measurement: more than the lines between two cuts of the default limit.
    const int kTimed = 25000;
    const int kPainted = 1000;

    QCoreApplication::processEvents();
    const long before = ResidentKiB();
    std::printf("log append (one plain frame line into the shown box, default limit %d lines)\n",
                quorlin::CLogSettings{}.logLines);
    std::printf(
        "  lines logged   append alone (CPU / wall)   with repaint (wall)   memory added\n");
    SCost first{};
    SCost last{};
    {
        CLogRun run;
        for (const long point : {1000L, 200000L, 1000000L}) {
            run.FillTo(point);
            const long added = ResidentKiB() - before;
            const SCost alone = Measure(kTimed, [&] { run.Append(); });
            const SCost painted = Measure(kPainted, [&] {
                run.Append();
                QCoreApplication::processEvents();
            });
            std::printf("  %9ld      %6.1f us / %6.1f us         %7.1f us         %6.1f MiB\n",
                        point, alone.cpu, alone.wall, painted.wall,
                        static_cast<double>(added) / 1024.0);
            if (point == 1000L) first = alone;
            last = alone;
            std::fflush(stdout);
        }
        std::printf("  lines in the box at the end: %d; lines that left it: %lld\n",
                    run.Box().blockCount(), static_cast<long long>(run.Box().LinesDropped()));
    }
    std::printf("  append at 1,000,000 lines against 1,000: %.2fx (CPU), %.2fx (wall)\n",
                last.cpu / first.cpu, last.wall / first.wall);
    {
        CLogBox box;
        box.resize(600, 400);
        box.show();
        const QString line = QString::fromStdWString(kLine).replace(QStringLiteral("\r\n"), "\n");
        const auto rewrite = [&] {
            box.setPlainText(box.toPlainText() + line);
            box.moveCursor(QTextCursor::End);
            QCoreApplication::processEvents();
        };
        for (int i = 0; i < 1000; ++i) box.Append(kLine);
        const SCost at1k = Measure(50, rewrite);
        for (int i = 0; i < 19000; ++i) box.Append(kLine);
        const SCost at20k = Measure(20, rewrite);
        std::printf("whole text rewritten per append, for comparison\n");
        std::printf("  at   1,000 lines: %8.1f us per append\n", at1k.wall);
        std::printf("  at  20,000 lines: %8.1f us per append\n", at20k.wall);
    }

    QTemporaryDir folder;
    std::printf(
        "session record in a temporary folder, one line (wall time on the logging thread)\n");
    std::printf("  write(2) only:                          %7.1f us\n",
                PerLine(quorlin::ESessionSync::None, 100000, folder.path()));
    std::printf("  write(2), fdatasync on its own thread:  %7.1f us (the tool's choice)\n",
                PerLine(quorlin::ESessionSync::Background, 100000, folder.path()));
    std::printf("  write(2) and fdatasync on every line:   %7.1f us\n",
                PerLine(quorlin::ESessionSync::EachLine, 2000, folder.path()));
    return 0;
}
