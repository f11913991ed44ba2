// The log over a long session: the box keeps a bounded number of lines and says where the rest
// is, the view stays where the operator scrolled to, notes typed into the box reach the session
// record when their line is finished, and "Save Log..." writes the whole session.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "qt_support.h"
#include "quorlin_app.h"

namespace quorlin {
namespace {

using test::CDialogScript;

class LogSessionTest : public ::testing::Test {
  protected:
    // The window logs the port it opened while it is being built; each test starts from an
    // empty box and counts the record's lines from there.
    void SetUp() override {
        ASSERT_TRUE(app.Start());
        Window().OnClear();
        before_ = AllRecorded(SessionPath()).size();
    }
    void TearDown() override { app.Finish(); }

    CQuorlinDlg& Window() { return *app.Window(); }
    CLogBox& Log() { return Window().Log(); }
    QString SessionPath() { return QString::fromStdString(Window().Session().Path()); }
    // The session record's lines without their times, after the line that opens the session.
    static QStringList AllRecorded(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("(no session record)")};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        static const QRegularExpression kTime(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )"));
        for (QString& line : lines) line.remove(kTime);
        return lines.mid(1);
    }
    // The same, from the start of the test.
    QStringList Recorded(const QString& path) { return AllRecorded(path).mid(before_); }
    QStringList Recorded() { return Recorded(SessionPath()); }
    void AppendLines(int first, int count) {
        for (int i = first; i < first + count; ++i)
            Window().AppendLog(QStringLiteral("line %1\r\n").arg(i).toStdWString());
    }
    QString TopLine() {
        return Log().document()->findBlockByNumber(Log().verticalScrollBar()->value()).text();
    }

    test::CTempProfile profile;
    CQuorlinApp app{CStartOptions{QStringLiteral("/nonexistent/quorlin-test-port"), false}};
    qsizetype before_ = 0;
};

TEST_F(LogSessionTest, TheSessionRecordIsInTheStateFolder) {
    EXPECT_TRUE(Window().Session().IsOpen());
    EXPECT_EQ(QFileInfo(SessionPath()).absolutePath(), profile.SessionFolder());
    EXPECT_EQ(Window().SessionFolder(), profile.SessionFolder());
    // What the window logged while it was built is in the record too, first.
    EXPECT_TRUE(AllRecorded(SessionPath())
                    .front()
                    .startsWith(QStringLiteral("Port /nonexistent/quorlin-test-port")));
    Window().AppendLog(L"Poll = OK\r\n");
    EXPECT_EQ(Recorded(), QStringList{QStringLiteral("Poll = OK")});
    const QString path = SessionPath();
    app.Finish();
    EXPECT_EQ(Recorded(path), (QStringList{QStringLiteral("Poll = OK"), "[session] ended"}));
}

// Past its limit and a tenth, the box drops the oldest lines in one go; its first line then
// says how many went and where they are, and every line is in the session record.
TEST_F(LogSessionTest, TheBoxKeepsItsLimitAndNamesTheSessionRecordForTheRest) {
    Log().SetLineLimit(100);
    AppendLines(0, 110);  // a tenth over the limit: all still there
    EXPECT_EQ(Log().LinesDropped(), 0);
    EXPECT_EQ(Log().document()->firstBlock().text(), QStringLiteral("line 0"));
    AppendLines(110, 1);  // one more: the oldest 11 leave
    EXPECT_EQ(Log().LinesDropped(), 11);
    EXPECT_EQ(Log().blockCount(), 102);  // the note, 100 lines, the empty last line
    const QString note = Log().document()->firstBlock().text();
    EXPECT_EQ(note, QStringLiteral("(11 older lines have left the log box; the whole session is "
                                   "in %1)")
                        .arg(SessionPath()));
    EXPECT_EQ(Log().document()->findBlockByNumber(1).text(), QStringLiteral("line 11"));

    AppendLines(111, 29);  // two more cuts renew the note
    EXPECT_EQ(Log().LinesDropped(), 33);
    EXPECT_TRUE(Log().document()->firstBlock().text().startsWith(QStringLiteral("(33 older")));
    EXPECT_EQ(Log().document()->findBlockByNumber(1).text(), QStringLiteral("line 33"));
    EXPECT_EQ(Log().document()->lastBlock().previous().text(), QStringLiteral("line 139"));
    EXPECT_EQ(Log().textCursor().position(), Log().document()->characterCount() - 1);

    // Copy says what it copied: the note first, then the lines the box holds.
    Window().OnCopy();
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    EXPECT_TRUE(copied.front().startsWith(QStringLiteral("(33 older lines")));
    EXPECT_EQ(copied[1], QStringLiteral("line 33"));

    QStringList all;
    for (int i = 0; i < 140; ++i) all << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(Recorded(), all);

    Window().OnClear();  // a cleared box starts counting again
    EXPECT_EQ(Log().LinesDropped(), 0);
    AppendLines(140, 5);
    EXPECT_EQ(Log().document()->firstBlock().text(), QStringLiteral("line 140"));
}

// The view follows the end while it is there; once the operator has scrolled up, appends and
// cuts leave it on the line the operator is reading, as long as that line is still in the box.
TEST_F(LogSessionTest, TheViewStaysWhereTheOperatorScrolledTo) {
    Log().SetLineLimit(1000);
    Window().resize(900, 470);
    Window().show();
    AppendLines(0, 500);
    QCoreApplication::processEvents();
    QScrollBar* bar = Log().verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(450);
    const QString reading = TopLine();
    EXPECT_EQ(reading, QStringLiteral("line 450"));
    AppendLines(500, 650);  // past the limit and a tenth: 101 lines leave
    QCoreApplication::processEvents();
    EXPECT_EQ(Log().LinesDropped(), 101);
    EXPECT_EQ(TopLine(), reading);
    EXPECT_LT(bar->value(), bar->maximum());

    bar->setValue(bar->maximum());  // back at the end: followed again
    AppendLines(1150, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(Log().document()->lastBlock().previous().text(), QStringLiteral("line 1152"));
}

// Notes come from the note field and stand on lines of their own, in the box and in the
// record; the logged lines cannot be typed over, whatever the keys.
TEST_F(LogSessionTest, NotesStandOnTheirOwnLinesAndTheLoggedLinesAreReadOnly) {
    Window().show();
    CNoteField& field = Window().Note();
    Window().AppendLog(L"Credit = EU 5.00 (A)\r\nCredit = EU 10.00 (A)\r\n");
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("jam cleared"));
    EXPECT_EQ(Recorded().size(), 2) << "not entered yet";
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(Window().isVisible()) << "Enter in the note field closes nothing";
    QTest::keyClick(&field, Qt::Key_Return);  // an empty note is none
    // A logged line still open is ended before the note, which does not continue it.
    Window().AppendLog(L"Conutry code must be 2 characters");
    QTest::keyClicks(&field, QStringLiteral("second note"));
    QTest::keyClick(&field, Qt::Key_Return);
    // The last note can be had back in the field.
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("second note"));
    field.clear();
    Window().AppendLog(L"Poll = OK\r\n");

