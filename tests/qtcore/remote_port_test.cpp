// A port on a device server kept by the port keeper as an adapter is: ser2net (exposing the
// simulated bus on a loopback port picked at run time) stopped in the middle of a
// bill-acceptance run is a lost port, and once it is started again the keeper reopens the port
// and the run goes on, crediting the bills that went in meanwhile once each. A server whose
// host does not answer (a loopback listener whose queue of connections is full drops every new
// one unanswered) never stops the keeper's thread: its events go on while it tries again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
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

// A raw TCP device server on a loopback port of its own that can stop answering: while "away"
// its port is held by a listener whose queue of connections is full and that never accepts, so
// that a new connection gets no answer at all, as from a host that is switched off.
class CSilentServer {
  public:
    CSilentServer() { Listen(8); }
    ~CSilentServer() {
        Drop();
        for (const int fd : fillers_) ::close(fd);
        if (accepted_ >= 0) ::close(accepted_);
    }
    CSilentServer(const CSilentServer&) = delete;
    CSilentServer& operator=(const CSilentServer&) = delete;

    std::string Name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    bool Listening() const { return listener_ >= 0; }

    // Takes the client's connection and keeps it open.
    bool Accept() {
        pollfd in{listener_, POLLIN, 0};
        if (::poll(&in, 1, 10000) != 1) return false;
        accepted_ = ::accept(listener_, nullptr, nullptr);
        return accepted_ >= 0;
    }
    // Ends the client's connection; its port now answers no one.
    void GoAway() {
        Drop();
        Listen(0);
        // Fills the queue: a connection that is not made within a generous while is one the
        // full queue dropped, and so will be the client's.
        for (int i = 0; i < 16 && Listening(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            const sockaddr_in address = Address();
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                continue;
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, 2000) == 0) break;
        }
        if (accepted_ >= 0) ::close(accepted_);
        accepted_ = -1;
    }
    // Answers again, with connections made as they come.
    void ComeBack() {
        Drop();
        for (const int fd : fillers_) ::close(fd);
        fillers_.clear();
        Listen(8);
    }

  private:
    sockaddr_in Address() const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        return address;
    }
    void Listen(int backlog) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = Address();
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, backlog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Drop();
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    void Drop() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    std::uint16_t port_ = 0;  // picked by the system at the first listen, kept afterwards
    int listener_ = -1;
    int accepted_ = -1;
    std::vector<int> fillers_;
};

// The longest wait between two ticks of a 50 ms timer while `condition` comes true.
int LongestGapUntil(const std::function<bool()>& condition, bool& held) {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 longest = 0;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest = std::max(longest, clock.restart()); });
    ticker.start(50);
    clock.start();
    held = test::WaitForEvents(condition, 30000);
    longest = std::max(longest, clock.elapsed());
    return static_cast<int>(longest);
}

TEST(RemotePortKeeper, AServerThatDoesNotAnswerNeverStopsTheEventsAndIsReopenedOnItsReturn) {
    CSilentServer server;
    ASSERT_TRUE(server.Listening());
    test::CFakeHost front;
    CEngineDriver driver(front);
    CPortKeeper keeper(driver);
    int attemptsEnded = 0;
    QObject::connect(&driver, &CEngineDriver::PortOpenEnded, [&] { ++attemptsEnded; });
    const QString name = QString::fromStdString(server.Name());

    // Opening returns while the connection is still being made; closing gives it up.
    server.GoAway();
    keeper.Open(name, QStringLiteral("9600"));
    EXPECT_TRUE(keeper.Attempting());
    EXPECT_EQ(keeper.State(), EPortState::Closed);
    keeper.Close();
    EXPECT_FALSE(keeper.Attempting());
    EXPECT_FALSE(keeper.Retrying());

    server.ComeBack();
    keeper.Open(name, QStringLiteral("9600"));
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Open; }));

    server.GoAway();
    ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Lost; }));
    // The attempt made while the port is away waits out its connect on another thread; the
    // timer's ticks go on meanwhile.
    const int before = attemptsEnded;
    bool held = false;
    const int gap = LongestGapUntil([&] { return attemptsEnded > before; }, held);
    ASSERT_TRUE(held);
    EXPECT_LT(gap, 1000) << "the event loop stopped while a connection was being made";
    EXPECT_EQ(keeper.State(), EPortState::Lost);
    EXPECT_EQ(keeper.Error().fault, EPortFault::Lost);
    EXPECT_TRUE(keeper.Retrying());

    server.ComeBack();
    ASSERT_TRUE(test::WaitForEvents([&] { return keeper.State() == EPortState::Reopened; }, 30000));
    EXPECT_TRUE(driver.PortOpen());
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
    ASSERT_TRUE(test::WaitForEvents([&] { return !keeper.Attempting(); }, 30000));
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
