// The window killed in the middle of a bill-acceptance run (SIGKILL: no handler, no closing
// line) must leave a session record that holds every line it logged before the kill, in order.
// The window runs in a child (tests/window/window_child.cpp) that says each line once it is
// logged; bills go in through the simulated device's control lines on the child's standard
// input. The kill comes while a burst of bills is being credited, so lines are in flight.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child's standard output as lines, read as they come.
class CLines {
  public:
    explicit CLines(int fd) : fd_(fd) {}

    // Reads until `done` holds or the limit passes; returns whether it holds.
    template <typename Predicate>
    bool WaitFor(Predicate done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return done();
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    partial_.push_back(buffer[i]);
                    continue;
                }
                if (partial_.rfind("log: ", 0) == 0) logged.push_back(partial_.substr(5));
                if (partial_.rfind("session: ", 0) == 0) session = partial_.substr(9);
                partial_.clear();
            }
        }
        return true;
    }
    std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& line : logged) n += line.rfind(prefix, 0) == 0 ? 1u : 0u;
        return n;
    }

    std::vector<std::string> logged;
    std::string session;

  private:
    int fd_;
    std::string partial_;
};

TEST(SessionKillTest, EveryLineLoggedBeforeAKillIsInTheSessionRecord) {
    const CTempHome home;
    ASSERT_FALSE(home.Path().empty());
    int in, out, err;
    const pid_t child = Spawn({QUORLIN_WINDOW_CHILD}, in, out, err, home.Path());
    CLines lines(out);
    const auto control = [&](const std::string& line) {
        const std::string text = line + "\n";
        return ::write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    ASSERT_TRUE(lines.WaitFor([&] { return lines.Count("Enter Bills") > 0; }, 60s))
        << "the run never started";
    ASSERT_FALSE(lines.session.empty());
    // The first poll only learns the event counter; a status event shows when events count.
    bool reporting = false;
    for (int attempt = 0; attempt < 10 && !reporting; ++attempt) {
        ASSERT_TRUE(control("event 10"));
        reporting = lines.WaitFor([&] { return lines.Count("Stacker OK") > 0; }, 3s);
    }
    ASSERT_TRUE(reporting) << "the run reports no events";

    std::mt19937 random(17);
    std::size_t stacked = 0;
    for (int burst = 0; burst < 6; ++burst) {
        const std::size_t bills = std::uniform_int_distribution<std::size_t>(3, 5)(random);
        for (std::size_t k = 0; k < bills; ++k) {
            ASSERT_TRUE(control("credit " + std::to_string(random() % 14 + 1)));
        }
        stacked += bills;
        // The last burst is cut short by the kill once its first credit is seen.
        const std::size_t wanted = burst < 5 ? stacked : stacked - bills + 1;
        ASSERT_TRUE(lines.WaitFor([&] { return lines.Count("Credit = ") >= wanted; }, 30s))
            << "credits " << lines.Count("Credit = ") << " of " << wanted;
    }
    ::kill(child, SIGKILL);
    ::close(in);
    const CRunResult result = Collect(child, out, err, 30s);
    EXPECT_EQ(result.status, -1) << "the child was killed";

    std::ifstream file(lines.session);
    ASSERT_TRUE(file) << lines.session;
    std::vector<std::string> recorded;
    const std::regex timed(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*))");
    for (std::string line; std::getline(file, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, timed)) << line;
        recorded.push_back(m[1]);
    }
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.front().rfind("[session] quorlin ", 0), 0u) << recorded.front();
    EXPECT_NE(recorded.back(), "[session] ended") << "no closing line after a kill";
    recorded.erase(recorded.begin());
    // What the window said it logged is the start of what the record holds.
    ASSERT_GE(recorded.size(), lines.logged.size());
    recorded.resize(lines.logged.size());
    EXPECT_EQ(recorded, lines.logged);
    EXPECT_GE(lines.Count("Credit = "), stacked - 4);
}

}  // namespace
}  // namespace quorlin::test
