// Faults on the line, end to end: quorlin-cli on a pseudo-terminal against a device that
// misbehaves. Each fault must give its failure text, and the very next request must work again
// in the same run (the framing has recovered); a line that hangs up must end the run with a
// failure status instead of hanging or spinning.
//
// The simulator's own fault injection covers a dead bus, a damaged checksum, a silent or deaf
// device, a lost reply and a damaged echo, on the timed line of a real bus. Faults it cannot
// make (noise between frames, a reply cut short or with a byte too many) come from a small
// device in this test that puts the simulated bus behind a pseudo-terminal of its own and spoils
// what goes back to the host, echo and reply in one write.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"
#include "link/cipher.h"
#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

enum class ELineFault {
    None,
    NoiseAfterReply,  // the start of a long frame that never comes
    JunkAfterReply,   // a complete frame of junk, then the same noise
    ReplyCutShort,
    ReplyByteTooMany,
    EchoDamaged,
    ForgedText,  // the reply's data replaced by text with a line end and a forged credit
};

// The simulated bus behind a pseudo-terminal, with a fault applied to what goes back. Echo and
// reply leave in one write, as they would follow each other on the wire.
class CFaultyLine {
  public:
    explicit CFaultyLine(bool encrypt)
        : bus_(SSimConfig{{kSimDefaultAddress}, encrypt}), encrypt_(encrypt) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        path_ = name;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CFaultyLine() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            thread_.join();
        }
        for (int fd : {master_, slave_, stop_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    const std::string& Path() const { return path_; }
    void SetFault(ELineFault fault) { fault_.store(fault); }

    // Bytes that belong to no frame: the start of a long frame, which would swallow the next
    // echo if the framing were not reset when the next request goes out.
    static Bytes Noise() { return {0x55, 200, 0x01}; }
    static Bytes JunkFrame() { return {1, 0, 2, 3, 4}; }
    static constexpr const char* kForgedText = "\r\nCredit = EU 500.00 (A)\x1b[2J";

  private:
    void Serve() {
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            std::uint8_t buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            const std::vector<SBusOutput> outputs =
                bus_.Write(std::span(buffer, static_cast<std::size_t>(n)));
            if (outputs.empty()) continue;
            Bytes echo = outputs.front().bytes;
            Bytes reply;
            for (std::size_t k = 1; k < outputs.size(); ++k)
                reply.insert(reply.end(), outputs[k].bytes.begin(), outputs[k].bytes.end());
            Spoil(echo, reply);
            echo.insert(echo.end(), reply.begin(), reply.end());
            (void)!::write(master_, echo.data(), echo.size());
        }
    }

    void Spoil(Bytes& echo, Bytes& reply) const {
        switch (fault_.load()) {
            case ELineFault::None:
                break;
            case ELineFault::NoiseAfterReply:
            case ELineFault::JunkAfterReply: {
                if (fault_.load() == ELineFault::JunkAfterReply) {
                    const Bytes junk = JunkFrame();
                    reply.insert(reply.end(), junk.begin(), junk.end());
                }
                const Bytes noise = Noise();
                reply.insert(reply.end(), noise.begin(), noise.end());
                break;
            }
            case ELineFault::ReplyCutShort:
                if (!reply.empty()) reply.pop_back();
                break;
            case ELineFault::ReplyByteTooMany:
                if (reply.size() > 3) reply.insert(reply.begin() + 3, 0xA5);
                break;
            case ELineFault::EchoDamaged:
                if (echo.size() > 3) echo[3] ^= 0x10;
                break;
            case ELineFault::ForgedText: {
                const std::string text = kForgedText;
                reply = BuildMessage(1, 0, Bytes(text.begin(), text.end()));
                if (encrypt_) Encipher(SplitCode(kStartCode), std::span(reply).subspan(2));
                break;
            }
        }
    }

    CSimBus bus_;
    bool encrypt_;
    int master_ = -1;
    int slave_ = -1;  // held, so that the master never sees a hang-up between two runs
    int stop_ = -1;
    std::string path_;
    std::atomic<ELineFault> fault_{ELineFault::None};
    std::thread thread_;
};

class LineFaultsTest : public ::testing::TestWithParam<bool> {
  protected:
    bool Encrypt() const { return GetParam(); }

    void StartSim() {
        ASSERT_TRUE(sim_.Start({QUORLIN_SIM, "--encrypt", Encrypt() ? "1" : "0"}, home_))
            << "simulator printed no port";
        simPort_ = sim_.Port();
    }
    void Control(const std::string& line) {
        ASSERT_EQ(sim_.Control(line).rfind("ok ", 0), 0u) << line;
    }
    void KillSim() { sim_.Kill(); }

