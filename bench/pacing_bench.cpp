// How close the tool's own pacing comes to the wire's floor: simple polls back to back through
// the engine (request posted, echo and reply read by the reader thread, posted back to the
// engine, next request posted when the command has completed), as the window and quorlin-cli
// run them, against the timed simulated bus on a pseudo-terminal at 9600 and at 115200 baud.
// The floor of one poll is the wire time of its 10 bytes (5 out, whose echo comes back as they
// cross, and the 5-byte acknowledge) plus the device's turnaround; anything the tool adds
// (guard times, timers, wake-ups, event queues) shows as a ratio over it.
//
// The same again through a device server when ser2net is installed: it exposes the simulated
// bus's pseudo-terminal as telnet with RFC 2217 on a free loopback port, and the engine opens
// rfc2217://127.0.0.1:PORT (ser2net sets the pseudo-terminal's speed, which the simulated bus
// follows). The floor is the same wire's; the network and the server's own pacing show on top.
//
// Usage: pacing_bench [POLLS]   (default 300 per line speed)
#include <stdlib.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pty_simulator.h"
#include "qt/engine_driver.h"
#include "ser2net.h"
#include "transaction/quiet_front.h"

namespace quorlin {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kPollCode = 254;
constexpr int kTurnaroundMs = 5;

// The front of a run of simple polls: each completed poll posts the next.
class CPacingFront : public CQuietFront {
  public:
    explicit CPacingFront(int polls) : polls_(polls) {}
    void Attach(CEngineDriver& driver) { driver_ = &driver; }
    void Start() {
        started_ = Clock::now();
        last_ = started_;
        driver_->PostCommand({kPollCode, 0});
    }

    void AppendLog(const std::wstring& text) override { logged_ += text.empty() ? 0 : 1; }
    void CommandCompleted(ReplyResult result) override {
        const auto now = Clock::now();
        each_.push_back(Micros(now - last_).count());
        last_ = now;
        failed_ += result == ReplyOk ? 0 : 1;
        if (static_cast<int>(each_.size()) < polls_) {
            driver_->PostCommand({kPollCode, 0});
        } else {
            total_ = Micros(now - started_).count();
            QCoreApplication::quit();
        }
    }

    const std::vector<double>& Each() const { return each_; }
    double Total() const { return total_; }
    int Failed() const { return failed_; }

  private:
    int polls_;
    CEngineDriver* driver_ = nullptr;
    Clock::time_point started_;
    Clock::time_point last_;
    std::vector<double> each_;
    double total_ = 0;
    int failed_ = 0;
    int logged_ = 0;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A folder for ser2net's config, removed with the object.
class CScratch {
  public:
    CScratch() {
        char dir[] = "/tmp/pacing-bench-XXXXXX";
        if (::mkdtemp(dir) != nullptr) path_ = dir;
    }
    ~CScratch() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

bool Run(unsigned baud, int polls, bool remote) {
    SSimConfig config;
    config.encrypt = false;
    config.turnaroundMs = kTurnaroundMs;
    CPtySimulator simulator(config);
    std::string error;
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "pacing_bench: %s\n", error.c_str());
        return false;
    }
    CScratch scratch;
    std::unique_ptr<test::CSer2Net> server;
    std::string port = simulator.PortPath();
    if (remote) {
        server = std::make_unique<test::CSer2Net>(port, scratch.Path());
        if (!server->Start()) {
            std::fprintf(stderr, "pacing_bench: ser2net did not start\n");
            return false;
        }
        port = server->Rfc2217();
    }
    CPacingFront front(polls);
    CEngineDriver driver(front);
    front.Attach(driver);
    if (!driver.OpenPort(QString::fromStdString(port), QString::number(baud))) {
        std::fprintf(stderr, "pacing_bench: %s\n", qPrintable(driver.PortError()));
        return false;
    }
    const double cpu0 = ProcessCpuSeconds();
    front.Start();
    QCoreApplication::exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
    simulator.Stop();

    const double floor = 10 * 10 * 1e6 / baud + kTurnaroundMs * 1000.0;
    const double mean = front.Total() / polls;
    const double median = Percentile(front.Each(), 0.5);
    driver.ClosePort();
    std::printf(
        "%6u baud %-8s %8.0f us  %8.0f / %8.0f / %8.0f us    %5.3f   %5.3f   %4d   %5.0f us\n",
        baud, remote ? "rfc2217" : "pty", floor, median, Percentile(front.Each(), 0.99), mean,
        median / floor, mean / floor, front.Failed(), cpu * 1e6 / polls);
    return true;
}

}  // namespace
}  // namespace quorlin

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::atoi(argv[1]) : 300;
    if (polls < 1) {
        std::fprintf(stderr, "usage: pacing_bench [POLLS]\n");
        return 2;
    }
    std::printf(
        "%d simple polls back to back through the engine, timed simulated bus, "
        "turnaround %d ms\n",
        polls, quorlin::kTurnaroundMs);
    std::printf(
        "  line       port        floor     poll median / p99 / mean          ratio: median  mean"
        "  failed  CPU per poll (tool and bus)\n");
    const bool remote = !quorlin::test::CSer2Net::Program().empty();
    for (const bool overNetwork : {false, true}) {
        if (overNetwork && !remote) {
            std::printf("  (ser2net is not installed: no figures through RFC 2217)\n");
            break;
        }
        for (const unsigned baud : {9600u, 115200u}) {
            if (!quorlin::Run(baud, polls, overNetwork)) return 1;
        }
    }
    return 0;
}
