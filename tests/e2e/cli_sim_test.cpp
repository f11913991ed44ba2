// quorlin-cli against quorlin-sim, both as real processes over a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bus.h"
#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class CliSimTest : public ::testing::TestWithParam<bool> {
  protected:
    bool Encrypt() const { return GetParam(); }

    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {QUORLIN_SIM, "--encrypt", Encrypt() ? "1" : "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(argv, home_.Path())) << "simulator printed no port";
    }

    // A control line to the simulator; waits for its acknowledgement.
    void Control(const std::string& line) {
        EXPECT_FALSE(sim_.Control(line).empty()) << "no acknowledgement for " << line;
    }

    CRunResult Cli(std::vector<std::string> args, const std::string& input = {}) {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", sim_.Port(), "--encrypt",
                                         Encrypt() ? "1" : "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        int in, out, err;
        const pid_t pid = Spawn(argv, in, out, err, home_.Path());
        if (!input.empty()) (void)!write(in, input.data(), input.size());
        close(in);
        return Collect(pid, out, err, 60s);
    }

    CTempHome home_;
    CSimProcess sim_;
};

TEST_P(CliSimTest, SingleCommands) {
    StartSim();
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"254"}, "Poll = OK\n", 0},
        {{"1"}, "Reset = OK\n", 0},
        {{"--plain", "254"}, "", 0},
    };
    for (const auto& c : cases) {
        const CRunResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
    }
    const CRunResult plain = Cli({"--plain", "254"});
    EXPECT_EQ(plain.out.find(" 040  000 "), 0u) << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 2);
}

