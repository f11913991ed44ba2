// The monitor as the window runs it: on a pseudo-terminal of its own, read on its own thread,
// or on the frames the engine driver's reader cuts on the window's port. Either way the lines
// are the monitor's, the summary counts what was heard, and not one byte goes to the line.
#include "qt/bus_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "fake_host.h"
#include "qt/engine_driver.h"
#include "qtcore_support.h"

namespace quorlin {
namespace {

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// A bus the test drives from the master end; the slave end is the port listened to.
class PtyBus {
  public:
    PtyBus() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~PtyBus() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    const std::string& Path() const { return path_; }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Whatever reached the line from the port's side since the start.
    Bytes Written() {
        Bytes bytes;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::uint8_t piece[64];
        for (ssize_t n; (n = ::read(master_, piece, sizeof piece)) > 0;) {
            bytes.insert(bytes.end(), piece, piece + n);
        }
        return bytes;
    }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

class BusListenerTest : public ::testing::Test {
  protected:
    bool WaitForLines(std::size_t count) {
        return test::WaitForEvents([&] { return lines.size() >= count; });
    }
    static bool Holds(const std::vector<std::wstring>& texts, const std::wstring& text) {
        for (const std::wstring& t : texts)
            if (t.find(text) != std::wstring::npos) return true;
        return false;
    }

    std::vector<std::wstring> lines;
    std::vector<WireEvent> heard;
    CBusListener listener{[this](const WireEvent& wire, const DecodedEvent& read) {
        heard.push_back(wire);
        lines.push_back(MonitorLine(read));
    }};
};

TEST_F(BusListenerTest, HearsAPortOfItsOwnAndNeverWritesToIt) {
    PtyBus bus;
    std::string error;
    ASSERT_TRUE(listener.ListenOnPort(MonitorSettings{}, bus.Path(), error)) << error;
    EXPECT_TRUE(listener.Listening());
    bus.Send(BuildMessage(40, 246));
    bus.Send(BuildMessage(1, 0, Text("ITL")));
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_NE(lines[0].find(L"req   | 28 00 BE F6 A0 | Request manufacturer id"),
              std::wstring::npos);
    EXPECT_NE(lines[1].find(L"| Acknowledgement | Manufacturer = ITL"), std::wstring::npos);
    EXPECT_LE(heard[0].time, heard[1].time);
    EXPECT_EQ(listener.Summary().front(), L"Summary: 2 frames (1 requests, 1 replies)");

    // A request left without its reply counts as missing only once listening ends.
    bus.Send(BuildMessage(40, 245));
    ASSERT_TRUE(WaitForLines(3));
    EXPECT_TRUE(Holds(listener.Summary(), L"Replies missing: 0"));
    const std::vector<std::wstring> summary = listener.Stop();
    EXPECT_FALSE(listener.Listening());
    EXPECT_TRUE(Holds(summary, L"Replies missing: 1"));
    EXPECT_EQ(listener.Summary(), summary);
    EXPECT_EQ(bus.Written(), Bytes{});
}

TEST_F(BusListenerTest, APortThatCannotBeOpenedSaysWhyAndNothingListens) {
    std::string error;
    EXPECT_FALSE(listener.ListenOnPort(MonitorSettings{}, "/nonexistent/quorlin-port", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(listener.Listening());
    EXPECT_TRUE(listener.Stop().empty());
}

// The line hangs up: the loss is told once, after the bytes read before it, and Stop still
// gives the summary of everything heard.
TEST_F(BusListenerTest, ALostPortIsToldAfterWhatWasHeard) {
    PtyBus bus;
    std::string error;
    ASSERT_TRUE(listener.ListenOnPort(MonitorSettings{}, bus.Path(), error)) << error;
    std::vector<QString> reasons;
    QObject::connect(&listener, &CBusListener::PortLost,
                     [&](const QString& reason) { reasons.push_back(reason); });
    bus.Send(BuildMessage(40, 254));
    ASSERT_TRUE(WaitForLines(1));
    bus.CloseMaster();
    ASSERT_TRUE(test::WaitForEvents([&] { return !reasons.empty(); }));
    EXPECT_FALSE(reasons.front().isEmpty());
    const std::vector<std::wstring> summary = listener.Stop();
    EXPECT_EQ(summary.front(), L"Summary: 1 frames (1 requests, 0 replies)");
    EXPECT_EQ(reasons.size(), 1u);
}

// On the window's port the monitor hears the frames the driver's reader cuts, its own
// commands' echoes included, until it stops; the driver keeps its port.
TEST_F(BusListenerTest, HearsTheWindowsPortThroughItsReader) {
    PtyBus bus;
    test::CFakeHost front;
    CEngineDriver driver(front);
    ASSERT_TRUE(driver.OpenPort(QString::fromStdString(bus.Path()), QStringLiteral("9600")))
        << driver.PortError().toStdString();
    listener.ListenThrough(MonitorSettings{}, driver);
    bus.Send(BuildMessage(40, 245));
    bus.Send(BuildMessage(1, 0, Text("Bill Validator")));
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_NE(lines[0].find(L"Request equipment category id"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"Category = Bill Validator"), std::wstring::npos);
    EXPECT_EQ(listener.Stop().front(), L"Summary: 2 frames (1 requests, 1 replies)");

    // Stopped: the frames go on to the engine only.
    int handled = 0;
    QObject::connect(&driver, &CEngineDriver::EngineEventHandled, [&] { ++handled; });
    bus.Send(BuildMessage(40, 254));
    ASSERT_TRUE(test::WaitForEvents([&] { return handled > 0; }));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(driver.PortOpen());
    EXPECT_EQ(bus.Written(), Bytes{});
}

}  // namespace
}  // namespace quorlin
