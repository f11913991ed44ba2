// quorlin-cli --monitor as a process: on a pseudo-terminal of the test's own, and on the tap of
// quorlin-sim while another quorlin-cli drives the bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <fstream>
#include <string>
#include <vector>

#include "link/cipher.h"
#include "link/message.h"
#include "link/sum8.h"
#include "monitor/capture.h"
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

// A bill-acceptance run on the timed simulator, heard on its tap: every credit the host logged
// is among the monitor's readings, in the same words and the same order.
TEST(Monitor, EveryCreditTheHostLoggedIsInTheReadings) {
    CTempHome home;
    CSimProcess sim;
    ASSERT_TRUE(sim.Start({QUORLIN_SIM, "--tap"}, home.Path()));
    const std::string tap = sim.NextLine();
    ASSERT_FALSE(tap.empty());
    CMonitorProcess monitor;
    ASSERT_TRUE(monitor.Start({"--port", tap, "--encrypt", "1"}, home.Path()));

    CCliSession host(
        {QUORLIN_CLI, "--port", sim.Port(), "--encrypt", "1", "--timeout", "300", "--script", "-"},
        home.Path());
    host.Send("256 1");  // the run, naming the bills
    std::vector<std::string> logged;
    auto readUntil = [&](const std::string& prefix) {
        for (std::string line = host.NextLine(); !line.empty(); line = host.NextLine()) {
            if (line.rfind("Credit = ", 0) == 0) logged.push_back(line);
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(readUntil("Enter Bills..."));
    // The run's first good poll only learns the counter: a status event shows once it has.
    bool synchronised = false;
    for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
        ASSERT_EQ(sim.Control("event 10").rfind("ok", 0), 0u);
        for (std::string line = host.NextLine(2s); !line.empty() && !synchronised;
             line = host.NextLine(2s))
            synchronised = line == "Stacker OK";
    }
    ASSERT_TRUE(synchronised);
    for (const char* type : {"1", "3", "2", "1", "4"}) {
        ASSERT_EQ(sim.Control(std::string("credit ") + type).rfind("ok", 0), 0u);
        ASSERT_TRUE(readUntil("Credit = "));
    }
    host.Send("259");
    const CRunResult run = host.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(logged.size(), 5u);

    ASSERT_TRUE(monitor.WaitFor(logged.back()));
    const CRunResult heard = monitor.Interrupt();
    std::size_t at = 0;
    for (const std::string& credit : logged) {
        at = heard.out.find("; " + credit, at);
        ASSERT_NE(at, std::string::npos) << credit << "\n" << heard.out;
        ++at;
    }
}

// Wireshark reads the monitor's pcap captures with the dissector built with Quorlin: headers
// by name, the direction, the checksum in either framing, address answers and skipped bytes,
// enciphered frames as such (and deciphered with the code as a preference).
class WiresharkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(QUORLIN_TSHARK).empty()) GTEST_SKIP() << "tshark is not installed";
    }
    // tshark's full dissection of `pcap`, with extra options.
    std::string Dissect(const std::string& pcap, std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {
            QUORLIN_TSHARK, "-X", std::string("lua_script:") + QUORLIN_DISSECTOR, "-r", pcap, "-V"};
        argv.insert(argv.end(), options.begin(), options.end());
        int in, out, err;
        const pid_t pid = Spawn(argv, in, out, err, home_.Path());
        close(in);
        const CRunResult r = Collect(pid, out, err, 120s);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // A capture of the simulator answering the host's `commands`, the monitor with `options`.
    std::string Capture(const std::vector<std::string>& monitorOptions,
                        const std::vector<std::string>& hostOptions,
                        const std::vector<std::string>& commands) {
        CSimProcess sim;
        EXPECT_TRUE(sim.Start({QUORLIN_SIM, "--tap", "--encrypt", "1"}, home_.Path()));
        const std::string tap = sim.NextLine();
        const std::string pcap = home_.Path() + "/bus" + std::to_string(++captures_) + ".pcap";
        std::vector<std::string> args = {"--port", tap, "--capture-pcap", pcap};
        args.insert(args.end(), monitorOptions.begin(), monitorOptions.end());
        CMonitorProcess monitor;
        EXPECT_TRUE(monitor.Start(args, home_.Path()));
        for (const std::string& code : commands) {
            std::vector<std::string> argv = {QUORLIN_CLI, "--port", sim.Port()};
            argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
            argv.push_back(code);
            int in, out, err;
            const pid_t pid = Spawn(argv, in, out, err, home_.Path());
            close(in);
            Collect(pid, out, err, 60s);
        }
        EXPECT_TRUE(monitor.WaitFor("Simple poll"));
        EXPECT_EQ(monitor.Interrupt().status, 0);
        return pcap;
    }

    CTempHome home_;
    int captures_ = 0;
};

