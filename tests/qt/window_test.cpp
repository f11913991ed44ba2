// The main window: start and end with the profile, the log and its two forms, the menu and
// its commands. Frames are handed to the engine directly and the port is one that does not
// exist (or a pseudo-terminal the test holds), so nothing here waits for a device.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

#include "gui/about_dialog.h"
#include "gui/comset.h"
#include "gui/control_id.h"
#include "gui/debug_dialog.h"
#include "gui/guidance.h"
#include "gui/input_dialog.h"
#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/pages/page_base.h"
#include "gui/quorlin_dlg.h"
#include "qt_support.h"
#include "quorlin_app.h"

namespace quorlin {
namespace {

using test::CDialogScript;

const QString kNoPort = QStringLiteral("/nonexistent/quorlin-test-port");
const Bytes kPollEcho{40, 0, 182, 254, 33};
const Bytes kAck{1, 0, 48, 0, 55};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.Start());
        app.Settings().encrypt = 0;  // frames below are handed over in plain
        Window().OnClear();          // the port's state, the first line, is no business here
    }
    void TearDown() override { app.Finish(); }

    CQuorlinDlg& Window() { return *app.Window(); }
    std::wstring LogText() { return Window().Log().Text().toStdWString(); }
    void SimplePoll(bool reply = true) {
        Window().Engine().CommandRequest({254, 0});
        Window().Engine().FrameReceived(kPollEcho);
        if (reply) Window().Engine().FrameReceived(kAck);
    }
    void Trigger(int command) {
        QAction* action = Window().Action(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    test::CTempProfile profile;
    CQuorlinApp app{CStartOptions{kNoPort, false}};
};

TEST(WindowStartTest, FirstStartWithAnEmptyProfileWritesTheDefaultsAtExit) {
    test::CTempProfile profile;
    {
        CQuorlinApp app(CStartOptions{kNoPort, false});
        ASSERT_TRUE(app.Start());
        const CComSettings& s = app.Settings();
        EXPECT_EQ(s.comPort, QStringLiteral("COM1"));
        EXPECT_EQ(s.comBaud, QStringLiteral("9600"));
        EXPECT_EQ(s.destination, 40);
        EXPECT_EQ(s.comTimeout, 1000);
        EXPECT_EQ(s.encrypt, 1);
        EXPECT_EQ(s.echo, 1);
        EXPECT_FALSE(QFile::exists(profile.File()));  // written only at exit

        CQuorlinDlg& window = *app.Window();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorlin"));
        EXPECT_EQ(window.GetLogForm(), LogForm::Translate);
        // The one line at start: the port the window tried, and why it is not open.
        EXPECT_EQ(window.Log().Text(), QStringLiteral("Port ") + kNoPort +
                                           QStringLiteral(": cannot open: no such port; "
                                                          "waiting for it\r\n"));
        EXPECT_EQ(window.PortInUse(), kNoPort);
        EXPECT_EQ(window.Engine().BusyMode(), EBusyMode::Idle);
        EXPECT_EQ(JoinCode(window.Engine().ActiveCode()), 581736);
        EXPECT_EQ(window.Log().font().pointSize(), 10);
        EXPECT_TRUE(window.Log().font().fixedPitch());
        app.Finish();
    }
    QSettings saved(profile.File(), QSettings::IniFormat);
    saved.beginGroup(QStringLiteral("Settings"));
    EXPECT_EQ(saved.value("ComPort").toString(), QStringLiteral("COM1"));  // not the run's port
    EXPECT_EQ(saved.value("ComBaud").toString(), QStringLiteral("9600"));
    EXPECT_EQ(saved.value("Destination").toInt(), 40);
    EXPECT_EQ(saved.value("ComTimeout").toInt(), 1000);
    EXPECT_EQ(saved.value("Encrypt").toInt(), 1);
    EXPECT_EQ(saved.value("Echo").toInt(), 1);
}

speed_t PortSpeed(int master) {
    termios t{};
    EXPECT_EQ(tcgetattr(master, &t), 0);
    return cfgetospeed(&t);
}

// The port runs at the rate Setup shows: the saved one from the start, the chosen one after.
TEST(WindowStartTest, PortRunsAtTheRateSetupShows) {
    test::CTempProfile profile;
    {
        QSettings seed(kProfileOrganization, kProfileApplication);
        CComSettings s;
        s.comBaud = QStringLiteral("19200");
        s.destination = 7;
        s.Save(seed);
    }
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        CQuorlinApp app(CStartOptions{QString::fromLocal8Bit(name), false});
        ASSERT_TRUE(app.Start());
        EXPECT_EQ(app.Settings().comBaud, QStringLiteral("19200"));
        EXPECT_EQ(app.Settings().destination, 7);
        ASSERT_TRUE(app.Window()->Driver().PortOpen());
        EXPECT_EQ(PortSpeed(master), B19200);

        CDialogScript script{[&](QDialog& d) {
            auto& comSet = static_cast<CComSet&>(d);
            EXPECT_EQ(comSet.Values().port, QString::fromLocal8Bit(name));
            EXPECT_EQ(comSet.BaudList()->currentText(), QStringLiteral("19200"));
            EXPECT_EQ(comSet.DestinationEdit()->text(), QStringLiteral("7"));
            comSet.BaudList()->setCurrentText(QStringLiteral("4800"));
            comSet.accept();
            return comSet.result();
        }};
        app.Window()->OnSetup();
        EXPECT_TRUE(app.Window()->Driver().PortOpen());
        EXPECT_EQ(PortSpeed(master), B4800);
        EXPECT_EQ(app.Window()->PortInUse(), QString::fromLocal8Bit(name));
        app.Finish();
    }
    QSettings saved(profile.File(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("Settings/ComPort").toString(), QStringLiteral("COM1"));
    EXPECT_EQ(saved.value("Settings/ComBaud").toString(), QStringLiteral("4800"));
    close(slave);
    close(master);
}

TEST_F(WindowTest, SetupTakesTheChosenValuesAndEndsTheBusyMode) {
    Window().Engine().SetBusyMode(EBusyMode::PollRepeat);
    CDialogScript script{[](QDialog& d) {
        auto& comSet = static_cast<CComSet&>(d);
        // Another port present on the machine, picked instead of the run's own.
        comSet.PortList()->addItem(kNoPort + QStringLiteral("-2"));
        comSet.PortList()->setCurrentIndex(comSet.PortList()->count() - 1);
        comSet.DestinationEdit()->Edit()->setText(QStringLiteral("41"));
        comSet.TimeoutEdit()->setText(QStringLiteral("250"));
        comSet.EncryptBox()->setChecked(true);
        comSet.EchoBox()->setChecked(false);
        comSet.accept();
        return comSet.result();
    }};
    Window().OnSetup();
    EXPECT_EQ(app.Settings().comPort, kNoPort + QStringLiteral("-2"));
    EXPECT_EQ(Window().PortInUse(), kNoPort + QStringLiteral("-2"));
    EXPECT_EQ(Window().Destination(), 41);
    EXPECT_EQ(Window().ComTimeout(), 250);
    EXPECT_TRUE(Window().Encrypt());
    EXPECT_FALSE(Window().Echo());
    EXPECT_EQ(Window().Engine().BusyMode(), EBusyMode::Idle);

    Window().Engine().SetBusyMode(EBusyMode::PollAccept);
    CDialogScript cancel{CDialogScript::Cancel()};
    Window().OnSetup();
    EXPECT_EQ(app.Settings().comPort, kNoPort + QStringLiteral("-2"));
    EXPECT_EQ(Window().Destination(), 41);
    EXPECT_EQ(Window().Engine().BusyMode(), EBusyMode::Idle);
}

TEST_F(WindowTest, FontSizeValidAndRefusedInputs) {
    struct Case {
        const char* typed;
        int size;  // 0: refused with "Invalid font size"
    };
    const Case cases[] = {{"12", 12},
                          {" 14", 14},
                          {"+9", 9},
                          {"1", 1},
                          {"400", 400},
                          {"0", 0},
                          {"-3", 0},
                          {"12a", 0},
                          {"", 0},
                          {"12 ", 0},
                          {"1 2", 0},
                          {"401", 0},
                          {"99999999999999999999", 0},
                          {"x", 0}};
    int current = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CDialogScript script;
        script.Then([&](QDialog& d) {
            auto& input = static_cast<CInputDialog&>(d);
            EXPECT_EQ(input.Edit()->text(), QStringLiteral("10"));  // always offered as 10
            EXPECT_TRUE(FindControl<QLabel>(&d, 1045)->text().contains(QStringLiteral("font size")));
            return CDialogScript::Type(QString(c.typed))(d);
        });
        if (c.size == 0) script.Then(CDialogScript::Accept());
        Trigger(kCmdFontSize);
        ASSERT_EQ(script.seen.first(), QStringLiteral("Quorlin"));
        if (c.size == 0) {
            ASSERT_EQ(script.seen.size(), 2);
            EXPECT_EQ(script.seen[1], QStringLiteral("Invalid font size"));
        } else {
            current = c.size;
        }
        EXPECT_EQ(Window().Log().font().pointSize(), current);
        EXPECT_TRUE(Window().Log().font().fixedPitch());
    }
    CDialogScript cancel{CDialogScript::Cancel()};
    Trigger(kCmdFontSize);
    EXPECT_EQ(Window().Log().font().pointSize(), current);
}

