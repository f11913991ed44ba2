#include "link/com_thread.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "link/net_link.h"
#include "link/net_opening.h"
#include "link/port_list.h"
#include "link/worker_thread.h"

namespace quorlin {

// Why no received byte and no good frame is ever lost:
//
// The reader asks FIONREAD how many bytes are queued and reads them in pieces of at most
// kReadPiece (256) bytes until that count is consumed, so a queue longer than one piece is read
// in several pieces within the same wake-up and nothing is left behind or truncated; anything
// that arrives meanwhile keeps poll() readable and is taken at the next wake-up. Each piece is
// fed to CFrameAssembler, whose frame buffer holds kMaxMessage (260) bytes: the length byte can
// announce at most 255 data bytes, so every frame it can announce fits whole, whichever way the
// pieces cut it, and nothing is ever written past either buffer.
namespace {

constexpr std::size_t kReadPiece = 256;

// A write that cannot hand over a single byte for this long has a peer that stopped reading
// (at the line rates in use a free driver buffer drains in milliseconds); it fails instead of
// hanging the caller.
constexpr int kWriteStallMs = 2000;

struct BaudRate {
    unsigned rate;
    speed_t code;
};

constexpr std::array<BaudRate, 11> kBaudRates{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

struct ParityMode {
    char letter;
    tcflag_t flags;
};

constexpr std::array<ParityMode, 3> kParities{{
    {'N', 0},
    {'E', PARENB},
    {'O', PARENB | PARODD},
}};

struct DataBits {
    unsigned bits;
    tcflag_t size;
};

constexpr std::array<DataBits, 4> kDataBits{{{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}}};

// The values a mode string names; the others keep what the port has. `net` holds the same as
// a device server on the network is asked for them.
struct LineChange {
    std::optional<speed_t> speed;
    std::optional<tcflag_t> parity;
    std::optional<tcflag_t> size;
    std::optional<bool> twoStopBits;
    SNetLine net;
};

// RFC 2217's parity codes, by the mode string's letter.
constexpr std::array<std::pair<char, std::uint8_t>, 3> kNetParities{{{'N', 1}, {'O', 2}, {'E', 3}}};

std::optional<unsigned> ParseUnsigned(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ParseSetting(const std::string& key, const std::string& value, LineChange& change) {
    if (key == "baud") {
        const auto rate = ParseUnsigned(value);
        const auto it = std::find_if(kBaudRates.begin(), kBaudRates.end(),
                                     [&](const BaudRate& b) { return rate && b.rate == *rate; });
        if (it == kBaudRates.end()) return false;
        change.speed = it->code;
        change.net.baud = it->rate;
        return true;
    }
    if (key == "parity") {
        if (value.size() != 1) return false;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        const auto it = std::find_if(kParities.begin(), kParities.end(),
                                     [&](const ParityMode& p) { return p.letter == letter; });
        if (it == kParities.end()) return false;
        change.parity = it->flags;
        for (const auto& [name, code] : kNetParities) {
            if (name == letter) change.net.parity = code;
        }
        return true;
    }
    if (key == "data") {
        const auto bits = ParseUnsigned(value);
        const auto it = std::find_if(kDataBits.begin(), kDataBits.end(),
                                     [&](const DataBits& d) { return bits && d.bits == *bits; });
        if (it == kDataBits.end()) return false;
        change.size = it->size;
        change.net.dataBits = static_cast<std::uint8_t>(it->bits);
        return true;
    }
    if (key == "stop") {
        if (value != "1" && value != "2") return false;
        change.twoStopBits = value == "2";
        change.net.stopBits = value == "2" ? 2 : 1;
        return true;
    }
    return false;
}

// "baud=RATE parity=N data=8 stop=1": whitespace-separated key=value pairs, each key optional,
// at least one present. Anything else is malformed.
std::optional<LineChange> ParseMode(const std::string& mode) {
    std::istringstream in(mode);
    std::string token;
    LineChange change;
    bool any = false;
    while (in >> token) {
        const auto eq = token.find('=');
        if (eq == std::string::npos) return std::nullopt;
        if (!ParseSetting(Lower(token.substr(0, eq)), token.substr(eq + 1), change)) {
            return std::nullopt;
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return change;
}

void ApplyChange(const LineChange& change, termios& tio) {
    if (change.speed) {
        cfsetispeed(&tio, *change.speed);
        cfsetospeed(&tio, *change.speed);
    }
    if (change.parity) tio.c_cflag = (tio.c_cflag & ~tcflag_t{PARENB | PARODD}) | *change.parity;
    if (change.size) tio.c_cflag = (tio.c_cflag & ~tcflag_t{CSIZE}) | *change.size;
    if (change.twoStopBits) {
        tio.c_cflag =
            *change.twoStopBits ? (tio.c_cflag | CSTOPB) : (tio.c_cflag & ~tcflag_t{CSTOPB});
    }
}

bool SameLine(const termios& a, const termios& b) {
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB;
    return cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b) &&
           (a.c_cflag & kLineBits) == (b.c_cflag & kLineBits);
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Only a character device can be a serial port; anything else (a file, a folder, a pipe) is
// refused without being opened, since opening a pipe for writing already disturbs its reader.
bool IsCharacterDevice(const std::string& path, int& error) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return S_ISCHR(node.st_mode);
}

}  // namespace

// VMIN 1 with O_NONBLOCK makes an empty queue answer EAGAIN, so a read of 0 bytes can only
// mean that the line has hung up.
void MakeRaw8N1(termios& tio) {
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
}

int ApplyLineMode(int fd, const std::string& mode) {
    const auto change = ParseMode(mode);
    if (!change) return EINVAL;
    termios previous{};
    if (::tcgetattr(fd, &previous) != 0) return errno;
    termios wanted = previous;
    ApplyChange(*change, wanted);
    // tcsetattr succeeds when any part of the request was taken, so the port is read back and
    // a partial change is undone.
    termios actual{};
    int error = 0;
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0 || ::tcgetattr(fd, &actual) != 0) {
        error = errno;
    } else if (!SameLine(actual, wanted)) {
        error = EINVAL;
    }
    if (error != 0) ::tcsetattr(fd, TCSANOW, &previous);
    return error;
}

std::string DevicePathForPort(const std::string& portName) {
    // A device server's address is no node; a name of that form that does not parse leads
    // nowhere rather than to a file of that name.
    if (LooksLikeNetPortName(portName)) return ParseNetPortName(portName) ? portName : "";
    std::string name = portName;
    // The form other systems use for serial ports ("\\.\COM1") names the same port.
    static const std::string kDevicePrefix = "\\\\.\\";
    if (name.rfind(kDevicePrefix, 0) == 0) name.erase(0, kDevicePrefix.size());
    // A NUL would cut the path short where the system reads it.
    if (name.empty() || HasControlCharacter(name)) return {};
    if (name.front() == '/') return name;
    // A bare name is a node directly under /dev, never a way out of it.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
    if (name.size() > 3 && Lower(name.substr(0, 3)) == "com") {
        const auto number = ParseUnsigned(name.substr(3));
        if (number && *number >= 1 && *number <= 256) {
            return "/dev/ttyS" + std::to_string(*number - 1);
        }
    }
    return "/dev/" + name;
}

CComThread::CComThread() = default;

CComThread::~CComThread() {
    Close();
}

bool CComThread::Fail(EPortFault fault, int error) {
    lastError_ = MakePortError(fault, error, path_);
    return false;
}

bool CComThread::Fail(int error) {
    lastError_ = PortErrorFromErrno(error, path_);
    return false;
}

bool CComThread::Open(const std::string& portName, FrameSink sink, LostSink lost) {
    Close();
    lostError_.store(0);
    roundTrip_.reset();
    path_ = DevicePathForPort(portName);
    if (path_.empty()) {
        lastError_ = MakePortError(EPortFault::BadName, 0, portName);
        return false;
    }
    if (LooksLikeNetPortName(path_)) return OpenNet(std::move(sink), std::move(lost));
    int statError = 0;
    if (!IsCharacterDevice(path_, statError)) {
        return statError != 0 ? Fail(statError) : Fail(EPortFault::NotATerminal, ENOTTY);
    }
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        return Fail(error);
    };
    // A character device that is no terminal (/dev/null, a sound card) has no line settings;
    // it is left before anything is written to it or changed on it.
    termios saved{};
    if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return Fail(EPortFault::NotATerminal, ENOTTY);
    }
    // TIOCEXCL alone does not stop a privileged second opener, nor one in this same process;
    // the lock on the open file does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    termios tio = saved;
    MakeRaw8N1(tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(error);
    }
    // Bytes left over from before the port was ours belong to no transaction; how many there
    // were is kept, since they may be a reply to a request another program sent.
    int leftOver = 0;
    droppedAtOpen_.store(::ioctl(fd, FIONREAD, &leftOver) == 0 && leftOver > 0
                             ? static_cast<std::size_t>(leftOver)
                             : 0);
    ::tcflush(fd, TCIFLUSH);

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fd_ = fd;
    savedTermios_ = saved;
    if (wake < 0) {
        const int error = errno;
        Close();
        return Fail(error);
    }
    wakeFd_ = wake;
    if (IsUsbSerial(path_)) RequestLowLatency();
    return StartReader(std::move(sink), std::move(lost));
}

bool CComThread::OpenNet(FrameSink sink, LostSink lost) {
    auto net = std::make_unique<CNetLink>();
    if (const CPortError error = net->Open(path_, 9600)) {
        lastError_ = error;
        return false;
    }
    return AdoptNet(std::move(net), std::move(sink), std::move(lost));
}

bool CComThread::StartOpen(const std::string& portName, const std::string& mode,
                           std::function<void()> done) {
    Close();
    lostError_.store(0);
    roundTrip_.reset();
    path_ = DevicePathForPort(portName);
    if (path_.empty() || !LooksLikeNetPortName(path_)) {
        lastError_ = MakePortError(EPortFault::BadName, 0, portName);
        return false;
    }
    const auto change = ParseMode(mode);
    if (!change) {
        Fail(EPortFault::LineSettings, EINVAL);
        lastError_.detail = mode;
        return false;
    }
    lastError_ = CPortError{};
    opening_ =
        std::make_unique<CNetOpening>(path_, change->net.baud.value_or(9600), std::move(done));
    return true;
}

bool CComThread::FinishOpen(FrameSink sink, LostSink lost) {
    if (!opening_) return false;
    CPortError error;
    std::unique_ptr<CNetLink> net = opening_->Take(error);
    opening_.reset();
    if (!net) {
        lastError_ = error;
        return false;
    }
    return AdoptNet(std::move(net), std::move(sink), std::move(lost));
}

bool CComThread::AdoptNet(std::unique_ptr<CNetLink> net, FrameSink sink, LostSink lost) {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return Fail(errno);
    wakeFd_ = wake;
    fd_ = net->Fd();
    roundTrip_ = net->RoundTrip();
    net->SetReaderRunning(true);
    net_ = std::move(net);
    return StartReader(std::move(sink), std::move(lost));
}

bool CComThread::StartReader(FrameSink sink, LostSink lost) {
    assembler_.Reset();  // nothing of the last port's bytes carries over
    sink_ = sink ? std::move(sink) : FrameSink([](Bytes) {});
    lost_ = std::move(lost);
    running_.store(true);
    try {
        reader_ = StartWorker(&CComThread::ReaderLoop, this);
    } catch (const std::system_error& e) {
        running_.store(false);
        const int error = e.code().value();
        Close();
        return Fail(error);
    }
    lastError_ = CPortError{};
    return true;
}

void CComThread::RequestLowLatency() {
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0) return;
    if (static_cast<unsigned>(serial.flags) & ASYNC_LOW_LATENCY) return;
    const int before = serial.flags;
    serial.flags = static_cast<int>(static_cast<unsigned>(serial.flags) | ASYNC_LOW_LATENCY);
    if (::ioctl(fd_, TIOCSSERIAL, &serial) == 0) savedSerialFlags_ = before;
}

