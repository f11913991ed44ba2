// The real window on the simulated device behind a pseudo-terminal, encryption on, as
// "quorlin --simulator" runs it: requests go out through the serial layer and the replies come
// back through the reader thread and the window's event queue.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QSettings>
#include <QTableWidget>

#include "gui/control_id.h"
#include "gui/find_dialog.h"
#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "qt_support.h"
#include "quorlin_app.h"
#include "transaction/code_line.h"
#include "transaction/command_codes.h"

namespace quorlin {
namespace {

TEST(SimulatorWindowTest, SimplePollBufferLastAndPlainFrames) {
    test::CTempProfile profile;
    CQuorlinApp app(CStartOptions{{}, true});
    ASSERT_TRUE(app.Start()) << app.Error().toStdString();
    CQuorlinDlg& window = *app.Window();
    EXPECT_TRUE(window.PortInUse().startsWith(QStringLiteral("/dev/")));
    ASSERT_TRUE(window.Driver().PortOpen());
    EXPECT_TRUE(window.Encrypt());
    const auto log = [&] { return window.Log().Text(); };
    EXPECT_EQ(log(), QStringLiteral("Port %1: open\r\n").arg(window.PortInUse()));
    window.OnClear();

    window.PostCommand({254, 0});
    ASSERT_TRUE(test::WaitUntil([&] { return !log().isEmpty(); })) << "no answer";
    EXPECT_EQ(log(), QStringLiteral("Poll = OK\r\n"));
    ASSERT_TRUE(test::WaitUntil([&] { return window.Engine().State() == TransactionState::Idle; }));

    window.OnClear();
    window.OnBufferLast();
    EXPECT_EQ(log(), QStringLiteral("Tx = 040 000 182 254 033\r\nRx = 001 000 048 000 055\r\n"));

    window.OnClear();
    FindControl<QRadioButton>(&window, 1000)->click();
    window.PostCommand({254, 0});
    ASSERT_TRUE(test::WaitUntil([&] { return log().count(QStringLiteral("\r\n")) == 2; }));
    EXPECT_EQ(log(), QStringLiteral(" 040  000  182  254  033 \r\n 001  000  048  000  055 \r\n"));

    app.Finish();
    QSettings saved(profile.File(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("Settings/ComPort").toString(), QStringLiteral("COM1"));
}

// "Find Device..." on the simulated device with the window set to another destination: the
// search has the port to itself, lists the device and names the fix; then the window talks on
// its port again.
TEST(SimulatorWindowTest, FindDeviceNamesTheFixAndGivesThePortBack) {
    test::CTempProfile profile;
    CQuorlinApp app(CStartOptions{{}, true, true});
    ASSERT_TRUE(app.Start()) << app.Error().toStdString();
    CQuorlinDlg& window = *app.Window();
    app.Settings().destination = 41;
    app.Settings().comTimeout = 50;  // silent tries end sooner
    test::CDialogScript script{[&](QDialog& d) {
        auto& dialog = static_cast<CFindDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Find Device"));
        EXPECT_FALSE(window.Driver().PortOpen()) << "the search has the port to itself";
        dialog.show();  // the search starts once the dialog is up
        EXPECT_TRUE(test::WaitUntil([&] { return dialog.Searching(); }));
        EXPECT_TRUE(test::WaitUntil([&] { return !dialog.Searching(); }, 60000));
        EXPECT_EQ(dialog.Advice()->text(), QStringLiteral("Advice: set Destination to 40"));
        EXPECT_EQ(dialog.Table()->rowCount(), 1);
        if (dialog.Table()->rowCount() == 1) {
            EXPECT_EQ(dialog.Table()->item(0, 3)->text(), QStringLiteral("40"));
            EXPECT_EQ(dialog.Table()->item(0, 7)->text(), QStringLiteral("ITL"));
        }
        EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Close"));
        dialog.CancelButton()->click();
        return dialog.result();
    }};
    window.Log().Clear();
    window.OnFindDevice();
    EXPECT_TRUE(script.Done());
    ASSERT_TRUE(window.Driver().PortOpen());
    // The log keeps the port's hand-over (closed for the search, open again after it) and,
    // between the two, what the search found and the advice, as the command line prints them.
    const QString logged = window.Log().Text();
    EXPECT_TRUE(logged.startsWith(
        QStringLiteral("Port %1: closed\r\nFind Device on %1:\r\n").arg(window.PortInUse())))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("ITL")));
    EXPECT_TRUE(logged.endsWith(QStringLiteral("Advice: set Destination to 40\r\nPort %1: open\r\n")
                                    .arg(window.PortInUse())))
        << logged.toStdString();
    window.Log().Clear();
    app.Settings().destination = 40;
    window.PostCommand({254, 0});
    ASSERT_TRUE(test::WaitUntil([&] { return !window.Log().Text().isEmpty(); }));
    EXPECT_EQ(window.Log().Text(), QStringLiteral("Poll = OK\r\n"));
    app.Finish();
}

// An acknowledged Address Change asks whether the destination follows the device. Yes: the
// setting takes the new address (logged, saved with the profile) and the next poll goes there
// and is answered. No: nothing changes, and the next poll still goes to the old address.
TEST(SimulatorWindowTest, AddressChangeOffersToFollowTheDevice) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow);
        test::CTempProfile profile;
        CQuorlinApp app(CStartOptions{{}, true, true});
        ASSERT_TRUE(app.Start()) << app.Error().toStdString();
        CQuorlinDlg& window = *app.Window();
        app.Settings().comTimeout = 100;  // the unanswered poll ends sooner
        test::CDialogScript script{
            test::CDialogScript::Press(follow ? QMessageBox::Yes : QMessageBox::No)};
        const auto idle = [&] {
            return window.Engine().State() == TransactionState::Idle &&
                   window.Engine().QueueEmpty();
        };
        window.Log().Clear();
        window.PostCommand({251, 41});
        ASSERT_TRUE(test::WaitUntil([&] { return script.Done() && idle(); }));
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_EQ(script.seen.front(),
                  QStringLiteral("The device now answers at address 41. Send the next commands "
                                 "there (the destination address, now 40)?"));
        EXPECT_EQ(window.Log().Text(),
                  follow ? QStringLiteral("MDCES Change = OK\r\nDestination address: 41 (was 40)\r\n")
                         : QStringLiteral("MDCES Change = OK\r\n"));
        EXPECT_EQ(app.Settings().destination, follow ? 41 : 40);

        window.Log().Clear();
        window.PostCommand({254, 0});
        ASSERT_TRUE(test::WaitUntil([&] { return !window.Log().Text().isEmpty() && idle(); }));
        ASSERT_FALSE(window.Engine().EchoBuffer().empty());
        EXPECT_EQ(window.Engine().EchoBuffer()[0], follow ? 41 : 40);
        EXPECT_EQ(window.Log().Text().startsWith(QStringLiteral("Poll = OK\r\n")), follow)
            << window.Log().Text().toStdString();
        app.Finish();
        QSettings saved(profile.File(), QSettings::IniFormat);
        EXPECT_EQ(saved.value("Settings/Destination").toInt(), follow ? 41 : 40);
    }
}

