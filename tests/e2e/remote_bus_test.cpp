// quorlin-cli on a bus reached through a real device server: ser2net exposes quorlin-sim's
// pseudo-terminal on loopback ports picked at run time, as telnet with RFC 2217 and as raw TCP.
// What the tool shows must be what it shows on the pseudo-terminal itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/message.h"
#include "process.h"
#include "ser2net.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class RemoteBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (CSer2Net::Program().empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    }
    void Start(std::vector<std::string> simFlags = {"--encrypt", "0"}) {
        std::vector<std::string> argv = {QUORLIN_SIM};
        argv.insert(argv.end(), simFlags.begin(), simFlags.end());
        ASSERT_TRUE(sim_.Start(argv, home_.Path())) << "simulator printed no port";
        server_ = std::make_unique<CSer2Net>(sim_.Port(), home_.Path());
        ASSERT_TRUE(server_->Start()) << "ser2net did not listen";
    }
    void Control(const std::string& line) {
        ASSERT_EQ(sim_.Control(line).rfind("ok ", 0), 0u) << line;
    }
    std::vector<std::string> Cli(const std::string& port, std::vector<std::string> extra) const {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", port};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    CRunResult Run(const std::string& port, std::vector<std::string> extra,
                   const std::string& input) {
        int in, out, err;
        const pid_t pid = Spawn(Cli(port, std::move(extra)), in, out, err, home_.Path());
        (void)!::write(in, input.data(), input.size());
        ::close(in);
        return Collect(pid, out, err, 60s);
    }
    bool ReadUntil(CCliSession& cli, const std::string& wanted, std::vector<std::string>& seen) {
        for (std::string line = cli.NextLine(30s); !line.empty(); line = cli.NextLine(30s)) {
            seen.push_back(line);
            if (line == wanted) return true;
        }
        return false;
    }

    CTempHome home_;
    CSimProcess sim_;
    std::unique_ptr<CSer2Net> server_;
};

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The README's ser2net config is the one these tests run (on ports of their own).
TEST(RemoteBusReadme, TheConfigShownIsTheOneTested) {
    std::ifstream file(QUORLIN_README);
    std::stringstream readme;
    readme << file.rdbuf();
    const std::string shown = "```yaml\n" + CSer2Net::Config("/dev/ttyUSB0", 2217, 4001) + "```";
    EXPECT_NE(readme.str().find(shown), std::string::npos) << shown;
}

// Polls and readings by RFC 2217 and by raw TCP: the same lines as on the pseudo-terminal, and
// the network's delay told once on standard error.
TEST_F(RemoteBusTest, PollsAndReadingsAsOnThePseudoTerminal) {
    Start();
    const std::string script = "254\n246\n242\n245\n192\n230\n";
    const std::vector<std::string> flags = {"--encrypt", "0", "--script", "-"};
    const CRunResult local = Run(sim_.Port(), flags, script);
    ASSERT_EQ(local.status, 0) << local.err;
    ASSERT_NE(local.out.find("Poll = OK\n"), std::string::npos) << local.out;
    for (const std::string& port : {server_->Rfc2217(), server_->Raw()}) {
        SCOPED_TRACE(port);
        const CRunResult r = Run(port, flags, script);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, local.out);
        EXPECT_EQ(Count(r.err, port + ": network round trip "), 1) << r.err;
    }
}

// Enciphered frames hold 0xFF bytes (the inhibit masks are 255 before enciphering, and the
// enciphered bytes take every value): each one crosses RFC 2217 doubled and comes back single.
// The plain log shows the wire's bytes, so the test sees that 255s did cross both ways.
TEST_F(RemoteBusTest, EncipheredExchangeWithFFBytes) {
    Start({"--encrypt", "1"});
    std::string script;
    for (int mask = 0; mask < 32; ++mask)
        script += "free-command 231 255 " + std::to_string(255 - mask) + "\n230\n";
    const std::vector<std::string> plain = {"--encrypt", "1", "--plain", "--script", "-"};
    const CRunResult wire = Run(server_->Rfc2217(), plain, script);
    ASSERT_EQ(wire.status, 0) << wire.err;
    // Lines of the plain log: " 040  002 ... 255 ..." for each frame.
    EXPECT_GE(Count(wire.out, " 255"), 4) << wire.out;
    const std::string readBack = "free-command 231 255 255\n230\n";
    const CRunResult shown = Run(server_->Rfc2217(), {"--encrypt", "1", "--script", "-"}, readBack);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, Run(sim_.Port(), {"--encrypt", "1", "--script", "-"}, readBack).out);
}

