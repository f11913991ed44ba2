// quorlin-cli scripts around runs, against quorlin-sim: what a line does while a run is in
// progress, the exit status a production line reads, the code a run leaves the device on, and
// the end of a session whose port goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class ScriptRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start({QUORLIN_SIM}, home_.Path())) << "simulator printed no port";
    }

    void Control(const std::string& line) {
        ASSERT_EQ(sim_.Control(line).rfind("ok ", 0), 0u) << line;
    }

    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", sim_.Port()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // One run of a script given on standard input.
    CRunResult Script(const std::string& script, std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--script", "-"});
        int in, out, err;
        const pid_t pid = Spawn(Args(extra), in, out, err, home_.Path());
        (void)!write(in, script.data(), script.size());
        close(in);
        return Collect(pid, out, err, 60s);
    }

    CCliSession Session(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--script", "-"});
        return CCliSession(Args(extra), home_.Path());
    }

    CTempHome home_;
    CSimProcess sim_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines after an abort wait until the run has ended, then go as single commands: never into
// the ending run, where they would meet its last polls. Commands by name work as by code.
TEST_F(ScriptRulesTest, AbortThenACommand) {
    const struct {
        const char* script;
        std::vector<std::string> tail;  // the last lines of the log
    } cases[] = {
        {"257\n259\n254\n", {"Finished", "Poll = OK"}},
        {"poll-repeat\nwait 300\nabort\nsimple-poll\n", {"Finished", "Poll = OK"}},
        {"256 0\nwait 300\n259\n246\n",
         {"Finished", "Manufacturer = ITL", "'Innovative Technology Ltd'"}},
        {"256 0\n259\n261 254\n", {"Finished", "Free Command = OK"}},
    };
    for (const auto& c : cases) {
        const CRunResult r = Script(c.script);
        EXPECT_EQ(r.status, 0) << c.script << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GE(lines.size(), c.tail.size()) << r.out;
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()),
            c.tail)
            << r.out;
        EXPECT_FALSE(Contains(r.out, "Error :")) << r.out;
    }
}

// A line the pages would not let into the run is refused with its line number and why, and the
// script goes on; exit status 2 at the end.
TEST_F(ScriptRulesTest, LinesARunDoesNotTakeAreRefusedByNumber) {
    const CRunResult r = Script("257\n254\n30\nwait 200\n259\n");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "script line 2: \"254\": the repeated poll is in progress; only "
                         "259 (abort) reaches it"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "script line 3: \"30\": the repeated poll is in progress"))
        << r.err;
    EXPECT_EQ(r.out, "Repeat poll every 200 ms...\nFinished\n");
}

// Bad lines anywhere: each named by its number and shown quoted, short and with its control
// characters escaped; the good lines around them still run.
TEST_F(ScriptRulesTest, BadLinesAreNamedByNumber) {
    const std::string longLine(5000, '9');
    const std::string script =
        "254\nfoo\n254 5\n137 12\n254\x01\x1b[31m\nwait x\n" + longLine + "\n# a comment\n\n254\n";
    const CRunResult r = Script(script);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Poll = OK\nPoll = OK\n");
    for (const char* expected :
         {"script line 2: \"foo\": Not a command code or name",
          "script line 3: \"254 5\": 254 (simple-poll) takes no argument",
          "script line 4: \"137 12\": 137 (switch-encryption-code) needs NNNNNN: the "
          "device's new code, six digits",
          "script line 5: \"254\\x01\\x1b[31m\": ", "script line 6: \"wait x\": wait needs",
          "script line 7 is longer than 4096 bytes; refused"}) {
        EXPECT_TRUE(Contains(r.err, expected)) << expected << "\n" << r.err;
    }
    EXPECT_FALSE(Contains(r.err, "\x1b")) << "a control character reached the terminal";
    EXPECT_LT(r.err.size(), 1000u) << "a long line was echoed whole";
}

