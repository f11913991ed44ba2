// Pictures of the status bar in each of its states for the documentation, taken from the real
// window on the simulated device. Runs only when QUORLIN_SCREENSHOT_DIR names the folder to
// write to (scripts/screenshot-pages.sh does that under Xvfb); skipped otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <memory>

#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/quorlin_dlg.h"
#include "pages_test_support.h"
#include "pty_simulator.h"
#include "qt_support.h"

namespace quorlin::test {
namespace {

namespace fs = std::filesystem;

void PointLink(const QString& link, const QString& target) {
    const fs::path temporary = link.toStdString() + ".new";
    fs::remove(temporary);
    fs::create_symlink(target.toStdString(), temporary);
    fs::rename(temporary, link.toStdString());
}

class CPictures {
  public:
    explicit CPictures(QString folder) : folder_(std::move(folder)) {}
    void Take(QWidget& window, QWidget& bar, const char* name) {
        window.repaint();
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2.png").arg(folder_, QString::fromLatin1(name));
        EXPECT_TRUE(bar.grab().save(file)) << file.toStdString();
    }

  private:
    QString folder_;
};

TEST(WindowScreenshotTest, StatusBarInEachState) {
    const QString root = qEnvironmentVariable("QUORLIN_SCREENSHOT_DIR");
    if (root.isEmpty()) GTEST_SKIP() << "QUORLIN_SCREENSHOT_DIR not set";
    const QString folder = root + QStringLiteral("/status");
    ASSERT_TRUE(QDir().mkpath(folder));
    CPictures pictures(folder);
    CTempProfile profile;

    {
        CComSettings settings;
        CQuorlinDlg window(settings, QStringLiteral("/dev/ttyUSB77"));
        window.show();
        pictures.Take(window, window.Status(), "cannot-open");
    }

    // The port goes by a name that stands for an adapter's node; the test re-points it.
    const QString dir = QDir::temp().filePath(QStringLiteral("quorlin"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString name = dir + QStringLiteral("/ttyUSB0");
    auto simulator = std::make_unique<CPtySimulator>(SSimConfig{});
    std::string error;
    ASSERT_TRUE(simulator->Start(error)) << error;
    PointLink(name, QString::fromStdString(simulator->PortPath()));
    CComSettings settings;
    settings.comTimeout = 100;
    CQuorlinDlg window(settings, name);
    window.show();
    window.PostCommand({kCodePollAccept, 1});
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Status().DeviceText() == QStringLiteral("Device answering"); }));
    pictures.Take(window, window.Status(), "open");
    QTest::keyClick(&window, Qt::Key_Escape);
    pictures.Take(window, window.Status(), "abort-the-run-first");
    window.Status().clearMessage();

    simulator.reset();
    ASSERT_TRUE(WaitUntil([&] {
        return window.Status().DeviceText().startsWith(QStringLiteral("Device not answering"));
    }));
    pictures.Take(window, window.Status(), "lost");

    simulator = std::make_unique<CPtySimulator>(SSimConfig{});
    ASSERT_TRUE(simulator->Start(error)) << error;
    PointLink(name, QString::fromStdString(simulator->PortPath()));
    ASSERT_TRUE(WaitUntil(
        [&] { return window.Status().DeviceText() == QStringLiteral("Device answering again"); }));
    pictures.Take(window, window.Status(), "reopened");

    Click(window.Sheet().AcceptPage(), CPage1::kAbort);
    ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
    fs::remove_all(dir.toStdString());
}

// The whole window during a bill-acceptance run, the log at its newest line, in the palette the
// desktop gives (light) and in a dark Fusion palette; the scale is the script's
// (QT_SCALE_FACTOR), and so is the screen the window fits itself to.
TEST(WindowScreenshotTest, ARunWithTheLogAtItsNewestLine) {
    const QString root = qEnvironmentVariable("QUORLIN_SCREENSHOT_DIR");
    if (root.isEmpty()) GTEST_SKIP() << "QUORLIN_SCREENSHOT_DIR not set";
    const QString suffix = qEnvironmentVariable("QUORLIN_SCREENSHOT_SUFFIX");
    CTempProfile profile;
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QPalette light = QApplication::style()->standardPalette();
    const QPalette dark = DarkPalette();

    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        QApplication::setPalette(palette);
        CPtySimulator simulator{SSimConfig{}};
        std::string error;
        ASSERT_TRUE(simulator.Start(error)) << error;
        CComSettings settings;
        CQuorlinDlg window(settings, QString::fromStdString(simulator.PortPath()));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Click(window.Sheet().AcceptPage(), CPage1::kPollAccept);
        ASSERT_TRUE(WaitUntil([&] { return window.Log().Text().contains("Enter Bills..."); }));
        // A poll round or two first: the run's first good poll only synchronises.
        CPage1& accept = window.Sheet().AcceptPage();
        ASSERT_TRUE(WaitUntil([&] { return accept.LampPhase() == 0; }));
        ASSERT_TRUE(WaitUntil([&] { return accept.LampPhase() == 1; }));
        // Bills and more bills: the log runs past its view, and shows the newest.
        for (int bill = 0; bill < 30; ++bill) {
            const int before = window.Log().blockCount();
            ASSERT_EQ(simulator.Control("credit 3").status,
                      EControlStatus::Accepted);
            ASSERT_TRUE(WaitUntil([&] { return window.Log().blockCount() > before; }))
                << name << " bill " << bill << ": " << window.Log().Text().toStdString();
        }
        window.repaint();
        QApplication::processEvents();
        const QScrollBar* bar = window.Log().verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << "the log at its newest line";
        const QString file =
            QStringLiteral("%1/run-%2%3.png").arg(root, QLatin1String(name), suffix);
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
        window.StopButton().click();
        ASSERT_TRUE(WaitUntil([&] { return window.Engine().BusyMode() == EBusyMode::Idle; }));
    }
}

}  // namespace
}  // namespace quorlin::test
