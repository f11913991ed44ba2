// The real window on the simulated device behind a pseudo-terminal, encryption on, as
// "quorlin --simulator" runs it: requests go out through the serial layer and the replies come
// back through the reader thread and the window's event queue.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSettings>

#include "gui/control_id.h"
#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "qt_support.h"
#include "quorlin_app.h"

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

}  // namespace
}  // namespace quorlin