// A script file is checked whole before its first line goes: a bad line anywhere, and the
// lines before it have not acted on the device (its code and event counter are as they were);
// every bad line is named. --check only checks, with or without a port. A script on standard
// input is still taken line by line (the good lines before a bad one go).
TEST_F(ScriptRulesTest, AScriptFileWithABadLineSendsNothing) {
    const std::string bad = home_.Path() + "/bad.txt";
    const std::string good = home_.Path() + "/good.txt";
    std::ofstream(bad) << "1\n137 123456\nsimple-pol\n254\n157 x\n";
    std::ofstream(good) << "1\n137 123456\n254\n";
    const std::string before = sim_.Control("status");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--script", bad},
          std::vector<std::string>{"--check", "--script", bad}}) {
        int in, out, err;
        const pid_t pid = Spawn(Args(extra), in, out, err, home_.Path());
        close(in);
        const CRunResult r = Collect(pid, out, err, 60s);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "script line 3: \"simple-pol\": Not a command code or name"))
            << r.err;
        EXPECT_TRUE(Contains(r.err, "script line 5: \"157 x\": ")) << r.err;
        EXPECT_TRUE(Contains(r.err, "2 bad lines, nothing sent")) << r.err;
        EXPECT_EQ(sim_.Control("status"), before) << "a line of a bad script reached the device";
    }
    // --check needs no port at all.
    int in, out, err;
    pid_t pid = Spawn({QUORLIN_CLI, "--check", "--script", good}, in, out, err, home_.Path());
    close(in);
    CRunResult r = Collect(pid, out, err, 60s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(sim_.Control("status"), before);

    r = Script("254\nsimple-pol\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Poll = OK\n") << "standard input is taken as it comes";

    pid = Spawn(Args({"--script", good}), in, out, err, home_.Path());
    close(in);
    r = Collect(pid, out, err, 60s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(sim_.Control("status"), before) << "the good script changes the device";
}

// Arguments out of range or form, options that apply to none of the commands given and
// unknown names are refused in the command line's words before anything reaches the device:
// exit status 2, the reason on standard error, nothing on standard output.
TEST_F(ScriptRulesTest, RefusedBeforeAnythingIsSent) {
    const std::string script = home_.Path() + "/identify.txt";
    std::ofstream(script) << "254\n246\n";
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"request-bill-id", "17"}, "157 (request-bill-id) needs TYPE (1..16): the bill type"},
        {{"145", "gb"}, "145 (request-currency-revision) needs [CC] (two capital letters"},
        {{"155", "X"}, "155 (request-bill-position) needs CC (two letters)"},
        {{"switch-encryption-code", "12345"}, "needs NNNNNN: the device's new code, six digits"},
        {{"261", "254 x"}, "\"x\" is not a decimal number"},
        {{"simple-pol"}, "did you mean simple-poll?"},
        {{"--mak", "3fff", "231"}, "Unknown option 'mak'. Did you mean --mask?"},
        {{"--mask", "3fff", "254"},
         "--mask does not apply to 254 (simple-poll); it goes with 231 (modify-inhibit-status)"},
        {{"--unit", "1", "--script", script}, "--unit applies to no command of the script"},
    };
    const std::string before = sim_.Control("status");
    for (const auto& c : cases) {
        int in, out, err;
        const pid_t pid = Spawn(Args(c.args), in, out, err, home_.Path());
        close(in);
        const CRunResult r = Collect(pid, out, err, 60s);
        EXPECT_EQ(r.status, 2) << c.error << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.error)) << c.error << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.error;
    }
    EXPECT_EQ(sim_.Control("status"), before) << "a refused command reached the device";
}