    std::vector<std::string> CliArgs(const std::string& port, std::vector<std::string> extra) {
        std::vector<std::string> argv = {QUORLIN_CLI,           "--port",    port, "--encrypt",
                                         Encrypt() ? "1" : "0", "--timeout", "300"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    CTempHome tempHome_;
    const std::string home_ = tempHome_.Path();
    CSimProcess sim_;
    std::string simPort_;
};

constexpr const char* kPollOk = "Poll = OK";

// Faults the simulator injects, each followed by a request that must work: one run, one
// failure text per fault.
TEST_P(LineFaultsTest, SimulatorFaultsThenRecovery) {
    StartSim();
    CCliSession cli(CliArgs(simPort_, {"--script", "-"}), home_);
    const struct {
        const char* control;
        const char* line;
    } table[] = {
        {"reply normal", kPollOk},
        {"reply noecho", "Error : All comms is dead"},
        {"reply normal", kPollOk},
        {"reply corrupt", "Error : CRC 16-bit checksum error"},
        {"reply normal", kPollOk},
        {"reply silent", "Error : Slave is not responding"},
        {"reply silent", "Error : Slave is not responding"},
        {"reply normal", kPollOk},
        {"reply normal", kPollOk},
        {"lose", "Error : Slave is not responding"},
        {"", kPollOk},
        {"damage", "Error : Some TX bytes did not loop back"},
        {"", kPollOk},
        {"ignore 60000", "Error : Slave is not responding"},
        {"reply normal", kPollOk},
    };
    for (const auto& row : table) {
        if (*row.control != '\0') Control(row.control);  // none: the fault before acted once only
        EXPECT_EQ(cli.Request("254"), row.line) << row.control;
    }
    // A command with data after the faults: the whole reply is read and decoded.
    EXPECT_EQ(cli.Request("245"), "Category = Bill Validator");
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Faults the test's own device makes, each followed by a request that must work. Bytes behind
// a reply (noise, junk, a byte too many) may be the start of a reply to an earlier request: the
// reading they follow is in doubt, said on a line of its own before the next reading, and the
// next request still works.
TEST_P(LineFaultsTest, DamagedBytesThenRecovery) {
    CFaultyLine line(Encrypt());
    ASSERT_FALSE(line.Path().empty());
    CCliSession cli(CliArgs(line.Path(), {"--script", "-"}), home_);
    const struct {
        ELineFault fault;
        const char* request;
        std::vector<std::string> lines;
        bool doubt;
    } table[] = {
        {ELineFault::None, "254", {kPollOk}, false},
        {ELineFault::NoiseAfterReply, "254", {kPollOk}, true},
        {ELineFault::NoiseAfterReply, "254", {kPollOk}, true},
        {ELineFault::None, "254", {kPollOk}, false},
        // A reply one byte short never completes a frame: at the time-out it is told as cut
        // short, not as silence.
        {ELineFault::ReplyCutShort, "254", {"Error : Some Rx bytes seem to be missing"}, false},
        {ELineFault::None, "254", {kPollOk}, false},
        // A byte too many: the frame cut by the length byte fails its checksum, the byte left
        // over is dropped.
        {ELineFault::ReplyByteTooMany, "254", {"Error : CRC 16-bit checksum error"}, true},
        {ELineFault::None, "254", {kPollOk}, false},
        {ELineFault::EchoDamaged, "254", {"Error : Some TX bytes did not loop back"}, false},
        {ELineFault::None, "254", {kPollOk}, false},
        {ELineFault::NoiseAfterReply, "246", {"Manufacturer = ITL", "'Innovative Technology Ltd'"},
         true},
        {ELineFault::None, "254", {kPollOk}, false},
        // A complete frame of junk between two transactions: a pause lets it be handled before
        // the next request goes out.
        {ELineFault::JunkAfterReply, "254", {kPollOk}, true},
        {ELineFault::None, "wait 200", {}, false},
        {ELineFault::None, "254", {kPollOk}, false},
    };
    std::vector<bool> doubts;
    for (const auto& row : table) {
        line.SetFault(row.fault);
        cli.Send(row.request);
        bool first = true;
        for (const std::string& expected : row.lines) {
            std::string got = cli.NextLine();
            // A doubt about the reading before is told before anything of this request.
            while (first && got.starts_with("<<< In doubt: ")) {
                doubts.back() = true;
                got = cli.NextLine();
            }
            first = false;
            EXPECT_EQ(got, expected) << static_cast<int>(row.fault) << " " << row.request;
        }
        if (!row.lines.empty()) doubts.push_back(false);
    }
    const CRunResult r = cli.Finish();
    if (r.out.starts_with("<<< In doubt: ")) doubts.back() = true;
    std::vector<bool> expected;
    for (const auto& row : table)
        if (!row.lines.empty()) expected.push_back(row.doubt);
    EXPECT_EQ(doubts, expected);
    EXPECT_EQ(r.status, 1) << r.err;
}

// A device whose manufacturer text holds a line end and a forged credit: standard output and
// the session record each get one line for the reading, the forged credit inside it, escaped;
// no escape byte reaches the terminal.
TEST_P(LineFaultsTest, ForgedDeviceTextStaysOnItsLine) {
    CFaultyLine line(Encrypt());
    ASSERT_FALSE(line.Path().empty());
    line.SetFault(ELineFault::ForgedText);
    CCliSession cli(CliArgs(line.Path(), {"--session-log", "--script", "-"}), home_);
    const std::string shown = "\\x0d\\x0aCredit = EU 500.00 (A)\\x1b[2J";
    EXPECT_EQ(cli.Request("246"), "Manufacturer = " + shown);
    EXPECT_EQ(cli.NextLine(), "'Company not registered with BACTA'");
    EXPECT_EQ(cli.Request("244"), "Product code = " + shown);
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.out.find("\nCredit"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    const std::string sessions = home_ + "/.local/state/quorlin/sessions";
    ASSERT_FALSE(std::filesystem::is_empty(sessions));
    for (const auto& entry : std::filesystem::directory_iterator(sessions)) {
        std::ifstream in(entry.path());
        for (std::string logged; std::getline(in, logged);) {
            if (logged.find("Credit") != std::string::npos) {
                EXPECT_NE(logged.find("= \\x0d\\x0aCredit = EU"), std::string::npos) << logged;
            }
            EXPECT_EQ(logged.find('\x1b'), std::string::npos) << logged;
        }
    }
}

// Faults in the middle of a bill-acceptance run (verbose, bill types as numbers): every failed
// poll says so, the run goes on, and the bills that went in meanwhile are credited once each,
// in order, by the first good poll after the fault. Random key change stays off here, so that
// each fault meets a poll; scripts/realistic-run.sh meets them with key changes.
TEST_P(LineFaultsTest, BillAcceptanceRunGoesOnThroughFaults) {
    StartSim();
    const std::string script = home_ + "/run.txt";
    std::ofstream(script) << "256 2\nwait 600000\n";
    CCliSession cli(CliArgs(simPort_, {"--script", script}), home_);
    std::vector<std::string> lines;
    const auto readUntil = [&](const std::string& wanted, std::chrono::seconds limit = 30s) {
        for (std::string line = cli.NextLine(limit); !line.empty(); line = cli.NextLine(limit)) {
            lines.push_back(line);
            if (line == wanted) return true;
        }
        return false;
    };
    ASSERT_TRUE(readUntil("Enter Bills..."));
    // The first poll only learns the event counter; a status event shows when events count.
    bool synchronised = false;
    for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
        Control("event 10");
        synchronised = readUntil("Stacker OK", 2s);
    }
    ASSERT_TRUE(synchronised);

    const struct {
        const char* mode;
        const char* failedPoll;
    } table[] = {
        {"noecho", "<<< poll comms fail >>>"},  {"silent", "<<< poll comms fail >>>"},
        {"corrupt", "<<< poll comms fail >>>"}, {"nak", "<<< poll comms fail >>>"},
        {"busy", "<<< Acceptor busy >>>"},
    };
    std::vector<std::string> expected;
    for (const auto& row : table) {
        Control(std::string("reply ") + row.mode);
        ASSERT_TRUE(readUntil(row.failedPoll)) << row.mode;
        for (int k = 0; k < 2; ++k) {
            const std::string type = std::to_string(expected.size() % 14 + 1);
            Control("credit " + type);
            expected.push_back("Credit = " + type);
        }
        ASSERT_TRUE(readUntil(row.failedPoll)) << row.mode;
        Control("reply normal");
        ASSERT_TRUE(readUntil(expected.back())) << row.mode;
    }
    ::kill(cli.Pid(), SIGINT);
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("Finished"), std::string::npos) << r.out;

    std::vector<std::string> credited;
    for (const auto& line : lines) {
        if (line.rfind("Credit = ", 0) == 0) credited.push_back(line);
    }
    EXPECT_EQ(credited, expected);
}

// The simulator dies while a script runs, between single commands or in the middle of a
// bill-acceptance run: the run ends by itself at its next step (no hang: the run alone would go
// on for minutes) with a failure status and says that the port is lost. A new simulator is then
// reached by a new run.
TEST_P(LineFaultsTest, HangUpMidScriptEndsWithFailure) {
    const struct {
        const char* script;
        const char* lastLineBeforeHangUp;
    } table[] = {
        {"254\nwait 2000\n254\nwait 2000\n254\n", kPollOk},
        {"256 0\nwait 600000\n259\n", "Enter Bills..."},
    };
    for (const auto& row : table) {
        StartSim();
        const std::string script = home_ + "/script.txt";
        std::ofstream(script) << row.script;
        CCliSession cli(CliArgs(simPort_, {"--script", script}), home_);
        std::string line;
        do {
            line = cli.NextLine();
        } while (!line.empty() && line != row.lastLineBeforeHangUp);
        ASSERT_EQ(line, row.lastLineBeforeHangUp);
        KillSim();
        const CRunResult r = cli.Finish();

        EXPECT_EQ(r.status, 2) << "killed for hanging, or no failure reported\n" << r.out << r.err;
        EXPECT_NE(r.err.find("lost the port"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(kPollOk), std::string::npos) << "an answer after the hang-up";
    }

    StartSim();
    CCliSession again(CliArgs(simPort_, {"254"}), home_);
    const CRunResult r2 = again.Finish();
    EXPECT_EQ(r2.out, "Poll = OK\n");
    EXPECT_EQ(r2.status, 0) << r2.err;
}

INSTANTIATE_TEST_SUITE_P(Encryption, LineFaultsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace quorlin::test
