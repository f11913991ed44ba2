// The window on a port of a device server: ser2net exposes the simulated bus on a loopback
// port picked at run time. The port line tells the network's round trip once, when the port
// opens; a server that stops is a lost port in the window's words for a connection, and its
// return a reopened one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "pty_simulator.h"
#include "qt_support.h"
#include "ser2net.h"

namespace quorlin::test {
namespace {

TEST(WindowRemoteTest, PortLineTellsTheRoundTripAndTheLostConnection) {
    if (CSer2Net::Program().empty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    CTempProfile profile;
    QTemporaryDir dir;
    CPtySimulator simulator{SSimConfig{}};
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    CSer2Net server(simulator.PortPath(), dir.path().toStdString());
    ASSERT_TRUE(server.Start());
    const QString name = QString::fromStdString(server.Rfc2217());

    CComSettings settings;
    settings.comTimeout = 300;
    CQuorlinDlg window(settings, name);
    const auto port = [&] { return window.Status().PortText(); };
    const auto log = [&] { return window.Log().Text(); };
    // The connection is made on a thread of its own: the window is told when it is.
    ASSERT_TRUE(WaitUntil([&] { return !window.Port().Attempting(); }, 30000));
    EXPECT_TRUE(port().startsWith(QStringLiteral("Port %1: open (network round trip ").arg(name)))
        << port().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Port %1: open (network round trip ").arg(name)));

    server.Stop();
    window.PostCommand({254, 0});  // a write finds the connection gone, if the reader has not
    ASSERT_TRUE(WaitUntil([&] { return window.Port().State() == EPortState::Lost; }, 30000));
    EXPECT_EQ(port(), QStringLiteral("Port %1: lost (the device server closed the connection); "
                                     "waiting for it to come back")
                          .arg(name));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitUntil([&] { return window.Port().State() == EPortState::Reopened; }, 30000));
    EXPECT_EQ(port(), QStringLiteral("Port %1: reopened").arg(name));
    simulator.Stop();
}

}  // namespace
}  // namespace quorlin::test