// A free command is never dropped or replaced: two in a run both go into it, one after the
// other, and one after a run goes after it.
TEST_F(ScriptRulesTest, FreeCommandsInAndAfterARun) {
    const CRunResult r = Script("256 0\n261 254\n261 228 1\nwait 200\n259\n261 254\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const auto entered = std::find(lines.begin(), lines.end(), "Enter Bills...");
    const auto finished = std::find(lines.begin(), lines.end(), "Finished");
    ASSERT_NE(entered, lines.end()) << r.out;
    ASSERT_NE(finished, lines.end()) << r.out;
    EXPECT_EQ(std::vector<std::string>(entered + 1, finished),
              (std::vector<std::string>{"Free Command = OK", "Free Command = OK"}));
    EXPECT_EQ(std::vector<std::string>(finished + 1, lines.end()),
              std::vector<std::string>{"Free Command = OK"});
}

// A run never fails by itself, it polls on; one in which the device never gave a good reply
// ends with status 1 and says so, with the hint for a bus on which nothing echoes.
TEST_F(ScriptRulesTest, ARunOnADeadBusFails) {
    Control("reply noecho");
    for (const char* script : {"257\nwait 700\n259\n", "256 0\nwait 700\n259\n"}) {
        const CRunResult r = Script(script, {"--timeout", "200"});
        EXPECT_EQ(r.status, 1) << script << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "the device gave no good reply during the")) << r.err;
        EXPECT_TRUE(Contains(r.err, "not even the echo")) << r.err;
        EXPECT_TRUE(Contains(r.out, "Finished")) << r.out;
    }
    Control("reply normal");
    const CRunResult r = Script("257\nwait 300\n259\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// Ctrl-C or a termination during a run: the run is stopped as Abort would, then the status
// says which signal it was, as shells report it.
TEST_F(ScriptRulesTest, CtrlCOrSigtermDuringARepeatedPoll) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        CCliSession cli = Session();
        cli.Send("257");
        ASSERT_EQ(cli.NextLine(), "Repeat poll every 200 ms...");
        ::kill(cli.Pid(), c.signal);
        const CRunResult r = cli.WaitForExit();
        EXPECT_EQ(r.status, c.status) << c.signal << r.err;
        EXPECT_EQ(r.out, "Finished\n");
    }
}

// The terminal closes (SIGHUP) during a run: the session ends as Ctrl-C ends it, the port's
// settings are put back as they were found, and the status says it was a hang-up.
TEST_F(ScriptRulesTest, HangUpRestoresThePortAndGives129) {
    const int port = ::open(sim_.Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(port, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;  // a terminal's settings, which quorlin-cli changes
    ASSERT_EQ(::tcsetattr(port, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(port, &before), 0);
    CCliSession cli = Session();
    cli.Send("257");
    ASSERT_EQ(cli.NextLine(), "Repeat poll every 200 ms...");
    ::kill(cli.Pid(), SIGHUP);
    const CRunResult r = cli.WaitForExit();
    EXPECT_EQ(r.status, 129) << r.err;
    termios after{};
    ASSERT_EQ(::tcgetattr(port, &after), 0);
    ::close(port);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A script line longer than 4096 bytes, from a file or standard input, is refused with its
// number and the script goes on; the lines around it run.
TEST_F(ScriptRulesTest, ALineTooLongIsRefusedWithItsNumber) {
    const std::string script = "254\n" + std::string(300000, 'x') + "\n254\n";
    const std::string file = home_.Path() + "/long.txt";
    std::ofstream(file) << script;
    auto fromFile = [&] {
        int in, out, err;
        const pid_t pid = Spawn(Args({"--script", file}), in, out, err, home_.Path());
        close(in);
        return Collect(pid, out, err, 60s);
    };
    const CRunResult live = Script(script);
    EXPECT_EQ(live.status, 2) << live.err;
    EXPECT_EQ(live.out, "Poll = OK\nPoll = OK\n");
    EXPECT_EQ(live.err, "quorlin-cli: script line 2 is longer than 4096 bytes; refused\n");
    // A file is checked whole first: nothing of it is sent.
    const CRunResult checked = fromFile();
    EXPECT_EQ(checked.status, 2) << checked.err;
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.err,
              "quorlin-cli: script line 2 is longer than 4096 bytes; refused\n"
              "quorlin-cli: " + file + ": 1 bad line, nothing sent\n");
}

// quorlin-cli behind a file size limit of `blocks` (of the shell's ulimit), its signal
// ignored: a session record that hits the limit fails its write as on a full disk.
std::vector<std::string> WithFileLimit(const std::string& blocks, std::vector<std::string> argv) {
    argv.insert(argv.begin(),
                {"/bin/sh", "-c", "ulimit -f " + blocks + "; trap '' XFSZ; exec \"$0\" \"$@\""});
    return argv;
}

// No room for the session record at the start: the reason is named, no empty file is left,
// and nothing is sent. Room that runs out mid-run: said on standard error at once, while the
// session goes on, and the session fails.
TEST_F(ScriptRulesTest, ASessionRecordThatCannotBeWrittenIsToldAndFails) {
    const std::string sessions = home_.Path() + "/.local/state/quorlin/sessions";
    int in, out, err;
    pid_t pid =
        Spawn(WithFileLimit("0", Args({"--session-log", "254"})), in, out, err, home_.Path());
    close(in);
    const CRunResult refused = Collect(pid, out, err, 60s);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "quorlin-cli: no session log: cannot write " + sessions))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "File too large")) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_TRUE(std::filesystem::is_empty(sessions)) << "no empty record left behind";

    std::vector<std::string> argv = Args({"--session-log", "--script", "-"});
    CCliSession cli(WithFileLimit("2", argv), home_.Path());
    ASSERT_TRUE(Contains(cli.NextErrorLine(), "quorlin-cli: session log " + sessions));
    for (int i = 0; i < 60; ++i) ASSERT_EQ(cli.Request("254"), "Poll = OK") << i;
    const std::string told = cli.NextErrorLine();
    EXPECT_TRUE(Contains(told, "quorlin-cli: session log stopped: cannot write ")) << told;
    EXPECT_TRUE(Contains(told, "File too large")) << told;
    EXPECT_EQ(cli.Request("254"), "Poll = OK") << "the session goes on";
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
}