TEST_F(WindowTest, BufferLastBeforeAnyTransactionAndAfterATimeOut) {
    Trigger(kCmdBufferLast);
    EXPECT_EQ(LogText(), L"Tx = No command sent yet\r\nRx = Not a bean\r\n");

    Window().OnClear();
    SimplePoll(/*reply=*/false);
    Window().Engine().TimerExpired(kReplyTimer);
    Window().Engine().TimerExpired(kQuietTimer);  // nothing came late: the line is quiet
    Window().OnClear();
    Trigger(kCmdBufferLast);
    EXPECT_EQ(LogText(), L"Tx = 040 000 182 254 033\r\nRx = Not a bean\r\n");

    // A "Buffer Last" text goes to the log in plain form too.
    Window().findChild<QRadioButton*>(ControlName(1000))->click();
    SimplePoll();
    Window().OnClear();
    Trigger(kCmdBufferLast);
    EXPECT_EQ(LogText(), L"Tx = 040 000 182 254 033\r\nRx = 001 000 048 000 055\r\n");
}

TEST_F(WindowTest, PlainAndTranslatedLoggingOfOneTransaction) {
    SimplePoll();
    EXPECT_EQ(LogText(), L"Poll = OK\r\n");

    Window().OnClear();
    EXPECT_TRUE(LogText().empty());
    auto* plane = FindControl<QRadioButton>(&Window(), 1000);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->text(), QStringLiteral("&Plane"));
    plane->click();  // read at the next frame, nothing happens at once
    EXPECT_TRUE(LogText().empty());
    SimplePoll();
    EXPECT_EQ(LogText(), L" 040  000  182  254  033 \r\n 001  000  048  000  055 \r\n");
    EXPECT_EQ(Window().Log().blockCount(), 3);  // two lines and the empty one after them
}