void CComThread::RestorePort() {
    if (savedSerialFlags_ >= 0) {
        serial_struct serial{};
        if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
            serial.flags = savedSerialFlags_;
            ::ioctl(fd_, TIOCSSERIAL, &serial);
        }
        savedSerialFlags_ = -1;
    }
    // The next program to open the port finds it as this one did (a terminal emulator's line
    // discipline, say). A port that went away refuses, which is of no consequence.
    ::tcsetattr(fd_, TCSANOW, &savedTermios_);
}

bool CComThread::ApplyLineSettings(const std::string& mode) {
    if (fd_ < 0 || !running_.load()) {
        const int lost = lostError_.load();
        return lost != 0 ? Fail(EPortFault::Lost, lost) : Fail(EBADF);
    }
    int error = 0;
    if (net_) {
        // Over raw TCP the speed is the device server's: a well-formed mode is taken as it is.
        const auto change = ParseMode(mode);
        error = !change ? EINVAL : net_->IsRfc2217() ? net_->SetLine(change->net) : 0;
    } else {
        error = ApplyLineMode(fd_, mode);
    }
    if (error != 0) {
        Fail(EPortFault::LineSettings, error);
        lastError_.detail = mode;
        return false;
    }
    return true;
}

CPortError CComThread::LastError() const {
    // Once the port has gone, that is the reason whatever else failed on the way.
    const int lost = lostError_.load();
    if (lost != 0) return MakePortError(EPortFault::Lost, lost, path_);
    return lastError_;
}

