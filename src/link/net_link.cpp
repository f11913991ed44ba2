#include "link/net_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

namespace quorlin {
namespace {

using Clock = std::chrono::steady_clock;

struct SScheme {
    const char* prefix;
    SNetPortName::EKind kind;
};

constexpr std::array<SScheme, 2> kSchemes{{
    {"rfc2217://", SNetPortName::EKind::Rfc2217},
    {"tcp://", SNetPortName::EKind::RawTcp},
}};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Letters, digits, '.', '-', '_' for a name or IPv4 address; hex digits, ':' and '.' for an
// IPv6 address. Nothing that could carry a user, a path or a second address.
bool GoodHost(const std::string& host, bool bracketed) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [bracketed](unsigned char c) {
        if (bracketed) return std::isxdigit(c) != 0 || c == ':' || c == '.';
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
    });
}

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

CPortError NetError(EPortFault fault, int error, const std::string& name) {
    return MakePortError(fault, error, name);
}

// poll() on `fd` for `events` and on `cancelFd` (when there is one) for a cancel. The number of
// descriptors ready as poll() gives it, with ECANCELED (and -1) when the open was given up.
int PollOrCancel(int fd, short events, int cancelFd, int ms, short& revents) {
    pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && cancelFd >= 0 && fds[1].revents != 0) {
        errno = ECANCELED;
        return -1;
    }
    revents = fds[0].revents;
    return ready;
}

}  // namespace

bool LooksLikeNetPortName(const std::string& name) {
    const auto colon = name.find("://");
    return colon != std::string::npos && colon > 0 &&
           std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::optional<SNetPortName> ParseNetPortName(const std::string& name) {
    const std::string lower = Lower(name);
    const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(), [&](const SScheme& s) {
        return lower.rfind(s.prefix, 0) == 0;
    });
    if (scheme == kSchemes.end()) return std::nullopt;
    const std::string rest = name.substr(std::string(scheme->prefix).size());
    SNetPortName result;
    result.kind = scheme->kind;
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        result.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
        if (!GoodHost(result.host, true)) return std::nullopt;
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        result.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (!GoodHost(result.host, false)) return std::nullopt;
    }
    unsigned port = 0;
    const char* end = portText.data() + portText.size();
    const auto [ptr, ec] = std::from_chars(portText.data(), end, port);
    if (portText.empty() || ec != std::errc{} || ptr != end || port == 0 || port > 65535) {
        return std::nullopt;
    }
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

std::string RoundTripText(std::chrono::microseconds roundTrip) {
    char text[48];
    std::snprintf(text, sizeof text, "network round trip %.2f ms",
                  static_cast<double>(roundTrip.count()) / 1000.0);
    return text;
}

void CNetLink::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    readerRunning_.store(false);
    decoder_.Reset();
    std::lock_guard lock(mutex_);
    options_ = CTelnetOptions{};
    replies_.clear();
    ended_ = false;
}

int CNetLink::Connect(const SNetPortName& address, CPortError& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    // Resolved here, once for this open: a name that moves is followed at the next open only.
    const int resolved = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        error.fault = EPortFault::NoSuchHost;
        error.error = resolved == EAI_SYSTEM ? errno : 0;
        error.detail = ::gai_strerror(resolved);
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    int lastError = ECONNREFUSED;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            short revents = 0;
            const int ready = PollOrCancel(fd, POLLOUT, cancelFd_, MsLeft(deadline), revents);
            int soError = ready < 0 ? errno : ETIMEDOUT;
            socklen_t length = sizeof soError;
            if (ready > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            result = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (result == 0) {
            // Small frames go out as they are written, not held back to be joined to the next.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        lastError = errno;
        ::close(fd);
        if (MsLeft(deadline) == 0 || lastError == ECANCELED) break;
    }
    error.fault = EPortFault::Unreachable;
    error.error = lastError;
    return -1;
}

CPortError CNetLink::Open(const std::string& name, unsigned baud, int cancelFd) {
    Close();
    name_ = name;
    cancelFd_ = cancelFd;
    // The descriptor is the caller's, for this open only.
    struct SForget {
        int& fd;
        ~SForget() { fd = -1; }
    } forget{cancelFd_};
    const auto address = ParseNetPortName(name);
    if (!address) return NetError(EPortFault::BadName, 0, name);
    CPortError error = NetError(EPortFault::None, 0, name);
    const auto started = Clock::now();
    const int fd = Connect(*address, error);
    if (fd < 0) return error;
    fd_ = fd;
    rfc2217_ = address->kind == SNetPortName::EKind::Rfc2217;
    if (!rfc2217_) {
        roundTrip_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        return {};
    }
    const auto fail = [&](EPortFault fault, int code) {
        // A server that closes the connection while the line is being set (its device is
        // missing, or busy with another client) is one that may be back: not a refusal.
        {
            std::lock_guard lock(mutex_);
            if (ended_) {
                fault = EPortFault::Unreachable;
                code = ECONNRESET;
            }
        }
        Close();
        CPortError e = NetError(fault, code, name);
        e.detail = "baud=" + std::to_string(baud) + " parity=N data=8 stop=1";
        return e;
    };
    Bytes opening;
    {
        std::lock_guard lock(mutex_);
        opening = options_.Opening();
    }
    if (const int e = SendRaw(opening); e != 0) return fail(EPortFault::System, e);
    // A telnet server without the COM-PORT-OPTION cannot set the line: it says DONT, or
    // nothing at all.
    if (!WaitFor([this] { return options_.ComPortAccepted() || options_.ComPortRefused(); },
                 kReplyMs) ||
        !options_.ComPortAccepted()) {
        return fail(EPortFault::LineSettings, ETIMEDOUT);
    }
    const auto asked = Clock::now();
    SNetLine line{baud, kDataSize8, kParityNone, kStopSize1};
    if (const int e = SetLine(line); e != 0) return fail(EPortFault::LineSettings, e);
    roundTrip_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked);
    // No flow control of any kind: a ccTalk line has no handshake lines.
    const std::uint8_t control[] = {kControlNoFlow};
    const std::uint8_t purge[] = {kPurgeBoth};
    {
        std::lock_guard lock(mutex_);
        replies_.erase(EComPort::SetControl);
        replies_.erase(EComPort::PurgeData);
    }
    Bytes requests = ComPortCommand(EComPort::SetControl, control);
    const Bytes purgeCommand = ComPortCommand(EComPort::PurgeData, purge);
    requests.insert(requests.end(), purgeCommand.begin(), purgeCommand.end());
    if (const int e = SendRaw(requests); e != 0) return fail(EPortFault::System, e);
    if (!WaitFor(
            [this] {
                return replies_.count(EComPort::SetControl) && replies_.count(EComPort::PurgeData);
            },
            kReplyMs)) {
        return fail(EPortFault::LineSettings, ETIMEDOUT);
    }
    return {};
}