TEST_F(WindowTest, NotesSurviveAnAppendAndAreCopied) {
    Window().AppendLog(L"first\r\n");
    Window().Note().setFocus();
    QTest::keyClicks(&Window().Note(), QStringLiteral("note by the operator"));
    QTest::keyClick(&Window().Note(), Qt::Key_Return);
    Window().AppendLog(L"Poll = OK\r\n");
    const QString expected = QStringLiteral("first\r\n[note] note by the operator\r\nPoll = OK\r\n");
    EXPECT_EQ(Window().Log().Text(), expected);
    EXPECT_EQ(Window().Log().textCursor().position(),
              Window().Log().document()->characterCount() - 1);  // caret at the end

    // The clipboard gets the system's own line ends.
    Trigger(kCmdCopy);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("first\n[note] note by the operator\nPoll = OK\n"));

    FindControl<QPushButton>(&Window(), 1005)->click();  // the "Clear" button
    EXPECT_TRUE(Window().Log().Text().isEmpty());
}

TEST_F(WindowTest, AnEmptyTextAppendsNothingAndATextWithoutLineEndContinuesTheLine) {
    Window().AppendLog(L"");
    EXPECT_EQ(Window().Log().blockCount(), 1);
    Window().Engine().CommandRequest({155, -1});
    Window().AppendLog(L"Poll = OK\r\n");
    EXPECT_EQ(LogText(),
              L"Conutry code must be 2 characters"
              L"Poll = OK\r\n");
}

