// The log over a long session: the box keeps a bounded number of lines and says where the rest
// is, the view stays where the operator scrolled to, notes typed into the box reach the session
// record when their line is finished, and "Save Log..." writes the whole session.
#include <gtest/gtest.h>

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

// A note reaches the session record when its line is finished: Enter, the caret moving to
// another line, an append that continues it, or Clear; it is recorded as its line stands.
TEST_F(LogSessionTest, NotesReachTheSessionRecordWhenTheirLineIsFinished) {
    Log().setFocus();
    Window().AppendLog(L"Credit = EU 5.00 (A)\r\nCredit = EU 10.00 (A)\r\n");
    QTest::keyClicks(&Log(), QStringLiteral("jam cleared"));
    EXPECT_EQ(Recorded().size(), 2) << "not finished yet";
    QTest::keyClick(&Log(), Qt::Key_Return);
    QTest::keyClicks(&Log(), QStringLiteral("second note"));
    Window().AppendLog(L"Poll = OK\r\n");  // continues the line typed on

    // An edit of an earlier line is recorded when the caret leaves that line.
    QTextCursor cursor(Log().document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    Log().setTextCursor(cursor);
    QTest::keyClicks(&Log(), QStringLiteral(" <- torn"));
    QTest::keyClick(&Log(), Qt::Key_Down);
    QTest::keyClicks(&Log(), QStringLiteral("?"));
    Window().OnClear();

    EXPECT_EQ(Recorded(),
              (QStringList{"Credit = EU 5.00 (A)", "Credit = EU 10.00 (A)", "[note] jam cleared",
                           "[note] second note", "Poll = OK", "[note] Credit = EU 5.00 (A) <- torn",
                           "[note] Credit = EU 10.00 (A)?"}));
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
    app.Finish();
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