int CNetLink::SendRaw(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        pollfd out{fd_, POLLOUT, 0};
        const int ready = ::poll(&out, 1, kWriteStallMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) return EPIPE;
    }
    return 0;
}

int CNetLink::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return EBADF;
    if (!rfc2217_) return SendRaw(bytes);
    return SendRaw(EscapeIac(bytes));
}

void CNetLink::Take(const STelnetCommand& command) {
    Bytes answer;
    {
        std::lock_guard lock(mutex_);
        if (const auto reply = ComPortReplyOf(command)) {
            replies_[reply->command] = reply->value;
        } else {
            answer = options_.Answer(command);
        }
    }
    replied_.notify_all();
    if (!answer.empty()) SendRaw(answer);
}

int CNetLink::Read(Bytes& data) {
    if (fd_ < 0) return EBADF;
    std::uint8_t piece[4096];
    ssize_t n;
    do {
        n = ::recv(fd_, piece, sizeof piece, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EAGAIN;
    if (n <= 0) {
        const int error = n == 0 ? EIO : errno;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        replied_.notify_all();
        return error;
    }
    // Acknowledged at once, not up to 40 ms later: a server that holds small writes back until
    // the last one is acknowledged (Nagle) would otherwise send the reply behind the echo that
    // late. Linux turns quick acknowledgement off again by itself, so it is asked after each
    // read.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    const std::span<const std::uint8_t> got(piece, static_cast<std::size_t>(n));
    if (!rfc2217_) {
        data.insert(data.end(), got.begin(), got.end());
        return 0;
    }
    std::vector<STelnetCommand> commands;
    decoder_.Feed(got, data, commands);
    for (const STelnetCommand& command : commands) Take(command);
    return 0;
}

template <typename Done>
bool CNetLink::WaitFor(Done done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    while (!done()) {
        if (ended_ || Clock::now() >= deadline) return false;
        if (readerRunning_.load()) {
            replied_.wait_until(lock, deadline);
            continue;
        }
        lock.unlock();
        short revents = 0;
        const int ready = PollOrCancel(fd_, POLLIN, cancelFd_, MsLeft(deadline), revents);
        if (ready < 0 && errno == ECANCELED) return false;
        // Before the reader runs, the line's bytes belong to no transaction yet.
        Bytes dropped;
        const int error = ready > 0 ? Read(dropped) : 0;
        lock.lock();
        if (error != 0 && error != EAGAIN) return false;
    }
    return true;
}

int CNetLink::SetLine(const SNetLine& line) {
    if (fd_ < 0) return EBADF;
    if (!rfc2217_) return EINVAL;
    struct SRequest {
        EComPort command;
        Bytes value;
    };
    std::vector<SRequest> requests;
    if (line.baud) requests.push_back({EComPort::SetBaudRate, BaudValue(*line.baud)});
    if (line.dataBits) requests.push_back({EComPort::SetDataSize, {*line.dataBits}});
    if (line.parity) requests.push_back({EComPort::SetParity, {*line.parity}});
    if (line.stopBits) requests.push_back({EComPort::SetStopSize, {*line.stopBits}});
    Bytes out;
    {
        std::lock_guard lock(mutex_);
        for (const SRequest& r : requests) replies_.erase(r.command);
    }
    for (const SRequest& r : requests) {
        const Bytes one = ComPortCommand(r.command, r.value);
        out.insert(out.end(), one.begin(), one.end());
    }
    if (const int e = SendRaw(out); e != 0) return e;
    const bool answered = WaitFor(
        [&] {
            return std::all_of(requests.begin(), requests.end(),
                               [&](const SRequest& r) { return replies_.count(r.command) > 0; });
        },
        kReplyMs);
    if (!answered) return ETIMEDOUT;
    std::lock_guard lock(mutex_);
    for (const SRequest& r : requests) {
        if (replies_[r.command] != r.value) return EINVAL;
    }
    return 0;
}

}  // namespace quorlin