    const QString expected = QStringLiteral(
        "Credit = EU 5.00 (A)\r\nCredit = EU 10.00 (A)\r\n[note] jam cleared\r\n"
        "Conutry code must be 2 characters\r\n[note] second note\r\nPoll = OK\r\n");
    EXPECT_EQ(Log().Text(), expected);
    EXPECT_EQ(Recorded(),
              (QStringList{"Credit = EU 5.00 (A)", "Credit = EU 10.00 (A)", "[note] jam cleared",
                           "Conutry code must be 2 characters", "[note] second note",
                           "Poll = OK"}));

    // Keys that would edit the box: select all and type, delete, paste, cut, Enter.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    Log().setFocus();
    QTest::keyClick(&Log(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&Log(), QStringLiteral(" x"));
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Backspace, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::NoModifier},
          std::pair{Qt::Key_V, Qt::ControlModifier}, std::pair{Qt::Key_X, Qt::ControlModifier},
          std::pair{Qt::Key_Return, Qt::NoModifier}}) {
        QTest::keyClick(&Log(), key, modifiers);
    }
    EXPECT_EQ(Log().Text(), expected);
    // What is selected can still be copied.
    QTest::keyClick(&Log(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Log(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Credit = EU 5.00")));
}

// The view follows the newest line after every append and every cut by the line bound, at any
// size of the window and of the log font (a last line cut in half by the box's edge among
// them); scrolled up, it holds; back at the end, it follows again.
TEST_F(LogSessionTest, TheViewFollowsTheNewestLineAtEverySize) {
    struct Case {
        QSize window;
        int points;
    };
    const Case cases[] = {{{1002, 538}, 10}, {{1200, 800}, 10}, {{900, 470}, 10},
                          {{1002, 538}, 13}, {{1200, 800}, 7},  {{700, 420}, 11}};
    Window().show();
    QScrollBar* bar = Log().verticalScrollBar();
    // The last line written (the one before the empty line the next text starts) shows whole.
    const auto lastLineShown = [&] {
        const QRect line =
            Log().cursorRect(QTextCursor(Log().document()->lastBlock().previous()));
        return line.top() >= 0 && line.bottom() < Log().viewport()->height();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " "
                                        << c.points << " pt");
        Window().resize(c.window);
        Log().SetPointSize(c.points);
        Window().OnClear();
        Log().SetLineLimit(100);
        QCoreApplication::processEvents();
        int strayed = 0;
        for (int i = 0; i < 200; ++i) {
            AppendLines(i, 1);
            if (bar->value() != bar->maximum() || !lastLineShown()) ++strayed;
        }
        EXPECT_EQ(strayed, 0) << "appends after which the newest line was out of view";
        EXPECT_GE(Log().LinesDropped(), 90);

        bar->setValue(bar->maximum() - 5);  // the operator scrolls up a little
        const QString reading = TopLine();
        AppendLines(200, 30);  // cuts among them
        EXPECT_EQ(TopLine(), reading);
        EXPECT_LT(bar->value(), bar->maximum());

        bar->setValue(bar->maximum());  // and back to the end
        for (int i = 230; i < 260; ++i) {
            AppendLines(i, 1);
            if (bar->value() != bar->maximum() || !lastLineShown()) ++strayed;
        }
        EXPECT_EQ(strayed, 0);
        EXPECT_EQ(Log().document()->lastBlock().previous().text(), QStringLiteral("line 259"));
    }
}

// The window made smaller (as to its smallest size) or the log's font larger keeps the same top
// line in the box: a view at the end still shows the newest line, at once and after the next
// append; a view the operator scrolled up stays on the line read.
TEST_F(LogSessionTest, TheViewKeepsToTheNewestLineWhenTheBoxShrinks) {
    Window().resize(1200, 800);
    Window().show();
    QScrollBar* bar = Log().verticalScrollBar();
    AppendLines(0, 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->value(), bar->maximum());
    const std::function<void()> shrinks[] = {
        [&] { Window().resize(Window().minimumSize()); },
        [&] { Log().SetPointSize(14); },
    };
    int next = 300;
    for (const auto& shrink : shrinks) {
        shrink();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum()) << "at once";
        AppendLines(next++, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum()) << "after an append";
    }

    Window().resize(1200, 800);
    Log().SetPointSize(10);
    QCoreApplication::processEvents();
    bar->setValue(100);
    const QString reading = TopLine();
    Window().resize(Window().minimumSize());
    AppendLines(next, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(TopLine(), reading);
}

TEST_F(LogSessionTest, SaveLogWritesTheWholeSession) {
    Log().SetLineLimit(100);
    AppendLines(0, 150);
    const QString target = profile.Path() + QStringLiteral("/saved.log");
    {
        CDialogScript script{[&](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptSave);
            files.selectFile(target);
            return int(QDialog::Accepted);
        }};
        Window().OnSaveLog();
    }
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile recorded(SessionPath());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_EQ(text, recorded.readAll());
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_TRUE(text.contains("  line 0\n"));

    // Not over the record itself.
    CDialogScript refused{[&](QDialog& dialog) {
                              static_cast<QFileDialog&>(dialog).selectFile(SessionPath());
                              return int(QDialog::Accepted);
                          },
                          CDialogScript::Accept()};
    Window().OnSaveLog();
    EXPECT_EQ(refused.seen.back(), QStringLiteral("That file is the session record itself."));
}