// Cancel ends a search at once and keeps what it found; a second press closes the dialog.
TEST(SimulatorWindowTest, FindDeviceCancel) {
    test::CTempProfile profile;
    CQuorlinApp app(CStartOptions{{}, true, true});
    ASSERT_TRUE(app.Start()) << app.Error().toStdString();
    test::CDialogScript script{[&](QDialog& d) {
        auto& dialog = static_cast<CFindDialog&>(d);
        dialog.StartSearch();
        EXPECT_TRUE(dialog.Searching());
        EXPECT_FALSE(dialog.FindAgainButton()->isEnabled());
        EXPECT_TRUE(test::WaitUntil([&] { return !dialog.ProgressLine()->text().isEmpty(); }));
        dialog.CancelButton()->click();
        EXPECT_FALSE(dialog.Searching());
        EXPECT_TRUE(dialog.Report().cancelled);
        EXPECT_EQ(dialog.ProgressLine()->text(), QStringLiteral("The search was cancelled."));
        EXPECT_TRUE(dialog.FindAgainButton()->isEnabled());
        EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Close"));
        EXPECT_EQ(dialog.result(), 0) << "still open";
        dialog.CancelButton()->click();
        return dialog.result();
    }};
    app.Window()->OnFindDevice();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(app.Window()->Driver().PortOpen());
    app.Finish();
}

// Runs on the simulated device long enough for the line bound to cut the box again and again,
// in either log form: a bill-acceptance run with random key changes (a "[Code]" line every
// round) in translated form, a repeated poll (two frames a round) in plain form. Whenever the
// test looks, the view shows the newest line. Each "[Code]" line is a new code.
TEST(SimulatorWindowTest, TheLogFollowsALongRunInBothForms) {
    test::CTempProfile profile;
    CQuorlinApp app(CStartOptions{{}, true, true});
    ASSERT_TRUE(app.Start()) << app.Error().toStdString();
    CQuorlinDlg& window = *app.Window();
    window.resize(1002, 538);
    CLogBox& log = window.Log();
    log.SetLineLimit(10);
    QScrollBar* bar = log.verticalScrollBar();
    struct Case {
        int form;  // the radio button's id
        SCommandRequest run;
        const char* newest;  // in the last line
    };
    const Case cases[] = {{1001, {kCodePollAccept, 4}, "[Code] "},
                          {1000, {kCodePollRepeat, 0}, " 055 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        FindControl<QRadioButton>(&window, c.form)->click();
        window.OnClear();
        window.PostCommand(c.run);
        int looks = 0;
        int strayed = 0;
        const bool long_enough = test::WaitUntil(
            [&] {
                ++looks;
                if (bar->value() != bar->maximum()) ++strayed;
                return log.LinesDropped() >= 24;
            },
            60000);
        EXPECT_TRUE(long_enough) << log.LinesDropped() << " lines cut";
        EXPECT_EQ(strayed, 0) << "of " << looks << " looks at the view";
        EXPECT_TRUE(log.document()->lastBlock().previous().text().contains(
            QLatin1String(c.newest)));
        window.PostCommand({kCodeAbort, 0});
        ASSERT_TRUE(test::WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
    }
    // A "[Code]" line is a change of code: the session record never repeats the code before.
    QFile record(QString::fromStdString(window.Session().Path()));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<int> codes;
    while (!record.atEnd()) {
        if (const auto code = CodeOfLine(record.readLine().toStdString())) codes.push_back(*code);
    }
    EXPECT_GE(codes.size(), 10u);
    for (std::size_t i = 1; i < codes.size(); ++i) EXPECT_NE(codes[i], codes[i - 1]) << i;
    app.Finish();
}

}  // namespace
}  // namespace quorlin
