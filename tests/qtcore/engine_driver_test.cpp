// The engine driver's port: opened at the rate the settings show, the reason kept when it
// cannot be, and the loss of an open port told through the event queue.
#include "qt/engine_driver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <string>

#include "fake_host.h"
#include "qt/settings.h"
#include "qtcore_support.h"

namespace quorlin {
namespace {

using test::CPtyDevice;

class EngineDriverPortTest : public ::testing::Test {
  protected:
    test::CFakeHost front;
    CEngineDriver driver{front};
    int lostTold = 0;
    void SetUp() override {
        QObject::connect(&driver, &CEngineDriver::PortLost, [this] { ++lostTold; });
    }
};

TEST_F(EngineDriverPortTest, OpensAtTheRateTheSettingsShow) {
    const std::pair<QString, speed_t> rates[] = {
        {QStringLiteral("4800"), B4800},
        {QStringLiteral("19200"), B19200},
        {QStringLiteral("9600"), B9600},
    };
    ASSERT_EQ(BaudChoices().size(), static_cast<qsizetype>(std::size(rates)));
    CPtyDevice device;
    for (const auto& [baud, speed] : rates) {
        SCOPED_TRACE(baud.toStdString());
        EXPECT_TRUE(BaudChoices().contains(baud));
        ASSERT_TRUE(driver.OpenPort(device.Path(), baud)) << driver.PortError().toStdString();
        EXPECT_EQ(device.Speed(), speed);
        EXPECT_FALSE(driver.LastPortError());
        EXPECT_TRUE(driver.PortError().isEmpty());
        EXPECT_EQ(driver.PortPath(), device.Path());
    }
}

TEST_F(EngineDriverPortTest, ARefusedRateLeavesThePortClosedWithTheReason) {
    CPtyDevice device;
    EXPECT_FALSE(driver.OpenPort(device.Path(), QStringLiteral("12345")));
    EXPECT_FALSE(driver.PortOpen());
    EXPECT_EQ(driver.LastPortError().fault, EPortFault::LineSettings);
    EXPECT_TRUE(driver.PortError().contains(QStringLiteral("baud=12345")));
}

TEST_F(EngineDriverPortTest, APortThatCannotBeOpenedSaysWhy) {
    const std::pair<QString, EPortFault> cases[] = {
        {QStringLiteral("/dev/ttyUSB77-quorlin-absent"), EPortFault::NoSuchPort},
        {QStringLiteral("../ttyUSB0"), EPortFault::BadName},
        {QStringLiteral("/dev/null"), EPortFault::NotATerminal},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(driver.OpenPort(name, QStringLiteral("9600")));
        EXPECT_EQ(driver.LastPortError().fault, fault);
        EXPECT_EQ(driver.PortError().toStdString(), PortErrorText(driver.LastPortError()));
    }
}

TEST_F(EngineDriverPortTest, ALostPortIsToldOnce) {
    CPtyDevice device;
    ASSERT_TRUE(driver.OpenPort(device.Path(), QStringLiteral("9600")));
    device.CloseMaster();
    ASSERT_TRUE(test::WaitForEvents([&] { return lostTold > 0; }));
    EXPECT_EQ(lostTold, 1);
    EXPECT_FALSE(driver.PortOpen());
    EXPECT_EQ(driver.LastPortError().fault, EPortFault::Lost);
    EXPECT_TRUE(driver.PortError().contains(QStringLiteral("lost")));
}

// A loss still in the queue when the port has been opened again belongs to the old port.
TEST_F(EngineDriverPortTest, ALossQueuedBeforeAReopenIsNotTold) {
    CPtyDevice first;
    CPtyDevice second;
    ASSERT_TRUE(driver.OpenPort(first.Path(), QStringLiteral("9600")));
    first.CloseMaster();
    // The reader posts the loss before it ends; OpenPort joins it, so the event is queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (driver.PortOpen() && std::chrono::steady_clock::now() < deadline) {
        QThread::yieldCurrentThread();
    }
    ASSERT_FALSE(driver.PortOpen());
    ASSERT_TRUE(driver.OpenPort(second.Path(), QStringLiteral("9600")));
    QCoreApplication::sendPostedEvents(&driver);
    EXPECT_EQ(lostTold, 0);
    EXPECT_TRUE(driver.PortOpen());
    EXPECT_FALSE(driver.LastPortError());
}

}  // namespace
}  // namespace quorlin
