// First contact, as processes: quorlin-cli --find on simulators set up the way a new bench
// goes wrong names the fix, and --echo off then talks to an interface without echo.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "pty_simulator.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

// The last line of the output: the advice.
std::string LastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

class FirstContactTest : public ::testing::Test {
  protected:
    CRunResult Cli(const std::string& port, std::vector<std::string> args,
                   const std::string& input = {}) {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", port};
        argv.insert(argv.end(), args.begin(), args.end());
        int in, out, err;
        const pid_t pid = Spawn(argv, in, out, err, home_.Path());
        if (!input.empty()) (void)!write(in, input.data(), input.size());
        close(in);
        return Collect(pid, out, err, 120s);
    }

    // --find: its waits come from the protocol's timing, whatever the reply time-out.
    CRunResult Find(const std::string& port, std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--find"});
        return Cli(port, args);
    }

    CTempHome home_;
};

struct SFindCase {
    const char* name;
    std::vector<std::string> sim;  // quorlin-sim's options
    std::string row;               // part of the table's row
    std::string advice;
    int status = 0;  // 1: nothing the tool can talk to answered
};

// The case by its name in test listings.
void PrintTo(const SFindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindOnSimulator : public FirstContactTest, public ::testing::WithParamInterface<SFindCase> {};

// Each cause of silence on a simulator started that way: the device is listed with how it
// answered, and the advice names the one change.
TEST_P(FindOnSimulator, NamesTheFix) {
    const SFindCase& c = GetParam();
    CSimProcess sim;
    std::vector<std::string> argv{QUORLIN_SIM};
    argv.insert(argv.end(), c.sim.begin(), c.sim.end());
    ASSERT_TRUE(sim.Start(argv, home_.Path()));
    const CRunResult r = Find(sim.Port());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind("Port ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.row), std::string::npos) << r.out;
    EXPECT_EQ(LastLine(r.out), "Advice: " + c.advice) << r.out;
    EXPECT_NE(r.err.find("simple poll to 40, CRC-16, encryption on"), std::string::npos)
        << "a progress line for each try";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FindOnSimulator,
    ::testing::Values(
        SFindCase{"AsConfigured",
                  {},
                  "  on    40       CRC-16    on          ACK    ITL",
                  "nothing to change: the device at address 40 answers with the current "
                  "settings"},
        SFindCase{"AnotherAddress",
                  {"--address", "2"},
                  "  on    2        CRC-16    on          ACK",
                  "--destination 2"},
        SFindCase{"AnotherCode",
                  {"--code", "123456"},
                  "  on    40       -         -           "
                  "unreadable",
                  "the device did not answer under the current code: give its code with --code "
                  "NNNNNN",
                  1},
        SFindCase{"NoEncryption",
                  {"--encrypt", "0"},
                  "  on    40       CRC-16    off         ACK",
                  "--encrypt 0"},
        SFindCase{"NoEcho",
                  {"--no-echo"},
                  "  off   40       CRC-16    on          ACK",
                  "--echo off"}),
    [](const auto& test) { return std::string(test.param.name); });

// The 8-bit checksum, on a simulated bus of the test's own.
TEST_F(FirstContactTest, FindsTheEightBitChecksum) {
    SSimConfig config;
    config.encrypt = false;
    config.checksum = EChecksum::Sum8;
    config.fast = true;
    CPtySimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    const CRunResult r = Find(sim.PortPath());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  40       8-bit     off         ACK    ITL"), std::string::npos)
        << r.out;
    EXPECT_EQ(LastLine(r.out), "Advice: the device at address 40 (" + sim.PortPath() +
                                   " at 9600 baud, encryption off) uses the 8-bit checksum, "
                                   "which this tool does not speak");
}

// A port with nothing behind it, and one that cannot be opened.
TEST_F(FirstContactTest, NothingOnThePort) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    CRunResult r = Find(name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Nothing answered.\nAdvice: nothing answered, not even an echo: check the port, the "
              "interface and the device's power, and search the other line speeds\n");
    close(master);
    close(slave);

    r = Find("/dev/quorlin-no-such-port");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("/dev/quorlin-no-such-port at 9600 baud: no such port"), std::string::npos)
        << r.out;
    EXPECT_NE(LastLine(r.out).find("cannot be opened"), std::string::npos) << r.out;
}

// Ctrl-C ends the search at once, with what it has found so far.
TEST_F(FirstContactTest, InterruptEndsTheSearch) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    int in, out, err;
    const pid_t pid = Spawn({QUORLIN_CLI, "--port", name, "--find"}, in, out, err, home_.Path());
    close(in);
    EXPECT_NE(ReadLine(err, 30s).find("simple poll to 40"), std::string::npos);
    kill(pid, SIGINT);
    const auto asked = std::chrono::steady_clock::now();
    const CRunResult r = Collect(pid, out, err, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "well before the search's end";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The search was cancelled.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Advice: the search was cancelled"), std::string::npos) << r.out;
    close(master);
    close(slave);
}

// --echo off against an interface without echo: the whole tour reads as it does with an
// echoing bus, in both encryption settings. A setting that does not match the interface
// shows at the first request.
TEST_F(FirstContactTest, EchoOffTalksToAnInterfaceWithoutEcho) {
    for (const char* encrypt : {"0", "1"}) {
        SCOPED_TRACE(std::string("encryption ") + encrypt);
        CSimProcess sim;
        ASSERT_TRUE(sim.Start({QUORLIN_SIM, "--no-echo", "--encrypt", encrypt}, home_.Path()));
        CRunResult r = Cli(sim.Port(), {"--echo", "off", "--encrypt", encrypt, "--script",
                                        QUORLIN_EXAMPLES_DIR "/tour.txt"});
        EXPECT_EQ(r.out.find("Error :"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("???"), std::string::npos) << r.out;
        for (const char* reading :
             {"Category = Bill Validator", "'Innovative Technology Ltd'", "Self test = Passed",
              "Switch code = OK", "MDCES Poll = 040", "Free Command = OK"})
            EXPECT_NE(r.out.find(reading), std::string::npos) << reading;
        sim.Stop();

        CSimProcess fresh;
        ASSERT_TRUE(fresh.Start({QUORLIN_SIM, "--no-echo", "--encrypt", encrypt}, home_.Path()));
        r = Cli(fresh.Port(), {"--encrypt", encrypt, "--timeout", "300", "254"});
        EXPECT_EQ(r.out, "Error : Some TX bytes did not loop back\n");
        EXPECT_EQ(r.status, 1);
    }
    CSimProcess echoing;
    ASSERT_TRUE(echoing.Start({QUORLIN_SIM}, home_.Path()));
    const CRunResult r = Cli(echoing.Port(), {"--echo", "off", "254"});
    EXPECT_EQ(r.out,
              "Error : Return header invalid\n<<< In doubt: a second reply came, so the reply "
              "taken may belong to an earlier request >>>\n")
        << "the echo is taken for the reply, and the reply behind it is heard";
}

}  // namespace
}  // namespace quorlin::test
