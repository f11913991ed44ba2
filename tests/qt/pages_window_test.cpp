// The pages in the real window on the simulated device, encryption on: a bill-acceptance run
// started and stopped from the Accept page, with a bill stacked in between.
#include <QAbstractButton>
#include <QMenu>

#include "gui/log_box.h"
#include "gui/pages/indicator_static.h"
#include "gui/quorlin_dlg.h"
#include "pages_test_support.h"
#include "pty_simulator.h"
#include "qt_support.h"

namespace quorlin::test {
namespace {

TEST(PagesWindowTest, PollAcceptShowsACreditAndAbortEndsTheRun) {
    CPtySimulator simulator{SSimConfig{}};  // address 40, encryption on, the start code
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    CComSettings settings;  // destination 40, encryption on
    CQuorlinDlg window(settings, QString::fromStdString(simulator.PortPath()));
    window.show();
    ASSERT_TRUE(window.Driver().PortOpen());
    CPropSheet& sheet = window.Sheet();
    CPage1& accept = sheet.AcceptPage();
    const auto log = [&] { return window.Log().Text(); };
    const auto busyMode = [&] { return window.Engine().BusyMode(); };
    window.Log().Clear();

    // With random key changes the code moves on every round, so the Encryption page has
    // something new to show once the run ends.
    accept.Control<QAbstractButton>(CPage1::kRandomKeyChange)->click();
    Click(accept, CPage1::kPollAccept);
    ASSERT_TRUE(WaitUntil([&] { return log().contains("Enter Bills..."); })) << log().toStdString();
    EXPECT_TRUE(log().startsWith("Reading bill identifiers...\r\n"));

    // Running: only "Abort" and the lamp live on the Accept page, the menus greyed.
    EXPECT_EQ(busyMode(), EBusyMode::PollAccept);
    EXPECT_TRUE(accept.Control<QWidget>(CPage1::kAbort)->isEnabled());
    EXPECT_FALSE(accept.Control<QWidget>(CPage1::kPollAccept)->isEnabled());
    EXPECT_TRUE(accept.Lamp()->isVisible());
    EXPECT_FALSE(sheet.PageAt(CPropSheet::Diagnostics).Control<QWidget>(1005)->isEnabled());
    EXPECT_TRUE(sheet.FreeCommandPage().Control<QWidget>(CPage7::kSend)->isEnabled());
    EXPECT_FALSE(window.Menus().front()->menuAction()->isEnabled());
    // The lamp blinks with the poll rounds.
    ASSERT_TRUE(WaitUntil([&] { return accept.LampPhase() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return accept.LampPhase() == 1; }));

    ASSERT_EQ(simulator.Control("credit 3").status, EControlStatus::Accepted);
    ASSERT_TRUE(WaitUntil([&] { return log().contains("Credit = "); })) << log().toStdString();

    Click(accept, CPage1::kAbort);
    ASSERT_TRUE(WaitUntil([&] { return busyMode() == EBusyMode::Idle; }));
    EXPECT_TRUE(log().endsWith("Finished\r\n")) << log().toStdString();
    EXPECT_FALSE(accept.Control<QWidget>(CPage1::kAbort)->isEnabled());
    EXPECT_TRUE(accept.Control<QWidget>(CPage1::kPollAccept)->isEnabled());
    EXPECT_TRUE(accept.Lamp()->isHidden());
    EXPECT_TRUE(window.Menus().front()->menuAction()->isEnabled());

    const int active = JoinCode(window.Engine().ActiveCode());
    EXPECT_NE(active, kStartCode);
    EXPECT_EQ(sheet.EncryptionPage().ShownCode(),
              QStringLiteral("%1").arg(active, 6, 10, QLatin1Char('0')));

    // The device follows the new code: a simple poll from the Diagnostics page still works.
    window.Log().Clear();
    Click(sheet.PageAt(CPropSheet::Diagnostics), 1005);
    ASSERT_TRUE(WaitUntil([&] { return !log().isEmpty(); }));
    EXPECT_EQ(log(), "Poll = OK\r\n");
}

}  // namespace
}  // namespace quorlin::test