// A message that cannot go out whole must not go out later either: what the driver still holds
// of it is discarded, so that it cannot reach the line glued to the front of the next request.
bool CComThread::AbandonWrite(EPortFault fault, int error) {
    ::tcflush(fd_, TCOFLUSH);
    if (fault == EPortFault::WriteStalled) {
        Fail(fault, error);
        lastError_.detail = std::to_string(kWriteStallMs / 1000) + " s";
        return false;
    }
    return Fail(error);
}

bool CComThread::Write(const Bytes& bytes) {
    if (fd_ < 0 || !running_.load()) {
        const int lost = lostError_.load();
        return lost != 0 ? Fail(EPortFault::Lost, lost) : Fail(EBADF);
    }
    if (net_) {
        // Taken by the socket is as far as a write can be followed: the reply time-out counts
        // from here, and the echo comes back through the network like the reply.
        const int error = net_->Write(bytes);
        if (error == ETIMEDOUT) return AbandonWrite(EPortFault::WriteStalled, error);
        return error == 0 || Fail(error);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return AbandonWrite(EPortFault::System, EIO);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return AbandonWrite(EPortFault::System, errno);
        pollfd out{fd_, POLLOUT, 0};
        const int ready = ::poll(&out, 1, kWriteStallMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return AbandonWrite(EPortFault::System, errno);
        if (ready == 0) return AbandonWrite(EPortFault::WriteStalled, ETIMEDOUT);
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL))
            return AbandonWrite(EPortFault::System, EIO);
    }
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return true;
}

