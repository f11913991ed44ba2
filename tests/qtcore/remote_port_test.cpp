// A port on a device server kept by the port keeper as an adapter is: ser2net (exposing the
// simulated bus on a loopback port picked at run time) stopped in the middle of a
// bill-acceptance run is a lost port, and once it is started again the keeper reopens the port
// and the run goes on, crediting the bills that went in meanwhile once each.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "fake_host.h"
#include "pty_simulator.h"
#include "qt/engine_driver.h"
#include "qt/port_keeper.h"
#include "qtcore_support.h"
#include "ser2net.h"

namespace quorlin {
namespace {

int Count(const std::wstring& text, const std::wstring& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RemotePortKeeper, AServerRestartedMidRunLosesAndDoublesNoCredit) {
    if (test::CSer2Net::Program().empty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SSimConfig config;
    config.encrypt = false;
    CPtySimulator simulator(config);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    test::CSer2Net server(simulator.PortPath(), dir.path().toStdString());
    ASSERT_TRUE(server.Start());
    const auto control = [&](const std::string& line) {
        EXPECT_EQ(simulator.Control(line).status, EControlStatus::Accepted) << line;
    };

    test::CFakeHost front;
    front.comTimeout = 300;
    CEngineDriver driver(front);
    CPortKeeper keeper(driver);
    std::vector<EPortState> told;
    QObject::connect(&keeper, &CPortKeeper::StateChanged, [&] { told.push_back(keeper.State()); });
    keeper.Open(QString::fromStdString(server.Rfc2217()), QStringLiteral("9600"));
    ASSERT_EQ(keeper.State(), EPortState::Open) << PortErrorText(keeper.Error());
    EXPECT_TRUE(keeper.RoundTrip());

    driver.PostCommand({.code = 256, .argument = 2});
    const auto logged = [&](const std::wstring& text) {
        return test::WaitForEvents([&] { return front.log.find(text) != std::wstring::npos; },
                                   30000);
    };
    ASSERT_TRUE(logged(L"Enter Bills..."));
    // The run knows the device's event counter once a status event shows.
    bool synchronised = false;
    for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
        control("event 10");
        synchronised = test::WaitForEvents(
            [&] { return front.log.find(L"Stacker OK") != std::wstring::npos; }, 2000);
    }
    ASSERT_TRUE(synchronised);
    control("credit 1");
    ASSERT_TRUE(logged(L"Credit = 1"));

    server.Stop();
    ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Lost; }, 30000));
    EXPECT_EQ(PortErrorText(keeper.Error()), "the connection to the device server was lost");
    EXPECT_TRUE(keeper.Retrying());
    control("credit 2");
    control("credit 3");
    ASSERT_TRUE(server.Start());
    // Only the keeper's once-a-second retry brings it back.
    ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Reopened; }, 30000));
    ASSERT_TRUE(logged(L"Credit = 3"));
    control("credit 4");
    ASSERT_TRUE(logged(L"Credit = 4"));
    driver.PostCommand({.code = 259});
    ASSERT_TRUE(logged(L"Finished"));

    for (const wchar_t* credit : {L"Credit = 1", L"Credit = 2", L"Credit = 3", L"Credit = 4"})
        EXPECT_EQ(Count(front.log, credit), 1) << std::wstring(credit).size();
    EXPECT_LT(front.log.find(L"Credit = 2"), front.log.find(L"Credit = 3"));
    EXPECT_EQ(told.front(), EPortState::Open);
    EXPECT_EQ(told.back(), EPortState::Reopened);
    simulator.Stop();
}

}  // namespace
}  // namespace quorlin
