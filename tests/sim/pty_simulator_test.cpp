// The simulator over a real pseudo-terminal, opened as the host opens a serial port.
#include "pty_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PtySimulator : public ::testing::Test {
  protected:
    void SetUp() override { Open(SSimConfig{}, std::nullopt); }
    void TearDown() override { Close(); }

    // The simulator with `config`, opened as a raw port at `hostSpeed` (none: the speed the
    // terminal has), with its tap when asked for.
    void Open(const SSimConfig& config, std::optional<speed_t> hostSpeed, bool tap = false) {
        Close();
        sim_ = std::make_unique<CPtySimulator>(config);
        std::string error;
        if (tap) {
            ASSERT_TRUE(sim_->OpenTap(error)) << error;
        }
        ASSERT_TRUE(sim_->Start(error)) << error;
        ASSERT_FALSE(sim_->PortPath().empty());
        fd_ = ::open(sim_->PortPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd_, 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd_, &tio), 0);
        ::cfmakeraw(&tio);
        if (hostSpeed) ::cfsetspeed(&tio, *hostSpeed);
        ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &tio), 0);
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (sim_) sim_->Stop();
    }

    void Control(const std::string& line) {
        const SControlResult r = sim_->Control(line);
        ASSERT_EQ(r.status, EControlStatus::Accepted) << line << ": " << r.message;
    }

    // Reads until `count` bytes have come; `arrived` gets the moment each byte was read. The
    // deadline only keeps a broken build from hanging; it is far beyond anything the simulator
    // needs.
    Bytes ReadBytes(std::size_t count, std::vector<Clock::time_point>* arrived = nullptr) {
        return ReadFrom(fd_, count, arrived);
    }

    static Bytes ReadFrom(int fd, std::size_t count,
                          std::vector<Clock::time_point>* arrived = nullptr) {
        Bytes got;
        const auto deadline = Clock::now() + 10s;
        while (got.size() < count && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buffer[64];
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) continue;
            got.insert(got.end(), buffer, buffer + n);
            if (arrived) arrived->resize(got.size(), Clock::now());
        }
        return got;
    }

    // Echo and reply of one request, the reply deciphered.
    struct SExchangeSeen {
        Bytes echo;
        Bytes reply;
    };
    SExchangeSeen Exchange(const Bytes& plain, std::size_t replyLength) {
        const Bytes wire = Send(plain);
        const Bytes got = ReadBytes(wire.size() + replyLength);
        SExchangeSeen seen;
        seen.echo.assign(got.begin(), got.begin() + std::min(got.size(), wire.size()));
        if (got.size() > wire.size()) seen.reply.assign(got.begin() + wire.size(), got.end());
        if (seen.reply.size() > 2)
            Decipher(SplitCode(kStartCode), std::span(seen.reply).subspan(2));
        return seen;
    }

    Bytes Send(const Bytes& plain) {
        const Bytes wire = Wire(plain, true, SplitCode(kStartCode));
        EXPECT_EQ(::write(fd_, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        return wire;
    }

    std::unique_ptr<CPtySimulator> sim_;
    int fd_ = -1;
};

const Bytes kPollAck{1, 0, 48, 0, 55};

// The tap hears the request once (not also as the echo the host hears) and then the reply,
// in that order; the next exchange follows directly, with nothing repeated in between.
TEST_F(PtySimulator, TapHearsEveryByteOfTheBusOnce) {
    Open(SSimConfig{}, std::nullopt, true);
    const int tap = ::open(sim_->TapPath().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(tap, 0);
    for (int round = 0; round < 2; ++round) {
        const Bytes request = Send(BuildMessage(40, round == 0 ? 254 : 246));
        const Bytes host = ReadBytes(request.size() + (round == 0 ? 5 : 8));
        EXPECT_EQ(ReadFrom(tap, host.size()), host) << "round " << round;
        EXPECT_EQ(Bytes(host.begin(), host.begin() + 5), request);
    }
    ::close(tap);
}

TEST_F(PtySimulator, EncipheredSimplePollComesBackAsEchoAndAcknowledge) {
    const Bytes wire = Send(BuildMessage(40, 254));
    Bytes got = ReadBytes(10);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), wire);
    Bytes reply(got.begin() + 5, got.end());
    Decipher(SplitCode(kStartCode), std::span(reply).subspan(2));
    EXPECT_EQ(reply, (Bytes{1, 0, 48, 0, 55}));
}

TEST_F(PtySimulator, ControlLinesReachTheDevice) {
    EXPECT_EQ(sim_->Control("credit 2").status, EControlStatus::Accepted);
    Send(BuildMessage(40, 159));
    Bytes got = ReadBytes(5 + 16);
    ASSERT_EQ(got.size(), 21u);
    Bytes reply(got.begin() + 5, got.end());
    Decipher(SplitCode(kStartCode), std::span(reply).subspan(2));
    ASSERT_TRUE(HasValidLengthAndCrc(reply));
    EXPECT_EQ(reply[4], 1);  // event counter
    EXPECT_EQ(reply[5], 2);  // credit of bill type 2
    EXPECT_EQ(reply[6], 0);
}

TEST_F(PtySimulator, AddressPollAnswersFollowTheEcho) {
    EXPECT_EQ(sim_->Control("add 7").status, EControlStatus::Accepted);
    const Bytes wire = Send(BuildMessage(0, 253));
    const Bytes got = ReadBytes(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), wire);
    EXPECT_EQ(got[5], 7);
    EXPECT_EQ(got[6], 40);
}