TEST_F(WindowTest, MenusAsTheOperatorSeesThem) {
    // Item texts with "-" for separators and ">" for submenus.
    std::function<QStringList(QMenu*)> items = [&](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                texts << "-";
            } else if (a->menu() != nullptr) {
                texts << a->text() + " > [" + items(a->menu()).join(", ") + "]";
            } else {
                texts << a->text();
            }
        }
        return texts;
    };
    QStringList titles;
    for (QMenu* menu : Window().Menus()) titles << menu->title();
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Device", "&View", "&Help"}));
    const QList<QMenu*>& menus = Window().Menus();
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(items(menus[0]),
              QStringList({"&Save Log...", "Open S&essions Folder", "-", "&Quit"}));
    EXPECT_EQ(items(menus[1]), QStringList({"&Copy Log", "C&lear Log"}));
    EXPECT_EQ(items(menus[2]), QStringList({"&Setup...", "&Find Device...", "&Monitor...", "-",
                                            "Debu&g Last...", "&Buffer Last"}));
    EXPECT_EQ(items(menus[3]), QStringList({"&Plane Log", "&Translate Log", "-", "&Font Size...",
                                            "ToolTip&s"}));
    EXPECT_EQ(items(menus[4]), QStringList({"&About Quorlin..."}));
    EXPECT_EQ(Window().Action(kCmdExit)->menuRole(), QAction::QuitRole);
    EXPECT_EQ(Window().Action(kCmdAbout)->menuRole(), QAction::AboutRole);
    // No two entries of one menu share a mnemonic.
    std::function<void(QMenu*)> distinct = [&](QMenu* menu) {
        QSet<QChar> keys;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << a->text().toStdString();
            EXPECT_FALSE(keys.contains(a->text()[amp + 1].toLower())) << a->text().toStdString();
            keys.insert(a->text()[amp + 1].toLower());
            if (a->menu() != nullptr) distinct(a->menu());
        }
    };
    for (QMenu* menu : menus) distinct(menu);
    // The log's form from the menu is the radio buttons' choice, both ways.
    QAction* plainForm = menus[3]->actions()[0];
    plainForm->trigger();
    EXPECT_EQ(Window().GetLogForm(), LogForm::Plane);
    FindControl<QRadioButton>(&Window(), 1001)->click();
    EXPECT_FALSE(plainForm->isChecked());
    EXPECT_TRUE(menus[3]->actions()[1]->isChecked());
    const std::pair<int, QKeySequence> shortcuts[] = {
        {kCmdClear, QKeySequence(QStringLiteral("Ctrl+L"))},
        {kCmdCopy, QKeySequence(QStringLiteral("Ctrl+Shift+C"))},
        {kCmdDebugLast, QKeySequence(QStringLiteral("Ctrl+D"))},
        {kCmdExit, QKeySequence(QStringLiteral("Ctrl+Q"))},
        {kCmdSaveLog, QKeySequence(QKeySequence::Save)},
    };
    for (const auto& [command, keys] : shortcuts)
        EXPECT_EQ(Window().Action(command)->shortcut(), keys);
    for (int id :
         {kCmdClear, kCmdCopy, kCmdFontSize, kCmdSaveLog, kCmdOpenSessions, kCmdSetup,
          kCmdClearToolTips, kCmdFindDevice, kCmdDebugLast, kCmdBufferLast, kCmdExit, kCmdAbout}) {
        ASSERT_NE(Window().Action(id), nullptr) << id;
        EXPECT_EQ(Window().Action(id)->data().toInt(), id);
    }
    auto* group = Window().findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Tx Rx Log"));
}

TEST_F(WindowTest, MenusAndCloseAreOutOfUseWhileBusy) {
    Window().Engine().SetBusyMode(EBusyMode::PollRepeat);
    for (QMenu* menu : Window().Menus()) EXPECT_FALSE(menu->menuAction()->isEnabled());
    EXPECT_FALSE(Window().close());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Window().Sheet().BusyMode(), EBusyMode::PollRepeat);

    Window().Engine().SetBusyMode(EBusyMode::Idle);
    for (QMenu* menu : Window().Menus()) EXPECT_TRUE(menu->menuAction()->isEnabled());
    Trigger(kCmdExit);
    EXPECT_FALSE(Window().isVisible());
}