// Every change of the code is a "[Code]" line of the log and the record, and the status bar
// shows it; closing asks first while the code is not the start value; the next session says
// which code the device was left on and how to use it.
TEST_F(LogSessionTest, TheCodeInUseIsLoggedAskedForAtCloseAndToldNextTime) {
    Window().show();
    Window().Engine().CommandRequest({260, 123456});  // "Enter  encryption code"
    Window().Engine().CommandRequest({260, 123456});  // the same again: no change
    EXPECT_EQ(Recorded(), QStringList{QStringLiteral("[Code] 123456")});
    EXPECT_EQ(Log().Text(), QStringLiteral("[Code] 123456\r\n"));
    EXPECT_TRUE(Window().Status().CodeText().contains(QStringLiteral("123456")));

    {
        CDialogScript script{CDialogScript::Press(QMessageBox::No),
                             CDialogScript::Press(QMessageBox::No)};
        Window().reject();  // Escape and the close box
        Window().OnExit();
        ASSERT_EQ(script.seen.size(), 2);
        EXPECT_TRUE(script.seen.front().contains(QStringLiteral("encryption code 123456")));
        EXPECT_TRUE(script.seen.front().contains(QStringLiteral("Enter  encryption code")));
        EXPECT_TRUE(Window().isVisible()) << "No keeps the window";
    }
    {
        CDialogScript script{CDialogScript::Press(QMessageBox::Yes)};
        Window().OnExit();
        EXPECT_FALSE(Window().isVisible());
    }
    // Sessions of one process started within one second would share a name: each record is
    // given a start of its own once its session has ended.
    const auto dateBack = [&](const QString& record, const char* started) {
        ASSERT_TRUE(QFile::rename(record, profile.SessionFolder() + "/quorlin-" +
                                              QLatin1String(started) + "-1.log"));
    };
    const QString first = SessionPath();
    app.Finish();
    dateBack(first, "20260101-000000");

    CQuorlinApp next{CStartOptions{QStringLiteral("/nonexistent/quorlin-test-port"), false}};
    ASSERT_TRUE(next.Start());
    const QString told = next.Window()->Log().Text();
    EXPECT_TRUE(told.contains(QStringLiteral(
        "An earlier session (quorlin-20260101-000000-1.log) left the device on encryption code "
        "123456; this one starts on 581736. If the device does not answer, type 123456 on the "
        "Encryption page and press \"Enter  encryption code\".")))
        << told.toStdString();
    // Back on the start value, the window closes without a question.
    next.Window()->Engine().CommandRequest({260, 123456});
    next.Window()->Engine().CommandRequest({260, 581736});
    EXPECT_TRUE(next.Window()->Log().Text().endsWith(QStringLiteral("[Code] 581736\r\n")));
    {
        CDialogScript none;
        next.Window()->OnExit();
        EXPECT_TRUE(none.seen.isEmpty());
    }
    const QString second = QString::fromStdString(next.Window()->Session().Path());
    next.Finish();
    dateBack(second, "20260101-000001");

    // That session ended on the start value: the one after it has nothing to tell.
    CQuorlinApp third{CStartOptions{QStringLiteral("/nonexistent/quorlin-test-port"), false}};
    ASSERT_TRUE(third.Start());
    EXPECT_FALSE(third.Window()->Log().Text().contains(QStringLiteral("earlier session")));
    third.Finish();
}

