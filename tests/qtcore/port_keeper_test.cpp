// The port keeper: a port that cannot be opened or goes away is tried again until it is back,
// by its configured name or by the /dev/serial/by-id name it had, and every change is told
// once. Pseudo-terminals stand for adapters; a symbolic link that the test re-points stands for
// a device node that comes back.
#include "qt/port_keeper.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "fake_host.h"
#include "qt/engine_driver.h"
#include "qtcore_support.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;
using test::CPtyDevice;

// Points `link` at `target`, replacing what it pointed at in one step, as udev does.
void PointLink(const QString& link, const QString& target) {
    const fs::path temporary = link.toStdString() + ".new";
    fs::remove(temporary);
    fs::create_symlink(target.toStdString(), temporary);
    fs::rename(temporary, link.toStdString());
}

class PortKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fs::create_directories(dir.path().toStdString() + "/serial/by-id");
        QObject::connect(&keeper, &CPortKeeper::StateChanged,
                         [this] { told.push_back(keeper.State()); });
    }
    QString Node(const char* name) const { return dir.path() + "/" + name; }
    // Loses the port the way an unplugged adapter does and waits until the keeper knows.
    void Unplug(CPtyDevice& device) {
        device.CloseMaster();
        ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Lost; }));
    }

    QTemporaryDir dir;
    test::CFakeHost front;
    CEngineDriver driver{front};
    CPortKeeper keeper{driver,
                       CPortRoots{dir.path().toStdString(), "/nonexistent", "/nonexistent"}};
    std::vector<EPortState> told;
};

TEST_F(PortKeeperTest, APortThatIsNotThereIsOpenedWhenItAppears) {
    const QString name = Node("ttyUSB77");
    keeper.Open(name, QStringLiteral("9600"));
    EXPECT_EQ(keeper.State(), EPortState::CannotOpen);
    EXPECT_EQ(keeper.Error().fault, EPortFault::NoSuchPort);
    EXPECT_TRUE(keeper.Retrying());
    keeper.Retry();
    keeper.Retry();
    EXPECT_EQ(told, std::vector{EPortState::CannotOpen}) << "the same reason is told once";

    CPtyDevice device;
    PointLink(name, device.Path());
    // The retry timer finds it: nothing but the timer calls Retry() here.
    ASSERT_TRUE(test::WaitForEvents([&] { return driver.PortOpen(); }));
    EXPECT_EQ(keeper.State(), EPortState::Open) << "never open before: opened, not reopened";
    EXPECT_FALSE(keeper.Retrying());
    EXPECT_FALSE(keeper.Error());
    EXPECT_EQ(keeper.Device(), name);
    EXPECT_EQ(told, (std::vector{EPortState::CannotOpen, EPortState::Open}));
}

TEST_F(PortKeeperTest, ALostPortIsReopenedUnderItsName) {
    const QString name = Node("ttyUSB0");
    CPtyDevice first;
    PointLink(name, first.Path());
    keeper.Open(name, QStringLiteral("19200"));
    ASSERT_EQ(keeper.State(), EPortState::Open);

    Unplug(first);
    EXPECT_EQ(keeper.Error().fault, EPortFault::Lost);
    EXPECT_TRUE(keeper.Retrying());
    fs::remove(name.toStdString());
    keeper.Retry();
    EXPECT_EQ(keeper.State(), EPortState::Lost) << "still away: still lost";

    CPtyDevice second;
    PointLink(name, second.Path());
    keeper.Retry();
    EXPECT_EQ(keeper.State(), EPortState::Reopened);
    EXPECT_TRUE(driver.PortOpen());
    EXPECT_FALSE(keeper.OpenedById());
    EXPECT_EQ(second.Speed(), B19200) << "at the configured rate";
    EXPECT_EQ(told, (std::vector{EPortState::Open, EPortState::Lost, EPortState::Reopened}));

    // And again: every loss is told and every return.
    Unplug(second);
    CPtyDevice third;
    PointLink(name, third.Path());
    keeper.Retry();
    EXPECT_EQ(keeper.State(), EPortState::Reopened);
    EXPECT_EQ(told.size(), 5u);
}

// An adapter plugged in again may come back as another node; the by-id link follows it.
TEST_F(PortKeeperTest, AnAdapterBackUnderAnotherNodeIsFoundByItsById) {
    const QString name = Node("ttyUSB0");
    const QString byId = Node("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    CPtyDevice first;
    PointLink(name, first.Path());
    PointLink(byId, first.Path());
    keeper.Open(name, QStringLiteral("9600"));
    ASSERT_EQ(keeper.State(), EPortState::Open);
    EXPECT_EQ(keeper.ById(), byId);

    Unplug(first);
    fs::remove(name.toStdString());
    CPtyDevice second;
    PointLink(byId, second.Path());
    keeper.Retry();
    ASSERT_EQ(keeper.State(), EPortState::Reopened);
    EXPECT_TRUE(keeper.OpenedById());
    EXPECT_EQ(fs::canonical(keeper.Device().toStdString()),
              fs::canonical(second.Path().toStdString()));
    EXPECT_EQ(keeper.Name(), name) << "the configured name stays";
}

TEST_F(PortKeeperTest, FaultsOfTheSettingsAreNotTriedAgain) {
    const std::pair<const char*, EPortFault> cases[] = {
        {"../ttyUSB0", EPortFault::BadName},
        {"/dev/null", EPortFault::NotATerminal},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        keeper.Open(QString::fromLatin1(name), QStringLiteral("9600"));
        EXPECT_EQ(keeper.State(), EPortState::CannotOpen);
        EXPECT_EQ(keeper.Error().fault, fault);
        EXPECT_FALSE(keeper.Retrying());
    }
    CPtyDevice device;
    keeper.Open(device.Path(), QStringLiteral("12345"));
    EXPECT_EQ(keeper.Error().fault, EPortFault::LineSettings);
    EXPECT_FALSE(keeper.Retrying());
    EXPECT_EQ(told.size(), 3u) << "each Open() is told, even with the state it had";
}

TEST_F(PortKeeperTest, ClosingStopsTheRetries) {
    keeper.Open(Node("ttyUSB5"), QStringLiteral("9600"));
    ASSERT_TRUE(keeper.Retrying());
    keeper.Close();
    EXPECT_FALSE(keeper.Retrying());
    EXPECT_EQ(keeper.State(), EPortState::Closed);
    EXPECT_FALSE(keeper.Error());
}

}  // namespace
}  // namespace quorlin
