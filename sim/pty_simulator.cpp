#include "pty_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "link/worker_thread.h"

namespace quorlin {
namespace {

constexpr std::size_t kReadChunk = 512;

struct SBaudCode {
    speed_t code;
    unsigned baud;
};
constexpr SBaudCode kBaudCodes[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

// The speed and byte length the host set; none for a speed of 0 (hang up) or one not known.
std::optional<SLineSpeed> LineSpeedOf(const termios& tio) {
    const speed_t code = ::cfgetospeed(&tio);
    const auto* end = std::end(kBaudCodes);
    const auto* found = std::find_if(std::begin(kBaudCodes), end,
                                     [code](const SBaudCode& b) { return b.code == code; });
    if (found == end) return std::nullopt;
    unsigned dataBits = 8;
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            dataBits = 5;
            break;
        case CS6:
            dataBits = 6;
            break;
        case CS7:
            dataBits = 7;
            break;
        default:
            break;
    }
    const unsigned parity = (tio.c_cflag & PARENB) != 0 ? 1 : 0;
    const unsigned stop = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return SLineSpeed{found->baud, 1 + dataBits + parity + stop};
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

CPtySimulator::CPtySimulator(const SSimConfig& config)
    : line_(config) {}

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
    // a line end; 9600 baud for a host that sets no speed of its own.
    termios tio{};
    int pipeFds[2] = {-1, -1};
    if (::tcgetattr(slave_, &tio) != 0 ||
        (::cfmakeraw(&tio), ::cfsetspeed(&tio, B9600), ::tcsetattr(slave_, TCSANOW, &tio)) != 0) {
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
    thread_ = StartWorker(&CPtySimulator::Serve, this);
    // Named, so that its share of a process that hosts it (quorlin --simulator) can be told
    // apart in /proc and in top.
    ::pthread_setname_np(thread_.native_handle(), "simulated bus");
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
    return ApplyControlLine(line_, line, SimClock::now());
}

void CPtySimulator::Serve() {
    for (;;) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, 0, 0}};
        if (!masterLost_)
            fds[1].events = static_cast<short>(POLLIN | (ready_.empty() ? 0 : POLLOUT));
        std::optional<SimTime> due;
        {
            std::lock_guard lock(mutex_);
            due = line_.NextDue();
        }
        // Until the next byte is due, or without limit when the line is quiet.
        timespec wait{};
        if (due) {
            const auto left = std::max(std::chrono::nanoseconds(0), *due - SimClock::now());
            wait.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        }
        const int n = ::ppoll(fds, masterLost_ ? 1 : 2, due ? &wait : nullptr, nullptr);
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;  // Stop
        const auto now = SimClock::now();
        if (fds[1].revents & POLLIN) {
            ReadFromHost(now);
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while the slave is held open; if it does, stop serving the
            // master rather than waking up for it again and again.
            masterLost_ = true;
        }
        SendToHost(now);
        FlushOutput();
    }
}

void CPtySimulator::ReadFromHost(SimTime now) {
    std::uint8_t buffer[kReadChunk];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0) {
        if (errno != EAGAIN && errno != EINTR) masterLost_ = true;
        return;
    }
    if (got == 0) return;
    std::lock_guard lock(mutex_);
    TakeLineSpeed();
    line_.HostWrote(std::span(buffer, static_cast<std::size_t>(got)), now);
}

// The master reports the settings the host made on the slave.
void CPtySimulator::TakeLineSpeed() {
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) return;
    if (const auto speed = LineSpeedOf(tio)) line_.SetSpeed(*speed);
}

// Everything the wire carries passes here on its way to the host, echo and answers alike; the
// tap hears the host's bytes also when the interface keeps them from the host.
void CPtySimulator::SendToHost(SimTime now) {
    std::lock_guard lock(mutex_);
    Bytes carried;
    const Bytes due = line_.TakeDue(now, &carried);
    tap_.Put(carried);
    ready_.insert(ready_.end(), due.begin(), due.end());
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
