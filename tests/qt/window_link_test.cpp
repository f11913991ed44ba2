// What the window tells of its link: the port's state in the status bar and the log (opened,
// refused with its reason, lost and back again), whether the device answers, the code in use,
// the settings set aside at start, and the refusal to close while a run is in progress.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/pages/indicator_static.h"
#include "gui/quorlin_dlg.h"
#include "pages_test_support.h"
#include "pty_simulator.h"
#include "qt_support.h"
#include "quorlin_app.h"

namespace quorlin::test {
namespace {

namespace fs = std::filesystem;

// Points `link` at `target` in one step, as udev does when a device comes back.
void PointLink(const QString& link, const QString& target) {
    const fs::path temporary = link.toStdString() + ".new";
    fs::remove(temporary);
    fs::create_symlink(target.toStdString(), temporary);
    fs::rename(temporary, link.toStdString());
}

// A pseudo-terminal with no device behind it: whatever is written is never answered.
class CDeadBus {
  public:
    CDeadBus() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~CDeadBus() {
        ::close(slave_);
        ::close(master_);
    }
    CDeadBus(const CDeadBus&) = delete;
    CDeadBus& operator=(const CDeadBus&) = delete;
    QString Path() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

QString LogOf(const CQuorlinDlg& window) {
    return window.Log().Text();
}

TEST(WindowLinkTest, APortThatCannotBeOpenedShowsItsNameAndReason) {
    CTempProfile profile;
    struct Case {
        const char* port;
        const char* shown;
        bool retried;
    };
    const Case cases[] = {
        {"/dev/ttyUSB77", "Port /dev/ttyUSB77: cannot open: no such port; waiting for it", true},
        {"ttyUSB77", "Port ttyUSB77 (/dev/ttyUSB77): cannot open: no such port; waiting for it",
         true},
        {"COM77", "Port COM77 (/dev/ttyS76): cannot open: no such port; waiting for it", true},
        {"/dev/null", "Port /dev/null: cannot open: not a serial port (not a terminal)", false},
        {"../ttyS0",
         "Port ../ttyS0: cannot open: not a port name: a name that does not begin with \"/\" may "
         "not contain \"/\", \"..\" or control characters",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        CComSettings settings;
        CQuorlinDlg window(settings, QString::fromLatin1(c.port));
        EXPECT_EQ(window.Status().PortText(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(window.Status().PortInTrouble());
        EXPECT_EQ(window.Port().Retrying(), c.retried);
        EXPECT_EQ(LogOf(window), QString::fromLatin1(c.shown) + QStringLiteral("\r\n"));
        EXPECT_EQ(window.Status().DeviceText(), QStringLiteral("Device: not asked yet"));
        EXPECT_EQ(window.Status().CodeText(), QStringLiteral("Encryption code 581736"));
    }
}

TEST(WindowLinkTest, SettingsSetAsideAtStartAreTheFirstLinesOfTheLog) {
    CTempProfile profile;
    {
        QSettings seed(kProfileOrganization, kProfileApplication);
        seed.setValue("Settings/ComTimeout", "99999999999999");
        seed.setValue("Settings/Destination", -1);
    }
    CQuorlinApp app(CStartOptions{QStringLiteral("/nonexistent/port"), false});
    ASSERT_TRUE(app.Start());
    const QStringList lines = LogOf(*app.Window()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << LogOf(*app.Window()).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Setting Destination = \"-1\" is out of range")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Setting ComTimeout = \"99999999999999\"")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Port /nonexistent/port: cannot open")));
    EXPECT_EQ(app.Settings().comTimeout, 1000);
    EXPECT_EQ(app.Settings().destination, 40);
    app.Finish();
}

TEST(WindowLinkTest, TheDeviceGoesQuietAfterAFewFailuresAndIsToldWhenItAnswersAgain) {
    CTempProfile profile;
    CComSettings settings;
    CQuorlinDlg window(settings, QStringLiteral("/nonexistent/port"));
    window.Log().Clear();
    const auto device = [&] { return window.Status().DeviceText(); };

    window.DeviceAnswered(ELinkOutcome::Good);
    EXPECT_EQ(device(), QStringLiteral("Device answering"));
    EXPECT_TRUE(LogOf(window).isEmpty()) << "the first answer is no news";
    window.DeviceAnswered(ELinkOutcome::SlaveNotResponding);
    window.DeviceAnswered(ELinkOutcome::SlaveNotResponding);
    EXPECT_EQ(device(), QStringLiteral("Device answering")) << "two failures may be chance";
    window.DeviceAnswered(ELinkOutcome::SlaveNotResponding);
    EXPECT_TRUE(device().startsWith(QStringLiteral("Device not answering since ")));
    EXPECT_TRUE(LogOf(window).startsWith(QStringLiteral("Device not answering since ")));
    // Then one line of guidance on where to look.
    EXPECT_TRUE(LogOf(window).contains(
        QStringLiteral(" (3 transactions in a row without a reply)\r\nGuidance: ")));
    for (int i = 0; i < 10; ++i) window.DeviceAnswered(ELinkOutcome::SlaveNotResponding);
    EXPECT_EQ(LogOf(window).count(QStringLiteral("\r\n")), 2) << "told once";

    window.DeviceAnswered(ELinkOutcome::Good);
    EXPECT_EQ(device(), QStringLiteral("Device answering again"));
    EXPECT_TRUE(LogOf(window).endsWith(QStringLiteral("\r\nDevice answering again\r\n")));
    window.DeviceAnswered(ELinkOutcome::SlaveNotResponding);
    window.DeviceAnswered(ELinkOutcome::Good);
    EXPECT_EQ(LogOf(window).count(QStringLiteral("\r\n")), 3);
}

// A device that refuses is there and says no: never "Device answering", named at once as
// refusing or busy, in the status bar and once in the log; a good reply again is news.
TEST(WindowLinkTest, ARefusingDeviceIsNamedAsSuch) {
    CTempProfile profile;
    CComSettings settings;
    CQuorlinDlg window(settings, QStringLiteral("/nonexistent/port"));
    window.Log().Clear();
    const auto device = [&] { return window.Status().DeviceText(); };

    window.DeviceAnswered(ELinkOutcome::Nak);
    EXPECT_EQ(device(), QStringLiteral("Device refusing (NAK)"));
    EXPECT_EQ(LogOf(window), QStringLiteral("Device refusing (NAK)\r\n"));
    window.DeviceAnswered(ELinkOutcome::Nak);
    EXPECT_EQ(LogOf(window).count(QStringLiteral("\r\n")), 1) << "told once";
    window.DeviceAnswered(ELinkOutcome::Busy);
    EXPECT_EQ(device(), QStringLiteral("Device busy"));
    window.DeviceAnswered(ELinkOutcome::Good);
    EXPECT_EQ(device(), QStringLiteral("Device answering again"));
    EXPECT_TRUE(LogOf(window).endsWith(QStringLiteral("Device busy\r\nDevice answering again\r\n")));
    window.DeviceAnswered(ELinkOutcome::Busy);
    EXPECT_EQ(device(), QStringLiteral("Device busy")) << "a good reply before is no excuse";
}

// The window runs the same engine as the command line: a reply that comes after its request
// timed out is never shown as the next request's good reading without a doubt line behind it,
// and a device that refuses every request is named as refusing, on the simulated bus.
TEST(WindowLinkTest, ALateReplyIsInDoubtAndARefusingDeviceIsNamed) {
    CTempProfile profile;
    CPtySimulator simulator{SSimConfig{}};
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    CComSettings settings;
    settings.comTimeout = 300;
    CQuorlinDlg window(settings, QString::fromStdString(simulator.PortPath()));
    const auto log = [&] { return LogOf(window); };

    ASSERT_EQ(simulator.Control("late 600").status, EControlStatus::Accepted);
    window.PostCommand({246, 0});
    ASSERT_TRUE(WaitUntil([&] { return log().contains(QStringLiteral("Slave is not")); }));
    window.PostCommand({245, 0});
    ASSERT_TRUE(WaitUntil([&] {
        return log().count(QStringLiteral("Error :")) + log().count(QStringLiteral("Category =")) >=
               2;
    }));
    const QStringList lines = log().split(QStringLiteral("\r\n"));
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (lines[k].startsWith(QStringLiteral("Category = ")) &&
            lines[k] != QStringLiteral("Category = Bill Validator")) {
            ASSERT_LT(k + 1, lines.size());
            EXPECT_TRUE(lines[k + 1].startsWith(QStringLiteral("<<< In doubt: "))) << log().toStdString();
        }
    }
    EXPECT_FALSE(window.Engine().Tally().Clean());

    ASSERT_EQ(simulator.Control("reply nak").status, EControlStatus::Accepted);
    window.PostCommand({254, 0});
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Status().DeviceText() == QStringLiteral("Device refusing (NAK)"); }))
        << window.Status().DeviceText().toStdString();
}

// A bill-acceptance run without Verbose logs nothing of a failed poll; the device's state says
// what is going on, in the status bar and once in the log.
TEST(WindowLinkTest, ARunOnADeadBusSaysSo) {
    CTempProfile profile;
    CDeadBus bus;
    CComSettings settings;
    settings.comTimeout = 20;  // a short wait per poll, so the failures come quickly
    CQuorlinDlg window(settings, bus.Path());
    ASSERT_TRUE(window.Driver().PortOpen());
    window.Log().Clear();
    window.PostCommand({kCodePollAccept, 1});
    ASSERT_TRUE(WaitUntil([&] {
        return window.Status().DeviceText().startsWith(QStringLiteral("Device not answering"));
    }));
    EXPECT_TRUE(LogOf(window).contains(QStringLiteral("Device not answering since ")))
        << LogOf(window).toStdString();
    EXPECT_FALSE(LogOf(window).contains(QStringLiteral("poll comms fail"))) << "not Verbose";
    window.PostCommand({kCodeAbort, 0});
    ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
}

// Escape and the close box during a run leave the window and the run going, and say why.
TEST(WindowLinkTest, NoStrayKeyEndsARun) {
    CTempProfile profile;
    CDeadBus bus;
    CComSettings settings;
    CQuorlinDlg window(settings, bus.Path());
    window.show();
    window.PostCommand({kCodePollAccept, 1});
    ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::PollAccept; }));

    const QString notice =
        QStringLiteral("Poll Accept is running: press \"Abort Poll Accept\" first");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Engine().BusyMode(), EBusyMode::PollAccept);
    EXPECT_EQ(window.Status().Notice(), notice);
    window.Status().clearMessage();
    // Escape with the focus in the log, where the operator types.
    window.Log().setFocus();
    QTest::keyClick(&window.Log(), Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close()) << "the close box";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Status().Notice(), notice);
    EXPECT_EQ(window.Engine().BusyMode(), EBusyMode::PollAccept);
    EXPECT_FALSE(window.Action(kCmdExit)->isEnabled());
    EXPECT_FALSE(window.Action(kCmdClear)->isEnabled()) << "its shortcut with its menu";

    Click(window.Sheet().AcceptPage(), CPage1::kAbort);
    ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
    EXPECT_TRUE(window.Action(kCmdClear)->isEnabled());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible()) << "between runs Escape closes as before";
}

