// Serial link figures: how fast the reader's frame assembly cuts a byte stream, and how long
// one request/echo/reply round trip takes through a pseudo-terminal with a device that answers
// at once (the floor under every transaction the tool runs).
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/com_thread.h"
#include "link/frame_assembler.h"

namespace quorlin {
namespace {

using Clock = std::chrono::steady_clock;

// Frames of random length and content, fed in the reader's 256-byte pieces.
void AssemblyThroughput() {
    std::mt19937 rng(7);
    Bytes stream;
    std::size_t frameCount = 0;
    while (stream.size() < (64u << 20)) {
        Bytes f(kMessageOverhead + rng() % 256);
        for (auto& b : f) b = static_cast<std::uint8_t>(rng());
        f[1] = static_cast<std::uint8_t>(f.size() - kMessageOverhead);
        stream.insert(stream.end(), f.begin(), f.end());
        ++frameCount;
    }
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        CFrameAssembler assembler;
        std::size_t frames = 0;
        std::size_t bytes = 0;
        const auto emit = [&](Bytes f) {
            ++frames;
            bytes += f.size();
        };
        const auto start = Clock::now();
        for (std::size_t i = 0; i < stream.size(); i += 256) {
            const std::size_t k = std::min<std::size_t>(256, stream.size() - i);
            assembler.Feed(std::span<const std::uint8_t>(stream.data() + i, k), emit);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (frames != frameCount || bytes != stream.size()) {
            std::printf("frame assembly lost data: %zu of %zu frames\n", frames, frameCount);
            return;
        }
        best = std::max(best, stream.size() / seconds / 1e6);
    }
    std::printf("frame assembly: %.1f MB/s (best of 5, %zu frames, %.0f MB, 256-byte reads)\n",
                best, frameCount, stream.size() / 1e6);
}

// The device: echoes each 5-byte request and answers a 5-byte acknowledge in the same write,
// until told to stop.
void Device(int master, int stop) {
    CFrameAssembler assembler;
    const Bytes ack{1, 0, 48, 0, 55};
    pollfd fds[2] = {{master, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLHUP | POLLERR))) return;
        std::uint8_t buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        assembler.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)),
                       [&](Bytes request) {
                           request.insert(request.end(), ack.begin(), ack.end());
                           if (::write(master, request.data(), request.size()) < 0) return;
                       });
    }
}

void RoundTrip() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::printf("round trip: no pseudo-terminal\n");
        return;
    }
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    const std::string path = ::ttyname(slave);
    ::close(slave);

    std::mutex mutex;
    std::condition_variable arrived;
    int frames = 0;
    CComThread port;
    const bool opened = port.Open(path, [&](Bytes) {
        std::lock_guard lock(mutex);
        ++frames;
        arrived.notify_one();
    });
    if (!opened) {
        std::printf("round trip: %s\n", PortErrorText(port.LastError()).c_str());
        ::close(master);
        return;
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    std::thread device(Device, master, stop);

    const Bytes request{40, 0, 182, 254, 33};
    constexpr int kRounds = 2000;
    std::vector<double> micros;
    micros.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        port.SetResetFraming();
        const auto start = Clock::now();
        port.Write(request);
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= 2; })) {
            std::printf("round trip: no reply in round %d\n", i);
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        frames = 0;
    }
    port.Close();
    const std::uint64_t one = 1;
    if (::write(stop, &one, sizeof one) < 0) std::printf("round trip: device not stopped\n");
    device.join();
    ::close(stop);
    ::close(master);

    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    std::printf(
        "round trip over a pty (write 5, echo 5 + ack 5 framed): median %.1f us, "
        "p99 %.1f us, max %.1f us over %zu rounds\n",
        at(0.5), at(0.99), micros.back(), micros.size());
}

}  // namespace
}  // namespace quorlin

int main() {
    quorlin::AssemblyThroughput();
    quorlin::RoundTrip();
    return 0;
}
