#include "monitor/listen_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "link/com_thread.h"
#include "link/port_error.h"
#include "monitor/stream_framer.h"

namespace quorlin {

// The next program to open the port finds it as the monitor did.
CListenPort::~CListenPort() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
}

bool CListenPort::Open(const std::string& portName, unsigned baud, std::string& error) {
    const std::string path = DevicePathForPort(portName);
    if (path.empty()) {
        error = PortErrorText(MakePortError(EPortFault::BadName, 0, portName));
        return false;
    }
    if (LooksLikeNetPortName(path)) {
        auto net = std::make_unique<CNetLink>();
        const CPortError e = net->Open(path, baud);
        if (e) error = PortErrorText(e);
        if (!e) net_ = std::move(net);
        return !e;
    }
    // Reading only: neither a file nor a pipe is disturbed by being opened this way, and what
    // is no terminal is left at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = PortErrorText(PortErrorFromErrno(errno, path));
        return false;
    }
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) {
        error = PortErrorText(MakePortError(EPortFault::NotATerminal, ENOTTY, path));
        ::close(fd);
        return false;
    }
    tio = saved_;
    MakeRaw8N1(tio);
    const std::string mode = "baud=" + std::to_string(baud);
    int refused = ::tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : errno;
    if (refused == 0) refused = ApplyLineMode(fd, mode);
    if (refused != 0) {
        CPortError e = MakePortError(EPortFault::LineSettings, refused, path);
        e.detail = mode;
        error = PortErrorText(e);
        ::tcsetattr(fd, TCSANOW, &saved_);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    return true;
}

CListenPort::Event CListenPort::Wait(int quietMs, int wake, Bytes& bytes, std::string& error) {
    pollfd fds[2] = {{net_ ? net_->Fd() : fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, quietMs);
    if (ready < 0 && errno == EINTR) return Event::Quiet;  // a signal: its pipe says the rest
    if (ready < 0) {
        error = std::strerror(errno);
        return Event::Lost;
    }
    if (fds[1].revents != 0) return Event::Woken;
    if (ready == 0) return Event::Quiet;
    // A bounded read keeps the time stamps close to the bytes on a busy line. A piece that
    // comes back short has emptied the queue: no second call to learn that it is empty.
    std::uint8_t piece[256];
    for (int pieces = 0; net_ && pieces < 16; ++pieces) {
        const int e = net_->Read(bytes);
        if (e == EAGAIN) return Event::Read;
        if (e != 0) {
            error = PortErrorText(MakePortError(EPortFault::Lost, e, net_->Name()));
            return Event::Lost;
        }
    }
    for (int pieces = 0; !net_ && pieces < 16; ++pieces) {
        const ssize_t n = ::read(fd_, piece, sizeof piece);
        if (n > 0) {
            bytes.insert(bytes.end(), piece, piece + n);
            if (static_cast<std::size_t>(n) < sizeof piece) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of file or an error: a hung-up line stays readable for ever, so it ends here.
        error = PortErrorText(MakePortError(EPortFault::Lost, n == 0 ? EIO : errno, {}));
        return Event::Lost;
    }
    if (!net_ && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        error = PortErrorText(MakePortError(EPortFault::Lost, EIO, {}));
        return Event::Lost;
    }
    return Event::Read;
}

MonitorTime BatchWindow(MonitorTime gap, std::size_t bytes, MonitorTime since) {
    const MonitorTime character = gap / kGapCharacters;
    const bool busy = character * static_cast<MonitorTime::rep>(bytes) * 2 >= since;
    if (!busy) return gap;
    return std::max(gap, std::min<MonitorTime>(character * kBatchCharacters, kLongestBatch));
}

ListenEnd ListenUntilWoken(CListenPort& port, MonitorTime gap, int wake,
                           std::chrono::steady_clock::time_point start, const ListenSinks& sinks,
                           std::string& error) {
    auto sinceStart = [&start] {
        return std::chrono::duration_cast<MonitorTime>(std::chrono::steady_clock::now() - start);
    };
    const int settleMs =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(gap).count() + 1);
    std::optional<MonitorTime> lastBytes;
    for (;;) {
        Bytes bytes;
        const auto event = port.Wait(lastBytes ? settleMs : -1, wake, bytes, error);
        const MonitorTime now = sinceStart();
        MonitorTime batch{0};
        if (!bytes.empty()) {
            batch = BatchWindow(gap, bytes.size(), lastBytes ? now - *lastBytes : gap);
            sinks.heard(bytes, now);
            lastBytes = now;
        }
        // Let the line queue up a batch before the next read, instead of waking for every byte
        // or two.
        if (event == CListenPort::Event::Read && batch > MonitorTime{0}) {
            const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(batch).count())};
            ::nanosleep(&pause, nullptr);
        }
        if (event == CListenPort::Event::Quiet && lastBytes) {
            sinks.quiet(now);
            if (now - *lastBytes > gap) lastBytes.reset();
        }
        if (event == CListenPort::Event::Woken) return ListenEnd::Woken;
        if (event == CListenPort::Event::Lost) return ListenEnd::Lost;
    }
}

}  // namespace quorlin
