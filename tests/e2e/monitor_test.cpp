// quorlin-cli --monitor as a process: on a pseudo-terminal of the test's own, and on the tap of
// quorlin-sim while another quorlin-cli drives the bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <string>
#include <vector>

#include "link/message.h"
#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

// The monitor as a child: started once it says it is listening, stopped with Ctrl-C.
class CMonitorProcess {
  public:
    bool Start(std::vector<std::string> args, const std::string& home) {
        args.insert(args.begin(), {QUORLIN_CLI, "--monitor"});
        pid_ = Spawn(args, in_, out_, err_, home);
        close(in_);
        return ReadLine(err_, 10s).rfind("Listening on ", 0) == 0;
    }

    // Reads the output until a line holds `text`; false when none did before the deadline.
    bool WaitFor(const std::string& text) {
        for (;;) {
            const std::string line = ReadLine(out_, 30s);
            if (line.empty()) return false;
            seen_ += line + "\n";
            if (line.find(text) != std::string::npos) return true;
        }
    }

    CRunResult Interrupt() {
        kill(pid_, SIGINT);
        CRunResult r = Collect(pid_, out_, err_, 30s);
        r.out = seen_ + r.out;
        return r;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string seen_;
};

void WriteAll(int fd, const Bytes& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Whatever the monitor does, not one byte reaches the line: the other side of its terminal,
// read after the monitor has heard and shown a whole exchange and ended, holds nothing.
TEST(Monitor, NeverWritesToThePort) {
    CTempHome home;
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);

    CMonitorProcess monitor;
    ASSERT_TRUE(monitor.Start({"--port", name}, home.Path()));
    WriteAll(master, BuildMessage(40, 246));
    WriteAll(master, BuildMessage(1, 0, Bytes{'I', 'T', 'L'}));
    EXPECT_TRUE(monitor.WaitFor("Manufacturer = ITL"));
    const CRunResult r = monitor.Interrupt();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Summary: 2 frames (1 requests, 1 replies)"), std::string::npos) << r.out;

    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    std::uint8_t byte = 0;
    errno = 0;
    EXPECT_EQ(read(master, &byte, 1), -1) << "the monitor wrote " << int(byte);
    EXPECT_EQ(errno, EAGAIN);
    close(slave);
    close(master);
}

// The monitor on the simulator's tap while quorlin-cli asks for the manufacturer and the
// equipment category, then polls once more and gets a damaged reply; the capture the monitor
// wrote, replayed, prints the very same lines.
TEST(Monitor, ShowsAnotherHostsConversationAndReplaysItsCapture) {
    CTempHome home;
    CSimProcess sim;
    ASSERT_TRUE(sim.Start({QUORLIN_SIM, "--tap"}, home.Path()));
    const std::string tap = sim.NextLine();
    ASSERT_FALSE(tap.empty());
    const std::string capture = home.Path() + "/bus.txt";

    CMonitorProcess monitor;
    ASSERT_TRUE(
        monitor.Start({"--port", tap, "--encrypt", "1", "--capture", capture}, home.Path()));
    for (const char* code : {"246", "245"}) {
        int in, out, err;
        const pid_t pid = Spawn({QUORLIN_CLI, "--port", sim.Port(), "--encrypt", "1", code}, in,
                                out, err, home.Path());
        close(in);
        const CRunResult host = Collect(pid, out, err, 60s);
        EXPECT_EQ(host.status, 0) << host.err;
    }
    EXPECT_TRUE(monitor.WaitFor("Category = "));
    // A reply damaged on the wire is shown and marked, not dropped.
    EXPECT_EQ(sim.Control("reply corrupt").rfind("ok", 0), 0u);
    {
        int in, out, err;
        const pid_t pid = Spawn({QUORLIN_CLI, "--port", sim.Port(), "--encrypt", "1", "254"}, in,
                                out, err, home.Path());
        close(in);
        EXPECT_EQ(Collect(pid, out, err, 60s).status, 1);
    }
    EXPECT_TRUE(monitor.WaitFor("reply | 01 00 "));
    const CRunResult live = monitor.Interrupt();
    EXPECT_EQ(live.status, 0) << live.err;
    for (const char* text :
         {"req   | 28 00 BE F6 A0 | Request manufacturer id",
          "| Acknowledgement | Manufacturer = ITL; 'Innovative Technology Ltd'",
          "req   | 28 00 DD F5 90 | Request equipment category id",
          "| Acknowledgement | Category = Bill Validator", "req   | 28 00 B6 FE 21 | Simple poll",
          "| ! cannot be read under code 581736", "Replies missing: 0", "Checksum failures: 1",
          "Bytes skipped: 0"}) {
        EXPECT_NE(live.out.find(text), std::string::npos) << text << "\n" << live.out;
    }

    int in, out, err;
    const pid_t pid = Spawn({QUORLIN_CLI, "--replay", capture}, in, out, err, home.Path());
    close(in);
    const CRunResult replay = Collect(pid, out, err, 60s);
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, live.out);
}

// What is not a regular file holds no capture: a directory (which opens as a stream that reads
// nothing) is refused with the usage status, not replayed as an empty capture.
TEST(MonitorReplay, SomethingThatIsNotAFileIsRefused) {
    CTempHome home;
    for (const std::string& path : {home.Path(), home.Path() + "/none.txt"}) {
        int in, out, err;
        const pid_t pid = Spawn({QUORLIN_CLI, "--replay", path}, in, out, err, home.Path());
        close(in);
        const CRunResult r = Collect(pid, out, err, 60s);
        EXPECT_EQ(r.status, 2) << path << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("cannot read the capture " + path), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace quorlin::test