TEST_F(WiresharkTest, NamesTheHeadersOfACaptureFromTheSimulator) {
    const std::string pcap = Capture({"--encrypt", "1"}, {"--encrypt", "1"}, {"246", "245", "254"});
    const std::string text = Dissect(pcap);
    for (const char* expected :
         {"ccTalk, Request (host to device)", "ccTalk, Reply (device to host)",
          "Header name: Request manufacturer id", "Header name: Request equipment category id",
          "Header name: Simple poll", "Header name: Acknowledgement", "Destination: 40",
          "Data length: 3", "Checksum: 16-bit CRC 0x", "[good]",
          "Deciphered by the monitor: True"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("User encapsulation not handled"), std::string::npos) << text;
}

// A frame the monitor could not read under its code is kept as it travelled: shown as
// enciphered, and read once the code is given as the preference.
TEST_F(WiresharkTest, EncipheredFramesAreShownAsSuchAndReadWithTheCode) {
    const std::string pcap = home_.Path() + "/enciphered.pcap";
    {
        std::ofstream file(pcap, std::ios::binary);
        CPcapWriter writer(file, std::chrono::system_clock::now());
        for (Bytes frame : {BuildMessage(40, 246), BuildMessage(40, 254)}) {
            Encipher(SplitCode(581736), std::span(frame).subspan(2));
            writer.Write(MonitorTime{1000}, kPcapRequest | kPcapEnciphered, frame);
        }
    }
    const std::string unread = Dissect(pcap);
    EXPECT_NE(unread.find("[enciphered]"), std::string::npos) << unread;
    EXPECT_EQ(unread.find("Header name: Request manufacturer id"), std::string::npos) << unread;
    const std::string read = Dissect(pcap, {"-o", "quorlin_cctalk.code:581736"});
    for (const char* expected : {"Header name: Request manufacturer id", "Header name: Simple poll",
                                 "Deciphered with code: 581736", "[good]"}) {
        EXPECT_NE(read.find(expected), std::string::npos) << expected << "\n" << read;
    }
}

// Records the simulator's bus does not give: the 8-bit checksum, a busy reply, an address
// poll's answer, skipped bytes, a damaged frame.
TEST_F(WiresharkTest, ReadsEitherChecksumAndEveryKindOfRecord) {
    const std::string pcap = home_.Path() + "/kinds.pcap";
    {
        std::ofstream file(pcap, std::ios::binary);
        CPcapWriter writer(file, std::chrono::system_clock::now());
        Bytes damaged = BuildMessage(40, 246);
        damaged.back() ^= 1;
        writer.Write(MonitorTime{1000}, kPcapRequest, BuildSum8Message(2, 1, 245));
        writer.Write(MonitorTime{2000}, kPcapReply, BuildSum8Message(1, 2, 0, Bytes{'C', 'o'}));
        writer.Write(MonitorTime{3000}, kPcapReply, BuildMessage(1, 6));
        writer.Write(MonitorTime{4000}, kPcapRequest, BuildMessage(0, 253));
        writer.Write(MonitorTime{5000}, kPcapAddressAnswer, Bytes{40});
        writer.Write(MonitorTime{6000}, kPcapSkipped, Bytes{0xAA, 0xBB, 0xCC});
        writer.Write(MonitorTime{7000}, kPcapRequest, damaged);
    }
    const std::string text = Dissect(pcap);
    for (const char* expected :
         {"Header name: Request equipment category id", "Source: 1", "Source: 2",
          "Checksum: 8-bit sum 0x", "Header name: Busy", "Header name: Address poll",
          "ccTalk, Address poll answer (device to host)", "Address: 40",
          "ccTalk, Skipped bytes (no frame)", "Skipped bytes: aabbcc",
          "Checksum: bad: neither the 16-bit CRC nor the 8-bit sum holds"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

}  // namespace
}  // namespace quorlin::test
