#include "pty_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

namespace quorlin {
namespace {

constexpr std::size_t kReadChunk = 512;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

CPtySimulator::CPtySimulator(const SSimConfig& config) : bus_(config) {}

CPtySimulator::~CPtySimulator() {
    Stop();
}

bool CPtySimulator::Start(std::string& error) {
    if (thread_.joinable()) return true;
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        error = Reason("cannot open a pseudo-terminal");
        return false;
    }
    // Raw, so that every byte passes unchanged in both directions and reads never wait for
    // a line end.
    termios tio{};
    int pipeFds[2] = {-1, -1};
    if (::tcgetattr(slave_, &tio) != 0 ||
        (::cfmakeraw(&tio), ::tcsetattr(slave_, TCSANOW, &tio)) != 0) {
        error = Reason("cannot make the pseudo-terminal raw");
    } else if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0 ||
               ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 ||
               ::fcntl(slave_, F_SETFD, FD_CLOEXEC) != 0) {
        error = Reason("cannot set up the pseudo-terminal");
    } else if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = Reason("cannot create the wake-up pipe");
    }
    if (!error.empty()) {
        CloseFd(master_);
        CloseFd(slave_);
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    portPath_ = name;
    thread_ = std::thread(&CPtySimulator::Serve, this);
    return true;
}

void CPtySimulator::Stop() {
    if (thread_.joinable()) {
        const char stop = 1;
        while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
    CloseFd(master_);
    CloseFd(slave_);
}

SControlResult CPtySimulator::Control(const std::string& line) {
    std::lock_guard lock(mutex_);
    return ApplyControlLine(bus_, line);
}

void CPtySimulator::Serve() {
    for (;;) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, 0, 0}};
        if (!masterLost_)
            fds[1].events = static_cast<short>(POLLIN | (ready_.empty() ? 0 : POLLOUT));
        const int n = ::poll(fds, masterLost_ ? 1 : 2, PollTimeoutMs(Clock::now()));
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;  // Stop
        const auto now = Clock::now();
        if (fds[1].revents & POLLIN) {
            ReadFromHost(now);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while the slave is held open; if it does, stop serving the
            // master rather than waking up for it again and again.
            masterLost_ = true;
        }
        {
            std::lock_guard lock(mutex_);
            if (bus_.HasPartialFrame() &&
                now - lastInput_ >= std::chrono::milliseconds(kPartialFrameTimeoutMs)) {
                bus_.DropPartialFrame();
            }
        }
        MoveDueOutput(now);
        FlushOutput();
    }
}

// Until the next scheduled output or the partial-frame time-out, whichever is first; -1 (no
// limit) when nothing is waiting. Rounded up so that a wake-up is never early.
int CPtySimulator::PollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (!scheduled_.empty()) next = scheduled_.begin()->first;
    bool partial = false;
    {
        std::lock_guard lock(mutex_);
        partial = bus_.HasPartialFrame();
    }
    if (partial) {
        const auto expiry = lastInput_ + std::chrono::milliseconds(kPartialFrameTimeoutMs);
        next = next ? std::min(*next, expiry) : expiry;
    }
    if (!next) return -1;
    if (*next <= now) return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::min<long long>(wait, std::numeric_limits<int>::max()));
}

void CPtySimulator::ReadFromHost(Clock::time_point now) {
    std::uint8_t buffer[kReadChunk];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0) {
        if (errno != EAGAIN && errno != EINTR) masterLost_ = true;
        return;
    }
    if (got == 0) return;
    lastInput_ = now;
    std::vector<SBusOutput> outputs;
    {
        std::lock_guard lock(mutex_);
        outputs = bus_.Write(std::span(buffer, static_cast<std::size_t>(got)));
    }
    for (SBusOutput& o : outputs) {
        scheduled_.emplace(now + std::chrono::milliseconds(o.delayMs), std::move(o.bytes));
    }
}

void CPtySimulator::MoveDueOutput(Clock::time_point now) {
    while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
        const Bytes& bytes = scheduled_.begin()->second;
        ready_.insert(ready_.end(), bytes.begin(), bytes.end());
        scheduled_.erase(scheduled_.begin());
    }
}

// The master is non-blocking: what the pty cannot take now waits for POLLOUT.
void CPtySimulator::FlushOutput() {
    while (!ready_.empty() && !masterLost_) {
        const ssize_t put = ::write(master_, ready_.data(), ready_.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) masterLost_ = true;
            return;
        }
        ready_.erase(ready_.begin(), ready_.begin() + put);
    }
}

}  // namespace quorlin