void CComThread::Close() {
    opening_.reset();  // never waited for
    running_.store(false);
    if (reader_.joinable()) {
        // One increment of a fresh counter cannot fail; the reader's poll() returns at once.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (net_) {
        net_.reset();  // closes the socket, which fd_ only borrowed
        fd_ = -1;
    }
    if (fd_ >= 0) {
        RestorePort();
        // The exclusive flag lives on the terminal, which may outlive this descriptor (the
        // slave of a pseudo-terminal does while its master is open).
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    sink_ = nullptr;
    lost_ = nullptr;
}

void CComThread::MarkLost(int error) {
    lostError_.store(error != 0 ? error : EIO);
    running_.store(false);
    if (lost_) lost_();
}

int CComThread::QueuedBytes() const {
    int queued = 0;
    return ::ioctl(fd_, FIONREAD, &queued) == 0 ? std::max(queued, 0) : 0;
}

std::uint64_t CComThread::BytesArrived() {
    std::lock_guard lock(readMutex_);
    const std::uint64_t read = bytesRead_.load();
    return fd_ >= 0 && running_.load() ? read + static_cast<std::uint64_t>(QueuedBytes()) : read;
}

Bytes CComThread::DiscardInput(const std::function<void()>& whileHeld) {
    std::lock_guard lock(readMutex_);
    const auto half = assembler_.Held();
    Bytes dropped(half.begin(), half.end());
    assembler_.Reset();
    if (net_ && running_.load()) {
        const std::size_t before = dropped.size();
        for (int pieces = 0; pieces < 16 && QueuedBytes() > 0; ++pieces) {
            if (net_->Read(dropped) != 0) break;  // a connection that has gone is the reader's
        }
        bytesRead_.fetch_add(dropped.size() - before);
    } else if (fd_ >= 0 && running_.load()) {
        // A few pieces at most: a line that never stops talking is not waited for.
        std::uint8_t piece[kReadPiece];
        for (int pieces = 0; pieces < 16; ++pieces) {
            const int queued = QueuedBytes();
            if (queued <= 0) break;
            const ssize_t n =
                ::read(fd_, piece, std::min(static_cast<std::size_t>(queued), kReadPiece));
            if (n <= 0) break;  // a line that has gone is the reader's to find
            bytesRead_.fetch_add(static_cast<std::uint64_t>(n));
            dropped.insert(dropped.end(), piece, piece + n);
        }
    }
    if (whileHeld) whileHeld();
    return dropped;
}

std::size_t CComThread::BytesHeld() {
    std::lock_guard lock(readMutex_);
    const std::size_t held = assembler_.Held().size();
    return fd_ >= 0 && running_.load() ? held + static_cast<std::size_t>(QueuedBytes()) : held;
}

Bytes CComThread::TakeHalfFrame() {
    std::lock_guard lock(readMutex_);
    const auto half = assembler_.Held();
    Bytes taken(half.begin(), half.end());
    assembler_.Reset();
    return taken;
}

void CComThread::Hand(std::span<const std::uint8_t> bytes) {
    if (rawMode_.load()) {
        sink_(Bytes(bytes.begin(), bytes.end()));
    } else {
        assembler_.Feed(bytes, sink_);
    }
}

// What the socket holds now, a few reads at most: a server that never stops talking still
// lets the reader look at its wake-up.
int CComThread::DrainNet() {
    std::lock_guard lock(readMutex_);
    for (int pieces = 0; pieces < 16; ++pieces) {
        Bytes data;
        const int error = net_->Read(data);
        if (error == EAGAIN) return 0;
        if (error != 0) return error;
        bytesRead_.fetch_add(data.size());
        if (!data.empty()) Hand(data);
    }
    return 0;
}

int CComThread::Drain() {
    if (net_) return DrainNet();
    std::lock_guard lock(readMutex_);
    std::uint8_t piece[kReadPiece];
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0) return errno != 0 ? errno : EIO;
    // At least one read even when the count is 0: on a line that has gone away that read is
    // what tells so (it returns 0).
    std::size_t left = static_cast<std::size_t>(std::max(queued, 1));
    while (left > 0) {
        const ssize_t n = ::read(fd_, piece, std::min(left, kReadPiece));
        if (n == 0) return EIO;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return 0;
            return errno;
        }
        const std::size_t k = static_cast<std::size_t>(n);
        bytesRead_.fetch_add(k);
        left -= std::min(left, k);
        Hand(std::span<const std::uint8_t>(piece, k));
    }
    return 0;
}

void CComThread::ReaderLoop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (running_.load()) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            MarkLost(errno);
            return;
        }
        if (!running_.load()) return;
        if (resetFraming_.exchange(false)) {
            std::lock_guard lock(readMutex_);
            assembler_.Reset();
        }
        const short events = fds[0].revents;
        if (events & POLLNVAL) {
            MarkLost(EBADF);
            return;
        }
        // A hung-up terminal stays readable and hung up for ever; whatever it still holds is
        // taken, then the reader stops instead of waking again and again.
        const int error = (events & (POLLIN | POLLHUP | POLLERR)) ? Drain() : 0;
        if (error != 0 || (events & (POLLHUP | POLLERR))) {
            MarkLost(error);
            return;
        }
    }
}

}  // namespace quorlin
