// A short soak of the bill-acceptance run: quorlin-cli runs "Poll Accept" with decoding,
// verbose mode and random key change against quorlin-sim, while the test inserts bills through
// the simulator's control lines in bursts of one to five (the most the device's event buffer
// holds between two polls), an escrowed bill closing some bursts. Every bill the device stacks
// must give exactly one "Credit = ..." line, in the order the bills were stacked, with the
// encryption code changing after every poll; no poll may fail.
//
// Bursts are paced by what the run logs (the next burst goes in once the last one is credited),
// never by sleeping, so the test holds on a busy machine. scripts/soak.sh is the long version.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kUsedBillTypes = 14;  // the simulated validator names types 1 to 14
constexpr auto kSoakTime = 12s;

// Everything a child writes on one pipe, kept as lines.
class CLineReader {
  public:
    explicit CLineReader(int fd) : fd_(fd) {}

    // Reads until `done` holds or the deadline passes; returns whether it holds.
    template <typename Predicate>
    bool WaitFor(Predicate done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done(lines_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return done(lines_);
            Take(std::string(buffer, static_cast<std::size_t>(n)));
        }
        return true;
    }

    void Take(const std::string& text) {
        for (char c : text) {
            if (c == '\n') {
                lines_.push_back(partial_);
                partial_.clear();
            } else {
                partial_.push_back(c);
            }
        }
    }

    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    int fd_;
    std::vector<std::string> lines_;
    std::string partial_;
};

std::size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST(SoakTest, OneCreditLinePerStackedBillInOrder) {
    const CTempHome tempHome;
    const std::string home = tempHome.Path();
    ASSERT_FALSE(home.empty());

    int simIn, simOut, simErr;
    const pid_t sim = Spawn({QUORLIN_SIM}, simIn, simOut, simErr, home);
    const std::string port = ReadLine(simOut, 10s);
    ASSERT_FALSE(port.empty());
    std::string refusals;
    const auto control = [&](const std::string& line) {
        const std::string text = line + "\n";
        if (::write(simIn, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return false;
        const std::string ack = ReadLine(simOut, 10s);
        if (ack.find("refused") != std::string::npos) refusals += ack + "\n";
        return ack.rfind("ok ", 0) == 0;
    };

    // The run goes on until interrupted (Ctrl-C aborts it as "Abort" would).
    const std::string script = home + "/run.txt";
    std::ofstream(script) << "256 7\nwait 3600000\n";
    int cliIn, cliOut, cliErr;
    const pid_t cli = Spawn({QUORLIN_CLI, "--port", port, "--encrypt", "1", "--script", script},
                            cliIn, cliOut, cliErr, home);
    ::close(cliIn);
    CLineReader log(cliOut);
    const auto countIs = [](const std::string& prefix, std::size_t n) {
        return
            [=](const std::vector<std::string>& lines) { return CountPrefix(lines, prefix) >= n; };
    };
    ASSERT_TRUE(log.WaitFor(countIs("Enter Bills...", 1), 60s));

    // The first poll only learns the event counter; a status event shows when the run reports
    // what happens after it.
    bool synchronised = false;
    for (int attempt = 0; attempt < 10 && !synchronised; ++attempt) {
        ASSERT_TRUE(control("event 10"));
        synchronised = log.WaitFor(countIs("Stacker OK", 1), 3s);
    }
    ASSERT_TRUE(synchronised) << "the run reports no events";

    std::mt19937 random(20261212);
    std::vector<int> stacked;
    int escrows = 0;
    const auto end = Clock::now() + kSoakTime;
    while (Clock::now() < end) {
        const int burst = std::uniform_int_distribution(1, 5)(random);
        for (int k = 0; k < burst; ++k) {
            const int type = std::uniform_int_distribution(1, kUsedBillTypes)(random);
            // An escrowed bill is stacked when the run routes it, so it closes its burst.
            const bool escrow = k == burst - 1 && random() % 3 == 0;
            ASSERT_TRUE(control((escrow ? "escrow " : "credit ") + std::to_string(type)));
            stacked.push_back(type);
            escrows += escrow ? 1 : 0;
        }
        ASSERT_TRUE(log.WaitFor(countIs("Credit = ", stacked.size()), 30s))
            << "credits logged: " << CountPrefix(log.Lines(), "Credit = ") << " of "
            << stacked.size();
    }

    ::kill(cli, SIGINT);
    const CRunResult r = Collect(cli, cliOut, cliErr, 60s);
    log.Take(r.out);
    EXPECT_TRUE(control("quit"));
    ::close(simIn);
    Collect(sim, simOut, simErr, 10s);

    EXPECT_EQ(r.status, 130) << "interrupted, the run ended as Abort ends it\n" << r.err;
    EXPECT_TRUE(refusals.empty()) << refusals;
    const auto& lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Finished");

    // Names as the run decoded them (the scaling lines come last and win), back to types.
    std::map<std::string, int> typeOf;
    const std::regex billLine(R"(Bill (\d+) = (.+))");
    std::vector<int> credited;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, billLine)) typeOf[m[2]] = std::stoi(m[1]);
        if (line.rfind("Credit = ", 0) == 0) {
            const auto it = typeOf.find(line.substr(9));
            credited.push_back(it == typeOf.end() ? -1 : it->second);
        }
    }
    EXPECT_EQ(credited, stacked);
    EXPECT_EQ(CountPrefix(lines, "Bill type "), static_cast<std::size_t>(escrows));
    EXPECT_EQ(CountPrefix(lines, "Route bill = OK"), static_cast<std::size_t>(escrows));
    EXPECT_EQ(CountPrefix(lines, "<<<"), 0u) << "a poll failed";
    EXPECT_EQ(CountPrefix(lines, "Error"), 0u);
    RecordProperty("bills", static_cast<int>(stacked.size()));
}

}  // namespace
}  // namespace quorlin::test