// Replies that come just after the time-out (while the engine lets the line settle, 100 ms)
// give a hint at the end. A reply is made to come 35 ms after the 300 ms time-out; on a machine
// so busy that one is taken in time after all, the others still make the pattern.
TEST_F(RemoteBusTest, RepliesThatKeepComingLateGiveAHint) {
    Start();
    CCliSession cli(
        Cli(server_->Rfc2217(), {"--encrypt", "0", "--timeout", "300", "--script", "-"}),
        home_.Path());
    ASSERT_EQ(cli.Request("254"), "Poll = OK");
    for (int i = 0; i < 4; ++i) {
        Control("late 335");
        EXPECT_FALSE(cli.Request("254").empty());
    }
    const CRunResult r = cli.Finish();
    EXPECT_NE(r.err.find("quorlin-cli: hint: replies kept arriving just after the reply "
                         "time-out"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(network round trip "), std::string::npos) << r.err;
}

// A bill-acceptance run over RFC 2217 with bills fed through the simulator: each one credited
// once, in order.
TEST_F(RemoteBusTest, BillAcceptanceCreditsEachBillOnce) {
    Start();
    CCliSession cli(Cli(server_->Rfc2217(), {"--encrypt", "0", "--script", "-"}), home_.Path());
    cli.Send("256 2");
    std::vector<std::string> seen;
    ASSERT_TRUE(ReadUntil(cli, "Enter Bills...", seen));
    // The run has read the event counter once the first status event shows.
    bool synchronised = false;
    for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
        Control("event 10");
        std::string line;
        while (!synchronised && !(line = cli.NextLine(2s)).empty())
            synchronised = line == "Stacker OK";
    }
    ASSERT_TRUE(synchronised);
    seen.clear();
    for (const std::string type : {"1", "3", "2", "5"}) {
        Control("credit " + type);
        ASSERT_TRUE(ReadUntil(cli, "Credit = " + type, seen));
    }
    cli.Send("259");
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> credits;
    for (const auto& line : seen)
        if (line.rfind("Credit = ", 0) == 0) credits.push_back(line);
    EXPECT_EQ(credits,
              (std::vector<std::string>{"Credit = 1", "Credit = 3", "Credit = 2", "Credit = 5"}));
}

// --baud through RFC 2217 reaches the simulated line: ser2net sets the pseudo-terminal's speed,
// which the simulator takes with the next request it hears.
TEST_F(RemoteBusTest, BaudChangeReachesTheSimulator) {
    Start();
    for (const char* baud : {"19200", "4800"}) {
        const CRunResult r = Run(server_->Rfc2217(), {"--encrypt", "0", "--baud", baud, "254"}, "");
        EXPECT_EQ(r.out, "Poll = OK\n") << r.err;
        EXPECT_EQ(sim_.Control("speed"), std::string("ok speed ") + baud + " baud, 10 bits a byte");
    }
}

// --find --find-bauds through RFC 2217: each speed is set on the server's port, and the search
// stops at the first where the device (fixed at 19200 baud) answers, which is the line's speed
// afterwards.
TEST_F(RemoteBusTest, FinderTriesItsSpeedsThroughTheServer) {
    Start({"--baud", "19200"});
    const CRunResult r = Run(server_->Rfc2217(), {"--find", "--find-bauds", "19200"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string row = server_->Rfc2217() + "  ";
    EXPECT_EQ(r.out.find(row + "9600 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row + "19200  on    40       CRC-16    on          ACK    ITL"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Advice: --baud 19200"), std::string::npos) << r.out;
    EXPECT_EQ(sim_.Control("speed"), "ok speed 19200 baud, 10 bits a byte");
}

// The bus monitor through a device server hears another host's exchange, and not one byte
// reaches the line from it: the server passes on no telnet command, and the monitor writes no
// data.
TEST_F(RemoteBusTest, MonitorHearsThroughTheServerAndWritesNothing) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
    CSer2Net server(name, home_.Path());
    ASSERT_TRUE(server.Start());
    for (const std::string& port : {server.Rfc2217(), server.Raw()}) {
        SCOPED_TRACE(port);
        int in, out, err;
        const pid_t pid =
            Spawn({QUORLIN_CLI, "--monitor", "--port", port}, in, out, err, home_.Path());
        ::close(in);
        ASSERT_EQ(ReadLine(err, 10s).rfind("Listening on ", 0), 0u);
        Bytes exchange = BuildMessage(40, 246);
        const Bytes reply = BuildMessage(1, 0, Bytes{'I', 'T', 'L'});
        exchange.insert(exchange.end(), reply.begin(), reply.end());
        ASSERT_EQ(::write(master, exchange.data(), exchange.size()),
                  static_cast<ssize_t>(exchange.size()));
        std::string line;
        while (!(line = ReadLine(out, 30s)).empty() &&
               line.find("Manufacturer = ITL") == std::string::npos) {
        }
        EXPECT_NE(line.find("Manufacturer = ITL"), std::string::npos);
        ::kill(pid, SIGINT);
        EXPECT_EQ(Collect(pid, out, err, 30s).status, 0);
    }
    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    std::uint8_t byte = 0;
    errno = 0;
    EXPECT_EQ(::read(master, &byte, 1), -1) << "the monitor wrote " << int(byte);
    EXPECT_EQ(errno, EAGAIN);
    ::close(slave);
    ::close(master);
}

// The device server goes away mid-script: the command line stops as it does for an unplugged
// adapter, with the same exit status and the reason on standard error.
TEST_F(RemoteBusTest, AServerThatGoesAwayIsALostPort) {
    Start();
    CCliSession cli(Cli(server_->Raw(), {"--encrypt", "0", "--script", "-"}), home_.Path());
    ASSERT_EQ(cli.Request("254"), "Poll = OK");
    server_->Stop();
    const CRunResult r = cli.WaitForExit();
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("quorlin-cli: lost the port " + server_->Raw() +
                         ": the connection to the device server was lost"),
              std::string::npos)
        << r.err;
    const CRunResult refused = Run(server_->Rfc2217(), {"--encrypt", "0", "254"}, "");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("no device server answers there (Connection refused)"),
              std::string::npos)
        << refused.err;
}

}  // namespace
}  // namespace quorlin::test
