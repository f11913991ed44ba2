// The bus monitor on a bus saturated at 115200 baud: frames back to back, no pause anywhere,
// as a host that polls as fast as the line allows would make it. A minute of such traffic
// (a host conversation of polls, identification, inhibit reads and buffered-event polls with
// their replies) is fed in reads of up to 32 bytes, each stamped with the time its last byte
// arrived, and every frame is read and formatted into its line. Printed: CPU time per second
// of traffic, with the encryption layer off and on.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/bus_monitor.h"
#include "saturated_bus.h"

namespace quorlin {
namespace {

constexpr unsigned kBaud = bench::kSaturatedBaud;
constexpr int kTrafficSeconds = 60;
constexpr std::size_t kRead = 32;  // a USB adapter's packet

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void SaturatedBus(bool encrypt) {
    MonitorSettings settings;
    settings.baud = kBaud;
    settings.encrypt = encrypt;
    const MonitorTime character = CharacterTime(kBaud);
    const std::size_t bytesPerSecond = bench::kBytesPerSecond;

    std::size_t frames = 0;
    const Bytes stream =
        bench::SaturatedStream(kTrafficSeconds, encrypt ? &settings.code : nullptr, frames);
    const double trafficSeconds =
        static_cast<double>(stream.size()) / static_cast<double>(bytesPerSecond);

    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::size_t lines = 0;
        std::size_t characters = 0;
        std::size_t skipped = 0;
        CBusMonitor monitor(settings, [&](const WireEvent& heard, const DecodedEvent& read) {
            ++lines;
            characters += MonitorLine(read).size();
            if (heard.kind == WireEvent::Kind::Skipped) skipped += heard.bytes.size();
        });
        const double start = CpuSeconds();
        for (std::size_t at = 0; at < stream.size(); at += kRead) {
            const std::size_t k = std::min(kRead, stream.size() - at);
            const auto arrived = character * static_cast<MonitorTime::rep>(at + k);
            monitor.Feed(std::span(stream).subspan(at, k), arrived);
        }
        const auto summary = monitor.Finish();
        const double cpu = CpuSeconds() - start;
        if (lines != frames || skipped != 0 || characters == 0 || summary.empty()) {
            std::printf("monitor lost frames: %zu lines for %zu frames\n", lines, frames);
            return;
        }
        best = std::min(best, cpu);
    }
    std::printf(
        "Monitor at %u baud, frames back to back (encryption %s): %.2f ms CPU per second of "
        "traffic (%.2f %% of a core; %.0f frames/s, best of 3 over %.0f s of traffic)\n",
        kBaud, encrypt ? "on" : "off", best / trafficSeconds * 1e3, best / trafficSeconds * 100,
        static_cast<double>(frames) / trafficSeconds, trafficSeconds);
}

}  // namespace
}  // namespace quorlin

int main() {
    quorlin::SaturatedBus(false);
    quorlin::SaturatedBus(true);
}
