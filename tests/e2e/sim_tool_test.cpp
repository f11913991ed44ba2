// quorlin-sim as a tool of its own: it serves with its standard input ended, ends on quit,
// SIGINT or SIGTERM and nothing else, tells its version, and puts devices from files on the bus.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class SimToolTest : public ::testing::Test {
  protected:
    // Starts the simulator with its standard input closed at once; its port.
    std::string StartWithoutInput(std::vector<std::string> args) {
        args.insert(args.begin(), QUORLIN_SIM);
        pid_ = Spawn(args, in_, out_, err_, home_.Path());
        ::close(in_);
        return ReadLine(out_, 10s);
    }

    CRunResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), QUORLIN_CLI);
        int in, out, err;
        const pid_t pid = Spawn(args, in, out, err, home_.Path());
        ::close(in);
        return Collect(pid, out, err, 30s);
    }

    CRunResult EndWith(int signal) {
        ::kill(pid_, signal);
        return Collect(pid_, out_, err_, 10s);
    }

    CTempHome home_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

TEST_F(SimToolTest, AnswersWithItsInputAtEndAndEndsOnASignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        const std::string port = StartWithoutInput({});
        ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
        // Polled after its input has ended, twice, some time apart: it is still there.
        for (int k = 0; k < 2; ++k) {
            const CRunResult poll = Cli({"--port", port, "254"});
            EXPECT_EQ(poll.out, "Poll = OK\n") << poll.err;
        }
        const CRunResult end = EndWith(signal);
        EXPECT_EQ(end.status, 0) << "signal " << signal << ": " << end.err;
    }
}

// "quorlin-sim &" in an interactive shell: a background job of a terminal. Reading the terminal
// would stop it; it leaves the terminal alone (what is typed there is not for it) and serves on.
// A session leader holds the terminal in the foreground and reports whether the job stopped.
TEST_F(SimToolTest, InTheBackgroundOfATerminalItNeitherStopsNorReads) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out[2], pidPipe[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(pidPipe, O_CLOEXEC), 0);
    const std::vector<std::string> env = ChildEnvironment(home_.Path());
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* const args[] = {const_cast<char*>(QUORLIN_SIM), nullptr};
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);  // a process group of its own, not the terminal's foreground
            ::dup2(slave, 0);
            ::dup2(out[1], 1);
            ::execve(QUORLIN_SIM, args, envp.data());
            ::_exit(127);
        }
        ::setpgid(job, job);
        (void)!::write(pidPipe[1], &job, sizeof job);
        int status = 0;
        ::waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            ::kill(job, SIGKILL);
            ::_exit(3);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    ::close(slave);
    ::close(out[1]);
    ::close(pidPipe[1]);
    pid_t job = -1;
    ASSERT_EQ(::read(pidPipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    const std::string port = ReadLine(out[0], 10s);
    ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;

    // Typed at the terminal: not read by the job in the background.
    ASSERT_EQ(::write(master, "quit\n", 5), 5);
    for (int k = 0; k < 2; ++k) {
        const CRunResult poll = Cli({"--port", port, "254"});
        EXPECT_EQ(poll.out, "Poll = OK\n") << poll.err;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(leader, &status, WNOHANG), 0) << "the job stopped or ended";
    ::kill(job, SIGTERM);
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the job was stopped";
    for (int fd : {master, out[0], pidPipe[0]}) ::close(fd);
}

TEST_F(SimToolTest, Version) {
    int in, out, err;
    const pid_t pid = Spawn({QUORLIN_SIM, "--version"}, in, out, err, home_.Path());
    ::close(in);
    const CRunResult r = Collect(pid, out, err, 10s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("quorlin-sim ", 0), 0u) << r.out;
}

// The example device beside the default one: each answers at its address, with its own
// identity and its own encryption setting.
TEST_F(SimToolTest, DevicesFromFilesBesideTheDefaultOne) {
    const std::string port = StartWithoutInput(
        {"--address", "40", "--device", QUORLIN_EXAMPLES_DIR "/validator-41.txt"});
    ASSERT_FALSE(port.empty());
    CRunResult r = Cli({"--port", port, "--destination", "41", "--encrypt", "0", "246"});
    EXPECT_EQ(r.out, "Manufacturer = JCM\n'Japan Cash Machine'\n") << r.err;
    r = Cli({"--port", port, "--destination", "41", "--encrypt", "0", "157", "5"});
    EXPECT_EQ(r.out, "Bill ID = GB0005B\n") << r.err;
    r = Cli({"--port", port, "--destination", "40", "--encrypt", "1", "246"});
    EXPECT_EQ(r.out, "Manufacturer = ITL\n'Innovative Technology Ltd'\n") << r.err;
    EXPECT_EQ(EndWith(SIGTERM).status, 0);
}

// On its first lines of standard error it says what a host must match; standard output stays
// the port alone.
TEST_F(SimToolTest, SaysWhatAHostMustMatch) {
    const struct {
        std::vector<std::string> args;
        std::string banner;
    } cases[] = {
        {{},
         "device at address 40: CRC-16, encryption on, code 581736 (--encrypt 0 turns it off)\n"
         "echo on: the host reads back every byte it writes, then the reply\n"
         "line speed: the host's, 8N1 (9600 baud until it sets one)\n"},
        {{"--address", "3", "--checksum", "sum8", "--encrypt", "0", "--no-echo", "--baud",
          "19200"},
         "device at address 3: 8-bit checksum, encryption off\n"
         "echo off: only the replies come back\n"
         "line speed: 19200 baud, 8N1; a host at another speed is heard as garbage\n"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(StartWithoutInput(c.args).empty());
        const CRunResult end = EndWith(SIGTERM);
        EXPECT_EQ(end.err, c.banner);
        EXPECT_EQ(end.out, "") << "nothing after the port";
    }
}

// Two devices at one address are refused at the start: the second could never be reached.
TEST_F(SimToolTest, RefusesTwoDevicesAtOneAddress) {
    int in, out, err;
    const pid_t pid =
        Spawn({QUORLIN_SIM, "--address", "41", "--address", "41"}, in, out, err, home_.Path());
    ::close(in);
    const CRunResult r = Collect(pid, out, err, 10s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quorlin-sim: two devices at address 41", 0), 0u) << r.err;
}

// --checksum sum8: the devices speak the 8-bit checksum, which the finder recognises.
TEST_F(SimToolTest, DevicesOnTheEightBitChecksum) {
    const std::string port = StartWithoutInput({"--checksum", "sum8", "--encrypt", "0", "--fast"});
    ASSERT_FALSE(port.empty());
    const CRunResult r = Cli({"--port", port, "--timeout", "100", "--find"});
    EXPECT_NE(r.out.find("8-bit"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("uses the 8-bit checksum, which this tool does not speak"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(EndWith(SIGTERM).status, 0);
}

}  // namespace
}  // namespace quorlin::test