// The simulated device's port goes away in the middle of a bill-acceptance run and a port
// comes back under the same name (a link the test re-points, as udev re-creates a node): the
// loss and the return are shown, the run goes on through them without a restart, and the next
// command works.
TEST(WindowLinkTest, APortLostMidRunIsReopenedWhenItComesBack) {
    CTempProfile profile;
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/ttyUSB0");
    auto simulator = std::make_unique<CPtySimulator>(SSimConfig{});
    std::string error;
    ASSERT_TRUE(simulator->Start(error)) << error;
    PointLink(name, QString::fromStdString(simulator->PortPath()));

    CComSettings settings;
    settings.comTimeout = 100;
    CQuorlinDlg window(settings, name);
    ASSERT_EQ(window.Status().PortText(), QStringLiteral("Port %1: open").arg(name));
    const auto log = [&] { return LogOf(window); };
    const auto port = [&] { return window.Status().PortText(); };

    window.PostCommand({kCodePollAccept, 1});
    ASSERT_TRUE(WaitUntil([&] { return log().contains(QStringLiteral("Enter Bills...")); }));
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Status().DeviceText() == QStringLiteral("Device answering"); }));

    simulator.reset();  // unplugged
    ASSERT_TRUE(WaitUntil([&] { return window.Port().State() == EPortState::Lost; }));
    EXPECT_EQ(port(), QStringLiteral("Port %1: lost (unplugged or hung up); waiting for it to "
                                     "come back")
                          .arg(name));
    EXPECT_TRUE(window.Status().PortInTrouble());
    EXPECT_TRUE(log().contains(
        QStringLiteral("Port %1: lost (unplugged or hung up); waiting for it to come back; the "
                       "bill-acceptance run goes on, its polls fail until the port is back "
                       "(Abort ends it)\r\n")
            .arg(name)))
        << log().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        return window.Status().DeviceText().startsWith(QStringLiteral("Device not answering"));
    }));
    EXPECT_EQ(window.Engine().BusyMode(), EBusyMode::PollAccept) << "the run goes on";

    simulator = std::make_unique<CPtySimulator>(SSimConfig{});  // plugged in again
    ASSERT_TRUE(simulator->Start(error)) << error;
    PointLink(name, QString::fromStdString(simulator->PortPath()));
    ASSERT_TRUE(WaitUntil([&] { return window.Port().State() == EPortState::Reopened; }));
    EXPECT_EQ(port(), QStringLiteral("Port %1: reopened").arg(name));
    EXPECT_FALSE(window.Status().PortInTrouble());
    EXPECT_TRUE(log().contains(QStringLiteral("Port %1: reopened\r\n").arg(name)));
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Status().DeviceText() == QStringLiteral("Device answering again"); }));
    ASSERT_EQ(simulator->Control("credit 3").status, EControlStatus::Accepted);
    ASSERT_TRUE(WaitUntil([&] { return log().contains(QStringLiteral("Credit = ")); }))
        << log().toStdString();

    Click(window.Sheet().AcceptPage(), CPage1::kAbort);
    ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
    window.Log().Clear();
    window.PostCommand({254, 0});
    ASSERT_TRUE(WaitUntil([&] { return !log().isEmpty(); }));
    EXPECT_EQ(log(), QStringLiteral("Poll = OK\r\n"));
}

TEST(WindowLinkTest, TheCodeInUseFollowsTheSettingAndTheEngine) {
    CTempProfile profile;
    CComSettings settings;
    CQuorlinDlg window(settings, QStringLiteral("/nonexistent/port"));
    EXPECT_EQ(window.Status().CodeText(), QStringLiteral("Encryption code 581736"));
    window.PostCommand({kCodeEnterCode, 4711});
    QCoreApplication::sendPostedEvents(&window.Driver());
    EXPECT_EQ(window.Status().CodeText(), QStringLiteral("Encryption code 004711"));
    settings.encrypt = 0;
    window.PostCommand({kCodeEnterCode, 4712});
    QCoreApplication::sendPostedEvents(&window.Driver());
    EXPECT_EQ(window.Status().CodeText(), QStringLiteral("Encryption off"));
}

}  // namespace
}  // namespace quorlin::test
