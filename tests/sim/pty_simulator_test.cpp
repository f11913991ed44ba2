// The simulator over a real pseudo-terminal, opened as the host opens a serial port.
#include "pty_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "sim_helpers.h"

namespace quorlin::test {
namespace {

class PtySimulator : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim_.Start(error)) << error;
        ASSERT_FALSE(sim_.PortPath().empty());
        fd_ = ::open(sim_.PortPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd_, 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd_, &tio), 0);
        ::cfmakeraw(&tio);
        ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &tio), 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        sim_.Stop();
    }

    // Reads until `count` bytes have come. The deadline only keeps a broken build from
    // hanging; it is far beyond anything the simulator needs.
    Bytes ReadBytes(std::size_t count) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buffer[64];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    Bytes Send(const Bytes& plain) {
        const Bytes wire = Wire(plain, true, SplitCode(kStartCode));
        EXPECT_EQ(::write(fd_, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        return wire;
    }

    CPtySimulator sim_{SSimConfig{}};
    int fd_ = -1;
};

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
    EXPECT_EQ(sim_.Control("credit 2").status, EControlStatus::Accepted);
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
    EXPECT_EQ(sim_.Control("add 7").status, EControlStatus::Accepted);
    const Bytes wire = Send(BuildMessage(0, 253));
    const Bytes got = ReadBytes(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), wire);
    EXPECT_EQ(got[5], 7);
    EXPECT_EQ(got[6], 40);
}

}  // namespace
}  // namespace quorlin::test