// A run's stop control is in the status bar whatever page is shown, named after the run; it
// takes the focus when the run starts and gives it back when the run ends.
TEST_F(WindowTest, TheRunInProgressCanBeStoppedFromAnyPage) {
    app.Settings().comTimeout = 20;  // the polls on the missing port end soon
    Window().show();
    Window().activateWindow();
    CPageBase& diagnostics = Window().Sheet().PageAt(CPropSheet::Diagnostics);
    auto* start = diagnostics.Control<QPushButton>(1008);  // "Simple Poll - Repeat"
    QPushButton& stop = Window().StopButton();
    EXPECT_TRUE(stop.isHidden());
    for (const bool otherPage : {true, false}) {
        SCOPED_TRACE(otherPage);
        Window().Sheet().setCurrentIndex(CPropSheet::Diagnostics);
        start->setFocus();
        start->click();
        ASSERT_TRUE(test::WaitUntil(
            [&] { return Window().Engine().BusyMode() == EBusyMode::PollRepeat; }));
        EXPECT_FALSE(stop.isHidden());
        EXPECT_EQ(stop.text(), QStringLiteral("Abort Simple Poll - Repeat"));
        EXPECT_EQ(Window().focusWidget(), &stop) << "the next key cannot start anything else";
        if (otherPage) {
            Window().Sheet().setCurrentIndex(CPropSheet::Recycle);
            Window().reject();
            EXPECT_EQ(Window().Status().Notice(),
                      QStringLiteral("Simple Poll - Repeat is running: press \"Abort Simple "
                                     "Poll - Repeat\" first"));
        }
        stop.click();
        ASSERT_TRUE(
            test::WaitUntil([&] { return Window().Engine().BusyMode() == EBusyMode::Idle; }));
        EXPECT_TRUE(stop.isHidden());
        if (!otherPage) {
            EXPECT_EQ(Window().focusWidget(), start) << "back where it was";
        }
    }
}

// A device silent for a few transactions in a row gets one line naming the likely cause and
// Find Device; a good reply starts the count again.
TEST_F(WindowTest, ASilentDeviceGetsOneLineOfGuidance) {
    app.Settings().comTimeout = 20;
    CTransactionEngine& engine = Window().Engine();
    // A poll that times out, its echo back or not; the next waits for the line to settle.
    const auto silentPoll = [&](bool echo) {
        engine.CommandRequest({254, 0});
        ASSERT_TRUE(test::WaitUntil([&] { return engine.State() == TransactionState::AwaitEcho; }));
        if (echo) engine.FrameReceived(kPollEcho);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return engine.State() == TransactionState::Idle && engine.QueueEmpty(); }));
    };
    const auto guidance = [&] { return Window().Log().Text().count(QStringLiteral("Guidance: ")); };
    silentPoll(true);
    silentPoll(true);
    EXPECT_EQ(guidance(), 0);
    silentPoll(true);
    EXPECT_EQ(guidance(), 1) << Window().Log().Text().toStdString();
    EXPECT_TRUE(Window().Log().Text().contains(
        QStringLiteral("no device answers at address 40")));
    EXPECT_TRUE(Window().Log().Text().contains(QStringLiteral("Device > Find Device...")));
    silentPoll(true);
    EXPECT_EQ(guidance(), 1) << "once";
    engine.CommandRequest({254, 0});  // a good reply starts the count again
    ASSERT_TRUE(test::WaitUntil([&] { return engine.State() == TransactionState::AwaitEcho; }));
    engine.FrameReceived(kPollEcho);
    engine.FrameReceived(kAck);
    Window().OnClear();
    for (int i = 0; i < 3; ++i) silentPoll(false);
    EXPECT_TRUE(Window().Log().Text().contains(
        QStringLiteral("nothing comes back from %1, not even the echo").arg(kNoPort)));
}

// The likely cause, from what the last transaction saw.
TEST(GuidanceTest, TheCauseFollowsWhatCameBack) {
    const Bytes badChecksum{1, 0, 48, 0, 56};
    struct Case {
        Bytes echo;
        Bytes reply;
        bool encrypted;
        const char* says;
    };
    const Case cases[] = {
        {{}, {}, true, "not even the echo"},
        {kPollEcho, {}, true, "no device answers at address 40"},
        {kPollEcho, badChecksum, true, "likely on another code"},
        {kPollEcho, badChecksum, false, "no device answers at address 40"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SilenceGuidance(c.echo, c.reply, c.encrypted, QStringLiteral("/dev/ttyUSB0"), 40)
                        .contains(QLatin1String(c.says)))
            << c.says;
    }
}

TEST_F(WindowTest, DebugLastShowsTheLastEchoAndReply) {
    SimplePoll();
    CDialogScript script{[](QDialog& d) {
        auto* dialog = qobject_cast<CDebugDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            const QString text = dialog->TextBox()->toPlainText();
            EXPECT_TRUE(text.startsWith(QStringLiteral("Tx : 040 000 182 254 033\n")));
            EXPECT_TRUE(text.contains(QStringLiteral("Rx : 001 000 048 000 055\n")));
        }
        return CDialogScript::Accept()(d);
    }};
    Trigger(kCmdDebugLast);
    EXPECT_EQ(script.seen, QStringList({"Quorlin - Debug Last"}));
}

