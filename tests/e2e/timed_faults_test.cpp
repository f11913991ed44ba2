// Faults of a real bus on the simulator's timed line, end to end: quorlin-cli against
// quorlin-sim, each fault made by the simulator's own control lines. Each case holds a fault
// that once logged a wrong reading as a success, lost a reading without a word, or left the
// tool and the device on different encryption codes.
//
// Runs that must see several events in one poll hold the device deaf ("reply silent") while
// the events go in, so that no poll can fall between them; nothing here is paced by sleeping.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class TimedFaultsTest : public ::testing::Test {
  protected:
    void StartSim(CSimProcess& sim) {
        ASSERT_TRUE(sim.Start({QUORLIN_SIM}, home_.Path())) << "simulator printed no port";
    }
    void Control(CSimProcess& sim, const std::string& line) {
        ASSERT_EQ(sim.Control(line).rfind("ok ", 0), 0u) << line;
    }
    std::vector<std::string> Cli(const CSimProcess& sim, std::vector<std::string> extra) const {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", sim.Port(), "--timeout", "300"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // A bill-acceptance run with `flags`, fed from standard input: "259" ends it.
    std::unique_ptr<CCliSession> StartRun(const CSimProcess& sim, const std::string& flags) {
        auto cli = std::make_unique<CCliSession>(Cli(sim, {"--script", "-"}), home_.Path());
        cli->Send("256 " + flags);
        return cli;
    }
    // Abort, as the page's button would; the session then ends with the run.
    CRunResult EndRun(CCliSession& cli) {
        cli.Send("259");
        return cli.Finish();
    }
    // Reads the run's lines until `wanted`; false when the run says nothing for `limit`.
    bool ReadUntil(CCliSession& cli, const std::string& wanted, std::chrono::seconds limit = 30s) {
        for (std::string line = cli.NextLine(limit); !line.empty(); line = cli.NextLine(limit)) {
            lines_.push_back(line);
            if (line == wanted) return true;
        }
        return false;
    }
    // The run has learnt the event counter: a status event shows once events are reported.
    void Synchronise(CSimProcess& sim, CCliSession& cli) {
        ASSERT_TRUE(ReadUntil(cli, "Enter Bills..."));
        bool synchronised = false;
        for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
            Control(sim, "event 10");
            synchronised = ReadUntil(cli, "Stacker OK", 2s);
        }
        ASSERT_TRUE(synchronised);
        lines_.clear();
    }
    // Lines read since `first` (inclusive) up to the end.
    std::vector<std::string> LinesFrom(const std::string& first) const {
        std::vector<std::string> out;
        bool on = false;
        for (const auto& line : lines_) {
            on = on || line == first;
            if (on) out.push_back(line);
        }
        return out;
    }

    CTempHome home_;
    std::vector<std::string> lines_;
};

// A reply that comes 50 ms after its request has timed out is dropped: the next request is not
// answered with it, every reading after the time-out is the right one.
TEST_F(TimedFaultsTest, LateReplyIsNotTakenForTheNextRequest) {
    CSimProcess sim;
    StartSim(sim);
    CCliSession cli(Cli(sim, {"--script", "-"}), home_.Path());
    Control(sim, "late 350");  // the reply leaves some 50 ms after the 300 ms time-out
    EXPECT_EQ(cli.Request("254"), "Error : Slave is not responding");
    EXPECT_EQ(cli.Request("246"), "Manufacturer = ITL");
    EXPECT_EQ(cli.NextLine(), "'Innovative Technology Ltd'");
    EXPECT_EQ(cli.Request("245"), "Category = Bill Validator");
    EXPECT_EQ(cli.Request("254"), "Poll = OK");
    EXPECT_EQ(cli.Finish().status, 1) << "the time-out is a failed command";

    // The plain log shows the late bytes and that they were dropped.
    Control(sim, "late 350");
    CCliSession plain(Cli(sim, {"--plain", "--script", "-"}), home_.Path());
    plain.Send("254");
    plain.Send("254");
    const CRunResult r = plain.Finish();
    EXPECT_NE(r.out.find("<<< 5 late bytes dropped >>>"), std::string::npos) << r.out;
}

// Every reading of another request's reply is followed by a doubt line before the next
// reading; returns how many such readings there were.
int WrongReadingsAllInDoubt(const std::string& out) {
    static const std::vector<std::pair<std::string, std::string>> kRight = {
        {"Manufacturer = ", "ITL"}, {"Category = ", "Bill Validator"}, {"Poll = ", "OK"}};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    int wrong = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        for (const auto& [head, value] : kRight) {
            if (!lines[k].starts_with(head) || lines[k] == head + value) continue;
            if (lines[k] == "Poll = ???") continue;  // shown as a failure
            ++wrong;
            std::size_t m = k + 1;
            while (m < lines.size() && lines[m].starts_with("'")) ++m;
            EXPECT_TRUE(m < lines.size() && lines[m].starts_with("<<< In doubt: "))
                << "a wrong reading shown as good: " << lines[k] << "\n" << out;
        }
    }
    return wrong;
}