// --session-log: the log also goes to a session file in the user's state folder, named on
// standard error; standard output stays as it was. Without the option nothing is written there.
TEST_P(CliSimTest, SessionLogKeepsWhatStandardOutputShows) {
    StartSim();
    const std::string folder = home_.Path() + "/.local/state/quorlin/sessions";
    const CRunResult quiet = Cli({"254"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(std::filesystem::exists(folder));

    const CRunResult r = Cli({"--session-log", "--script", "-"}, "254\n1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Poll = OK\nReset = OK\n");
    const std::string said = "quorlin-cli: session log ";
    ASSERT_EQ(r.err.rfind(said + folder + "/quorlin-cli-", 0), 0u) << r.err;
    const std::string path = r.err.substr(said.size(), r.err.find('\n') - said.size());
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // Each line behind its time: "YYYY-MM-DD HH:MM:SS.mmm  ".
        ASSERT_GT(line.size(), 25u) << line;
        EXPECT_EQ(line.substr(23, 2), "  ") << line;
        lines.push_back(line.substr(25));
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("[session] quorlin-cli ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Poll = OK");
    EXPECT_EQ(lines[2], "Reset = OK");
    EXPECT_EQ(lines[3], "[session] ended");
}

// Twenty simple polls on the default simulator, one after another through the engine, take at
// least the time the wire needs: for each, 5 bytes out and 5 back at 10 bits a byte at 9600
// baud, and the device's turnaround. Only a lower bound: a busy machine is slower, never faster.
TEST_P(CliSimTest, TwentyPollsTakeTheirWireTime) {
    StartSim();
    CCliSession cli(
        {QUORLIN_CLI, "--port", sim_.Port(), "--encrypt", Encrypt() ? "1" : "0", "--script", "-"},
        home_.Path());
    constexpr int kPolls = 20;
    std::chrono::steady_clock::duration spent{};
    for (int i = 0; i < kPolls; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(cli.Request("254"), "Poll = OK");
        spent += std::chrono::steady_clock::now() - sent;
    }
    const auto wire = std::chrono::microseconds(10 * 10 * 1'000'000 / 9600) +
                      std::chrono::milliseconds(kSimDefaultTurnaroundMs);
    EXPECT_GE(spent, kPolls * wire);
    EXPECT_GE(spent, 200ms);
    EXPECT_EQ(cli.Finish().status, 0);
}

TEST_P(CliSimTest, FaultsGiveTheirTexts) {
    StartSim();
    Control("reply nak");
    CRunResult r = Cli({"254"});
    EXPECT_EQ(r.out, "Error : Nak message\n");
    EXPECT_EQ(r.status, 1);

    Control("reply silent");
    r = Cli({"--timeout", "300", "254"});
    EXPECT_EQ(r.out, "Error : Slave is not responding\n");
    EXPECT_EQ(r.status, 1);

    Control("reply normal");
    EXPECT_EQ(Cli({"254"}).out, "Poll = OK\n");
}

TEST_P(CliSimTest, WrongCodeIsAChecksumError) {
    if (!Encrypt()) GTEST_SKIP() << "codes matter only with encryption on";
    StartSim({"--code", "111111"});
    const CRunResult r = Cli({"--timeout", "500", "254"});
    EXPECT_EQ(r.out, "Error : CRC 16-bit checksum error\n");
    EXPECT_EQ(r.status, 1);
}

TEST_P(CliSimTest, AddressPollWithThreeDevices) {
    StartSim({"--address", "40", "--address", "2", "--address", "3"});
    const CRunResult r = Cli({"253"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind("MDCES Poll =", 0), 0u) << r.out;
    for (const char* address : {" 002", " 003", " 040"})
        EXPECT_NE(r.out.find(address), std::string::npos) << r.out;
}

// The switch shows the code now in use as a display line, which the next run takes with --code.
TEST_P(CliSimTest, SwitchedCodeKeepsTalking) {
    StartSim();
    CRunResult r = Cli({"--script", "-"}, "137 123456\n254\n254\n");
    EXPECT_EQ(r.out, "[Code] 123456\nSwitch code = OK\nPoll = OK\nPoll = OK\n");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Cli({"--code", "123456", "switch-encryption-code", "581736"});
    EXPECT_EQ(r.out, "[Code] 581736\nSwitch code = OK\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_P(CliSimTest, RefusedInputAndBadPort) {
    StartSim();
    CRunResult r = Cli({"137", "12345"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs NNNNNN: the device's new code, six digits"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());

    r = Cli({"--script", "-"}, "251 256\n254\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Poll = OK\n");

    r = Cli({"--script", home_.Path()});  // a folder is no script, not an empty one
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read script " + home_.Path() + ": it is a folder"),
              std::string::npos)
        << r.err;

    int in, out, err;
    const pid_t pid = Spawn({QUORLIN_CLI, "--port", "/dev/quorlin-no-such-port", "254"}, in, out,
                            err, home_.Path());
    close(in);
    r = Collect(pid, out, err, 30s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open port"), std::string::npos);
}

// Saved settings get the window's checks: each one set aside is named on standard error with
// the value used instead, unless an option stands in for it; one range per setting, the same
// for the profile and the option. A saved port that is refused is never swapped for another.
TEST_P(CliSimTest, SavedSettingsAreCheckedAndWhatIsSetAsideIsNamed) {
    StartSim();
    auto save = [&](const std::string& lines) {
        std::filesystem::create_directories(home_.Path() + "/.config/Brantmoor");
        std::ofstream(home_.Path() + "/.config/Brantmoor/Quorlin.conf") << "[Settings]\n" << lines;
    };
    save("ComPort=../..\nDestination=999\nComBaud=12345\nComTimeout=2147483647\n");
    CRunResult r = Cli({"254"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Poll = OK\n");
    for (const char* told :
         {"quorlin-cli: Setting Destination = \"999\" is out of range (0 to 255); the default 40 "
          "is used.\n",
          "quorlin-cli: Setting ComBaud = \"12345\" is not one of the rates 4800, 9600, 19200; "
          "the default 9600 is used.\n",
          "quorlin-cli: Setting ComTimeout = \"2147483647\" is out of range (1 to 3600000); the "
          "default 1000 is used.\n"}) {
        EXPECT_NE(r.err.find(told), std::string::npos) << told << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("ComPort"), std::string::npos) << "--port stands in for it\n" << r.err;

    r = Cli({"--destination", "40", "--timeout", "500", "--baud", "9600", "254"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "each option stands in for its setting\n" << r.err;

    r = Cli({"--timeout", "3600001", "254"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--timeout needs milliseconds, 1..3600000"), std::string::npos) << r.err;

    // Without --port, the refused port is not replaced by the default one.
    for (const char* port : {"../..", "pts/3"}) {
        save(std::string("ComPort=") + port + "\nEncrypt=" + (Encrypt() ? "1" : "0") + "\n");
        int in, out, err;
        const pid_t pid = Spawn({QUORLIN_CLI, "254"}, in, out, err, home_.Path());
        close(in);
        r = Collect(pid, out, err, 30s);
        EXPECT_EQ(r.status, 2) << port;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(std::string("Setting ComPort = \"") + port + "\" is not a port name"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("give the port with --port"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot open port"), std::string::npos) << "no port was tried\n"
                                                                     << r.err;
    }
}

// The bare name: the synopsis and why, on standard error, and the usage error's status.
TEST(CliUsage, TheBareNameGivesTheSynopsis) {
    CTempHome home;
    int in, out, err;
    const pid_t pid = Spawn({QUORLIN_CLI}, in, out, err, home.Path());
    close(in);
    const CRunResult r = Collect(pid, out, err, 30s);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage: quorlin-cli [options] CODE [ARGUMENT]\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("quorlin-cli: no command given\n"), std::string::npos) << r.err;
}

// modify-inhibit-status without --mask only reads the mask: it shows it as
// request-inhibit-status does, and a read that fails is a failed command, not a silent one.
TEST_P(CliSimTest, ModifyInhibitsWithoutAMaskShowsTheMaskRead) {
    StartSim();
    const CRunResult read = Cli({"230"});
    ASSERT_EQ(read.out.rfind("Inhibits = ", 0), 0u) << read.out;
    const CRunResult r = Cli({"modify-inhibit-status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read.out);
    Control("reply nak");
    const CRunResult failed = Cli({"231"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_EQ(failed.out.find("Inhibits = "), std::string::npos) << failed.out;
    EXPECT_FALSE(failed.out.empty());
}

// Every standard command gives a reading: no failure text and no "???" anywhere.
TEST_P(CliSimTest, TourOfTheStandardCommands) {
    StartSim();  // the tour holds an address poll, its echo handed over byte by byte
    const CRunResult r = Cli({"--script", QUORLIN_EXAMPLES_DIR "/tour.txt"});
    EXPECT_EQ(r.out.find("Error :"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("???"), std::string::npos) << r.out;
    for (const char* reading : {"Category = Bill Validator", "'Innovative Technology Ltd'",
                                "Self test = Passed", "Bill ID = EU0005A", "Inhibits = ",
                                "Switch code = OK", "MDCES Poll = 040", "Free Command = OK"})
        EXPECT_NE(r.out.find(reading), std::string::npos) << reading;
    EXPECT_EQ(r.status, 1) << "route bill with an empty escrow is a failed command";
}

INSTANTIATE_TEST_SUITE_P(Encryption, CliSimTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace quorlin::test