TEST_F(WindowTest, AboutBox) {
    CDialogScript script{[](QDialog& d) {
        QStringList labels;
        for (auto* label : d.findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Quorlin Version 2.4.0")));
        return CDialogScript::Accept()(d);
    }};
    Trigger(kCmdAbout);
    EXPECT_EQ(script.seen, QStringList({"Version Information Quorlin"}));
}

TEST_F(WindowTest, SheetHasTheNinePagesAndTooltipsGoAndComeBackOnAll) {
    const CPropSheet& sheet = Window().Sheet();
    QStringList titles;
    for (int i = 0; i < sheet.count(); ++i) titles << sheet.tabText(i);
    EXPECT_EQ(titles, QStringList({"Accept", "Diagnostics", "Identify", "Encryption", "Memory",
                                   "Network", "Free Command", "Recycle Key", "Recycle"}));
    Trigger(kCmdClearToolTips);
    for (int page = 0; page < CPropSheet::kPageCount; ++page)
        EXPECT_FALSE(sheet.ToolTipsOn(static_cast<CPropSheet::Page>(page))) << page;
    Trigger(kCmdClearToolTips);  // and back
    EXPECT_TRUE(sheet.ToolTipsOn(CPropSheet::Accept));
    EXPECT_TRUE(sheet.ToolTipsOn(CPropSheet::Recycle));
    EXPECT_FALSE(sheet.AcceptPage().Control<QWidget>(1014)->toolTip().isEmpty());
}

// The inhibit dialog opens once the engine has handled the read's reply and returned, so what
// the dialog's event loop delivers meets an engine waiting for the answer, never one inside a
// reply handler; a request posted meanwhile goes out after the composite. The answer comes back
// through the engine's queue.
TEST_F(WindowTest, InhibitDialogOpensOutsideTheEngineAndItsAnswerIsQueued) {
    CTransactionEngine& engine = Window().Engine();
    CDialogScript script{[&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Bill Inhibits"));
        EXPECT_EQ(engine.State(), TransactionState::AwaitAnswer);
        Window().PostCommand({254, 0});
        QCoreApplication::sendPostedEvents(&Window().Driver());
        engine.FrameReceived(kAck);
        engine.TimerExpired(kReplyTimer);
        EXPECT_EQ(engine.State(), TransactionState::AwaitAnswer);
        return CDialogScript::Accept()(d);  // the mask as offered
    }};
    engine.CommandRequest({231, 0});
    engine.FrameReceived(Bytes{40, 0, 143, 230, 178});
    engine.FrameReceived(BuildMessage(1, 0, Bytes{0xA5, 0x00}));
    EXPECT_TRUE(script.seen.isEmpty()) << "not opened from inside the reply handling";

    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&Window().Driver());
    EXPECT_EQ(script.seen, QStringList({"Bill Inhibits"}));
    // The frame that came while the operator was asked puts the read in doubt; the line settles
    // before the chosen mask is written, and the next reply is taken once the line is quiet.
    const std::wstring doubt =
        L"<<< In doubt: 5 more bytes came after the reply, so the reply taken may belong to an "
        L"earlier request >>>\r\n";
    EXPECT_EQ(LogText(), doubt);
    ASSERT_TRUE(test::WaitUntil([&] { return engine.State() == TransactionState::AwaitEcho; }))
        << "the chosen mask is written";
    engine.FrameReceived(BuildMessage(40, 231, Bytes{0xA5, 0x00}));
    engine.FrameReceived(kAck);
    ASSERT_TRUE(test::WaitUntil([&] { return LogText() == doubt + L"Set inhibits = OK\r\n"; }));
    ASSERT_EQ(engine.State(), TransactionState::AwaitEcho) << "then the poll asked meanwhile";
    engine.FrameReceived(kPollEcho);
    engine.FrameReceived(kAck);
    EXPECT_EQ(LogText(), doubt + L"Set inhibits = OK\r\nPoll = OK\r\n");
    EXPECT_TRUE(engine.QueueEmpty());
}

TEST_F(WindowTest, RequestsPostedByThePagesReachTheEngineInOrder) {
    Window().PostCommand({254, 0});
    Window().PostCommand({260, 123456});
    QCoreApplication::sendPostedEvents(&Window().Driver());
    EXPECT_EQ(Window().Engine().State(), TransactionState::AwaitEcho);
    EXPECT_EQ(JoinCode(Window().Engine().ActiveCode()), 123456);
    EXPECT_EQ(Window().Sheet().ShownEncryptionCode(), 123456);
}

}  // namespace
}  // namespace quorlin