// Ctrl-C while a free command waits for its turn in the run: the stop waits for it, so it is
// not dropped with the run. (The run reads bill identifiers first and takes free commands only
// once it polls; the second identifier shows that the line with the free command has been read.)
TEST_F(ScriptRulesTest, CtrlCLetsAWaitingFreeCommandGoFirst) {
    const std::string script = home_.Path() + "/run.txt";
    std::ofstream(script) << "256 2\n261 254\nwait 600000\n";
    CCliSession cli(Args({"--script", script}), home_.Path());
    std::string line;
    do {
        line = cli.NextLine();
    } while (!line.empty() && line != "Bill 2 = EU0010A");
    ASSERT_EQ(line, "Bill 2 = EU0010A");
    ::kill(cli.Pid(), SIGINT);
    const CRunResult r = cli.WaitForExit();
    EXPECT_EQ(r.status, 130) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Enter Bills...", "Free Command = OK", "Finished"}));
}

// The port goes away while the script waits for its next line: the session ends at once, not
// when a line comes.
TEST_F(ScriptRulesTest, ALostPortEndsTheSessionAtOnce) {
    CCliSession cli = Session();
    ASSERT_EQ(cli.Request("254"), "Poll = OK");
    sim_.Kill();
    const CRunResult r = cli.WaitForExit();
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "lost the port")) << r.err;
}

// A run with random key change leaves the device on a code of its own; the [Code] line gives it,
// and with it the next invocation talks to the device again. Without it every reply fails its
// checksum, and the hint says what that means.
TEST_F(ScriptRulesTest, TheCodeARunLeavesIsShownAndPassedOn) {
    CCliSession cli = Session();
    cli.Send("256 4");
    std::string line;
    do {
        line = cli.NextLine();
    } while (!line.empty() && line != "Enter Bills...");
    ASSERT_EQ(line, "Enter Bills...");
    // A status event shows once polls count events: a key change has followed a good poll.
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        Control("event 10");
        seen = cli.NextLine(2s) == "Stacker OK";
    }
    ASSERT_TRUE(seen);
    cli.Send("259");
    const CRunResult run = cli.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    const auto at = run.out.find("[Code] ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string code = run.out.substr(at + 7, 6);
    ASSERT_NE(code, "581736");

    int in, out, err;
    pid_t pid = Spawn(Args({"--timeout", "300", "254"}), in, out, err, home_.Path());
    close(in);
    const CRunResult stale = Collect(pid, out, err, 30s);
    EXPECT_EQ(stale.status, 1);
    EXPECT_TRUE(Contains(stale.err, "every reply failed its checksum")) << stale.err;

    pid = Spawn(Args({"--code", code, "switch-encryption-code", "581736"}), in, out, err,
                home_.Path());
    close(in);
    const CRunResult back = Collect(pid, out, err, 30s);
    EXPECT_EQ(back.out, "[Code] 581736\nSwitch code = OK\n");
    EXPECT_EQ(back.status, 0) << back.err;
}

}  // namespace
}  // namespace quorlin::test