// The line runs at the speed the host set on its end, or the devices at the one the
// configuration fixes. Only lower bounds: a busy machine may make anything slower, never faster.
TEST_F(PtySimulator, TheLineRunsAtTheHostsSpeedUnlessOneIsFixed) {
    struct SCase {
        speed_t hostSpeed;
        unsigned fixedBaud;
        unsigned slowest;  // the baud rate that sets the floor
    };
    const SCase cases[] = {
        {B1200, 0, 1200},
        {B1200, 1200, 1200},
    };
    for (const SCase& c : cases) {
        SSimConfig config;
        config.baud = c.fixedBaud;
        Open(config, c.hostSpeed);
        const auto sent = Clock::now();
        Send(BuildMessage(40, 254));
        ASSERT_EQ(ReadBytes(10).size(), 10u);
        const auto floor = std::chrono::microseconds(10 * 10 * 1'000'000 / c.slowest) +
                           std::chrono::milliseconds(kSimDefaultTurnaroundMs);
        EXPECT_GE(Clock::now() - sent, floor) << c.slowest << " baud";
    }
}

// Devices fixed at 1200 baud and a host at 115200: the host reads its own bytes back, the
// devices read garbage and keep quiet. Once the host sets 1200 the next request is answered,
// and nothing else came before its echo.
TEST_F(PtySimulator, AHostAtAnotherSpeedThanTheDevicesIsNotAnswered) {
    SSimConfig config;
    config.baud = 1200;
    Open(config, B115200);
    const Bytes wire = Send(BuildMessage(40, 254));
    EXPECT_EQ(ReadBytes(wire.size()), wire);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd_, &tio), 0);
    ::cfsetspeed(&tio, B1200);
    ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &tio), 0);
    const SExchangeSeen seen = Exchange(BuildMessage(40, 254), 5);
    EXPECT_EQ(seen.echo, wire);
    EXPECT_EQ(seen.reply, (Bytes{1, 0, 48, 0, 55}));
}

// Every fault line as the host sees it on the wire, each followed by an exchange that shows
// what the device did and that nothing stray is left on the line.
TEST_F(PtySimulator, LateReplyArrivesNoSoonerThanItsDelay) {
    Control("late 150");
    const auto sent = Clock::now();
    const Bytes wire = Send(BuildMessage(40, 254));
    std::vector<Clock::time_point> arrived;
    const Bytes got = ReadBytes(10, &arrived);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), wire);
    EXPECT_GE(arrived[5] - sent, 150ms + std::chrono::milliseconds(kSimDefaultTurnaroundMs));
    EXPECT_EQ(Exchange(BuildMessage(40, 254), 5).reply, kPollAck) << "late once only";
}

TEST_F(PtySimulator, LostReplyLeavesOnlyTheEchoButTheDeviceActed) {
    Control("lose");
    const Bytes wire = Send(BuildMessage(40, 228, Bytes{0}));  // master inhibit: accept nothing
    EXPECT_EQ(ReadBytes(wire.size()), wire);
    const SExchangeSeen next = Exchange(BuildMessage(40, 227), 6);
    EXPECT_EQ(next.reply, BuildMessage(1, 0, Bytes{0})) << "nothing before it, inhibit taken";
}

TEST_F(PtySimulator, DamagedEchoDiffersButTheReplyIsGood) {
    Control("damage");
    const Bytes wire = Wire(BuildMessage(40, 254), true, SplitCode(kStartCode));
    const SExchangeSeen seen = Exchange(BuildMessage(40, 254), 5);
    ASSERT_EQ(seen.echo.size(), 5u);
    EXPECT_EQ(seen.echo[0], wire[0] ^ kEchoDamageMask);
    EXPECT_EQ(Bytes(seen.echo.begin() + 1, seen.echo.end()), Bytes(wire.begin() + 1, wire.end()));
    EXPECT_EQ(seen.reply, kPollAck);
    EXPECT_EQ(Exchange(BuildMessage(40, 254), 5).echo, wire) << "damaged once only";
}

// The spell ends here with "reply normal", so that nothing depends on how fast the machine is;
// the spell running out by itself is shown on the line's own clock (line_test).
TEST_F(PtySimulator, IgnoredRequestGetsItsEchoAndIsNotHeard) {
    Control("ignore 60000");
    const Bytes wire = Send(BuildMessage(40, 228, Bytes{0}));
    EXPECT_EQ(ReadBytes(wire.size()), wire);
    Control("reply normal");
    const SExchangeSeen next = Exchange(BuildMessage(40, 227), 6);
    EXPECT_EQ(next.reply, BuildMessage(1, 0, Bytes{1})) << "nothing before it, inhibit unchanged";
}

// The buffered events as the host reads them: a reset shows counter 0 with the slots empty; a
// jump shows the counter moved on with the old events still in their slots.
TEST_F(PtySimulator, ResetAndJumpShowInTheEventCounter) {
    const auto events = [&] { return Exchange(BuildMessage(40, 159), 16).reply; };
    Control("credit 3");
    Control("credit 4");
    EXPECT_EQ(DataOf(events()), (Bytes{2, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    Control("reset");
    EXPECT_EQ(DataOf(events()), Bytes(11, 0));
    Control("credit 2");
    Control("jump 10");
    EXPECT_EQ(DataOf(events()), (Bytes{11, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Control("jump 250");  // 11 + 250: past 255 to 1, and on to 6
    EXPECT_EQ(DataOf(events())[0], 6);
}

}  // namespace
}  // namespace quorlin::test