// A state folder that cannot hold the record: the log says why, the window works on, and the
// note about lines that left the box says that no record is being written.
TEST(LogSessionStartTest, WithoutARecordTheLogSaysSo) {
    test::CTempProfile profile;
    QFile blocker(profile.StateHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    CQuorlinApp app(CStartOptions{QStringLiteral("/nonexistent/quorlin-test-port"), false});
    ASSERT_TRUE(app.Start());
    CLogBox& log = app.Window()->Log();
    EXPECT_FALSE(app.Window()->Session().IsOpen());
    EXPECT_TRUE(log.Text().contains(
        QStringLiteral("No session record: cannot create %1").arg(profile.StateHome())))
        << log.Text().toStdString();
    log.SetLineLimit(10);
    for (int i = 0; i < 20; ++i) app.Window()->AppendLog(L"Poll = OK\r\n");
    EXPECT_TRUE(log.document()->firstBlock().text().endsWith(
        QStringLiteral("no session record is being written)")));
    EXPECT_TRUE(app.Window()->Status().SessionText().startsWith(
        QStringLiteral("No session record: cannot create")))
        << app.Window()->Status().SessionText().toStdString();
    app.Finish();
}

// The disk fills while the window runs (here: the file size limit, its signal ignored, so a
// write fails as on a full disk): the log and the status bar say the record stopped, and why.
TEST_F(LogSessionTest, ARecordThatStopsIsShownInTheStatusBar) {
    EXPECT_TRUE(Window().Status().SessionText().isEmpty());
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(QFileInfo(SessionPath()).size());
    ::setrlimit(RLIMIT_FSIZE, &full);
    Window().AppendLog(L"Poll = OK\r\n");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    const QString shown = Window().Status().SessionText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Session record stopped: cannot write")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << shown.toStdString();
    EXPECT_TRUE(Log().Text().contains(QStringLiteral("Session record stopped:")));
}

// Limits set aside when the profile holds nonsense are said in the log, like the others.
TEST(LogSessionStartTest, StoredLimitsAreUsedOrSetAsideWithANote) {
    test::CTempProfile profile;
    {
        QSettings stored(profile.File(), QSettings::IniFormat);
        stored.setValue("Settings/LogLines", 2000);
        stored.setValue("Settings/SessionDays", "forever");
    }
    CQuorlinApp app(CStartOptions{QStringLiteral("/nonexistent/quorlin-test-port"), false});
    ASSERT_TRUE(app.Start());
    EXPECT_EQ(app.Window()->Log().LineLimit(), 2000);
    EXPECT_TRUE(app.Window()->Log().Text().contains(QStringLiteral("SessionDays")));
    app.Finish();
}

}  // namespace
}  // namespace quorlin