// The delays past the 300 ms reply time-out at which the late reply leaves the device.
constexpr int kLateDelays[] = {300, 600, 1300, 3000};

// A reply that comes long after its request timed out, inside one script: whatever the delay,
// no reading of another request is shown without a doubt line behind it, and the run fails.
TEST_F(TimedFaultsTest, LateReplyAtAnyDelayInOneScript) {
    for (const int delay : kLateDelays) {
        SCOPED_TRACE(delay);
        CSimProcess sim;
        StartSim(sim);
        Control(sim, "late " + std::to_string(300 + delay));
        CCliSession cli(Cli(sim, {"--script", "-"}), home_.Path());
        for (int k = 0; k < 5; ++k) {
            for (const char* line : {"246", "245", "254"}) cli.Send(line);
        }
        const CRunResult r = cli.Finish();
        const int wrong = WrongReadingsAllInDoubt(r.out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(" transactions, "), std::string::npos) << r.err;
        if (wrong > 0) {
            EXPECT_EQ(r.err.find(", 0 readings in doubt"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(r.out.ends_with("Poll = OK\n")) << "back in step by the end:\n" << r.out;
    }
}

// The same across two separate runs: the second opens the port knowing nothing of the first
// one's request, and either reads its own reply or says that what it took may be another's,
// and fails.
TEST_F(TimedFaultsTest, LateReplyAtAnyDelayAcrossTwoRuns) {
    for (const int delay : kLateDelays) {
        SCOPED_TRACE(delay);
        CSimProcess sim;
        StartSim(sim);
        Control(sim, "late " + std::to_string(300 + delay));
        const CRunResult first = CCliSession(Cli(sim, {"246"}), home_.Path()).Finish();
        EXPECT_EQ(first.out, "Error : Slave is not responding\n");
        EXPECT_EQ(first.status, 1);
        const CRunResult second = CCliSession(Cli(sim, {"245"}), home_.Path()).Finish();
        WrongReadingsAllInDoubt(second.out);
        if (second.out != "Category = Bill Validator\n") {
            EXPECT_EQ(second.status, 1) << second.out;
        }
        if (second.out.find("<<< In doubt: ") != std::string::npos) {
            EXPECT_EQ(second.err.find(", 0 readings in doubt"), std::string::npos) << second.err;
        }
    }
}

// A run never ends on a fault, but a run whose polls the device refused, answered damaged or
// left unanswered is no success: the exit status fails and standard error counts the
// transactions by kind.
TEST_F(TimedFaultsTest, ARunWithFailedPollsFailsAndCountsThem) {
    const struct {
        const char* reply;
        const char* kind;
    } cases[] = {
        {"nak", "Nak message"},
        {"busy", "Busy"},
        {"corrupt", "CRC 16-bit checksum error"},
        {"silent", "Slave is not responding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        CSimProcess sim;
        StartSim(sim);
        CCliSession cli(Cli(sim, {"--script", "-"}), home_.Path());
        cli.Send("257");
        ASSERT_EQ(cli.NextLine(), "Repeat poll every 200 ms...");
        Control(sim, std::string("reply ") + c.reply);
        cli.Send("wait 1000");
        cli.Send("259");
        const CRunResult r = cli.Finish();
        EXPECT_EQ(r.out, "Finished\n");
        EXPECT_EQ(r.status, 1);
        const std::regex summary("quorlin-cli: \\d+ transactions, \\d+ good, [1-9]\\d* failed \\([^)]*" +
                                 std::string(c.kind) +
                                 "[^)]*\\), 0 readings in doubt, 0 events lost, 1 script line failed\n");
        EXPECT_TRUE(std::regex_search(r.err, summary)) << r.err;
    }
}

// The device acknowledges a switch of its code whose echo came back damaged: it has switched,
// and so has the tool; the next request is understood.
TEST_F(TimedFaultsTest, SwitchWithADamagedEchoKeepsBothOnTheNewCode) {
    CSimProcess sim;
    StartSim(sim);
    CCliSession cli(Cli(sim, {"--script", "-"}), home_.Path());
    Control(sim, "damage");
    EXPECT_EQ(cli.Request("137 123456"), "[Code] 123456") << "the tool takes the new code";
    EXPECT_EQ(cli.NextLine(), "Error : Some TX bytes did not loop back");
    EXPECT_EQ(cli.Request("254"), "Poll = OK");
    EXPECT_EQ(cli.Request("137 581736"), "[Code] 581736");
    EXPECT_EQ(cli.NextLine(), "Switch code = OK");
    EXPECT_EQ(cli.Request("254"), "Poll = OK");
    EXPECT_EQ(cli.Finish().status, 1);
}

// The codes of the random key change differ from one start of the program to the next.
TEST_F(TimedFaultsTest, KeyChangeCodesDifferFromRunToRun) {
    const std::regex switchEcho(R"(^ 040  003  \d{3}  137  (\d{3})  (\d{3})  (\d{3}) )");
    std::vector<std::string> firstCodes;
    for (int run = 0; run < 2; ++run) {
        CSimProcess sim;
        StartSim(sim);
        CCliSession cli(Cli(sim, {"--plain", "--script", "-"}), home_.Path());
        cli.Send("256 4");
        std::string codes;
        for (std::string line = cli.NextLine(); !line.empty() && codes.size() < 2 * 9;
             line = cli.NextLine()) {
            std::smatch m;
            if (std::regex_search(line, m, switchEcho))
                codes += m[1].str() + m[2].str() + m[3].str();
        }
        ASSERT_EQ(codes.size(), 2u * 9) << "two key changes seen";
        firstCodes.push_back(codes);
        cli.Send("259");
        cli.Finish();
    }
    EXPECT_NE(firstCodes[0], firstCodes[1]);
}

// More events between two good polls than a reply holds: the log says how many are lost, and
// the command line ends with a failure.
TEST_F(TimedFaultsTest, LostEventsAreReportedAndFailTheRun) {
    CSimProcess sim;
    StartSim(sim);
    auto cli = StartRun(sim, "0");
    Synchronise(sim, *cli);
    Control(sim, "jump 8");
    EXPECT_TRUE(ReadUntil(*cli, "<<< 3 events lost >>>"));
    const CRunResult r = EndRun(*cli);
    EXPECT_NE(r.out.find("Finished"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << "events lost are a failure of the run";
    EXPECT_NE(r.err.find(", 3 events lost"), std::string::npos) << "the summary names them: " << r.err;
}

// A device reset between two polls, two bills counted since: the counter went from 8 to 2,
// which a wrap past 255 explains as well. Both readings are told, the two credits are shown,
// the older entries of the buffer too (marked as new only under the wrap), and the loss the
// wrap would mean fails the run.
TEST_F(TimedFaultsTest, ResetWithAFewEventsIsToldAsAResetOrAWrap) {
    CSimProcess sim;
    StartSim(sim);
    auto cli = StartRun(sim, "2");
    Synchronise(sim, *cli);
    for (const std::string type : {"1", "2", "5", "6", "7", "8"}) {
        Control(sim, "credit " + type);
        ASSERT_TRUE(ReadUntil(*cli, "Credit = " + type));
    }
    Control(sim, "reply silent");
    ASSERT_TRUE(ReadUntil(*cli, "<<< poll comms fail >>>"));
    Control(sim, "reset");
    Control(sim, "credit 3");
    Control(sim, "credit 4");
    lines_.clear();
    Control(sim, "reply normal");
    ASSERT_TRUE(ReadUntil(*cli, "Credit = 4"));
    std::vector<std::string> shown;
    for (const auto& line : lines_)
        if (line != "<<< poll comms fail >>>") shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "<<< Event counter 8 -> 2: a wrap past 255 (249 events, 244 of them "
                         "lost) or a device reset (2 events) >>>",
                         "<<< In doubt: the first 3 events below are new only if the counter "
                         "wrapped >>>",
                         "Master inhibit active", "Master inhibit active", "Master inhibit active",
                         "Credit = 3", "Credit = 4"}));
    const CRunResult r = EndRun(*cli);
    EXPECT_EQ(r.status, 1) << "events may have been lost";
    EXPECT_NE(r.err.find(", 244 events lost"), std::string::npos) << r.err;
}

// An escrowed bill and a barcode ticket reported by the same poll: the bill is routed and the
// barcode read, in the order they came.
TEST_F(TimedFaultsTest, EscrowAndBarcodeInOnePollAreBothHandled) {
    CSimProcess sim;
    StartSim(sim);
    auto cli = StartRun(sim, "2");
    Synchronise(sim, *cli);
    Control(sim, "reply silent");
    ASSERT_TRUE(ReadUntil(*cli, "<<< poll comms fail >>>"));
    Control(sim, "escrow 3");
    Control(sim, "barcode TICKET-42");
    lines_.clear();
    Control(sim, "reply normal");
    ASSERT_TRUE(ReadUntil(*cli, "Barcode Data = TICKET-42"));
    EXPECT_EQ(LinesFrom("Bill type 3 held in escrow"),
              (std::vector<std::string>{"Bill type 3 held in escrow", "Barcode detected",
                                        "Route bill = OK", "Barcode Data = TICKET-42"}));
    ASSERT_TRUE(ReadUntil(*cli, "Credit = 3")) << "the routed bill is stacked";
    const CRunResult r = EndRun(*cli);
    EXPECT_EQ(r.status, 1) << "the polls the device did not answer fail the run";
    EXPECT_NE(r.err.find(", 0 events lost"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorlin::test
