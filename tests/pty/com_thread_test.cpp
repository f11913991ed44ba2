// The serial port and its reader thread over real pseudo-terminal pairs: the test plays the
// device on the master side, CComThread opens the slave by its path.
//
// These tests also run under ThreadSanitizer, in a build directory of their own:
//
//   cmake -S . -B build-tsan -G Ninja -DQUORLIN_TSAN=ON -DQUORLIN_GUI=OFF
//   cmake --build build-tsan --target pty_tests && build-tsan/tests/pty_tests
#include "link/com_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorlin {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 5s;  // generous: the machine may be busy

// Re-checks a condition that no event announces (bytes taken from a queue, the reader gone)
// until it holds or the patience runs out.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

Bytes Frame(std::uint8_t destination, std::size_t dataLength, std::uint8_t fill = 0x5a) {
    Bytes f(dataLength + kMessageOverhead, fill);
    f[0] = destination;
    f[1] = static_cast<std::uint8_t>(dataLength);
    return f;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The device end of a pseudo-terminal. The slave descriptor from openpty stays open so the
// test can see how many bytes wait in the port's receive queue.
class PtyPair {
  public:
    PtyPair() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        path_ = ::ttyname(slave_);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& Path() const { return path_; }
    int SlaveFd() const { return slave_; }

    void Send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << std::strerror(errno);
            done += static_cast<std::size_t>(n);
        }
    }

    // What the port wrote, up to n bytes, gathered for at most the patience.
    Bytes Receive(std::size_t n) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t k = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
            if (k <= 0) break;
            got.insert(got.end(), buf, buf + k);
        }
        return got;
    }

    // Bytes the port wrote that have reached the device and wait for it to read them.
    int QueuedForDevice() const {
        int n = -1;
        ::ioctl(master_, FIONREAD, &n);
        return n;
    }

    // Bytes written by the device that the port's reader has not read yet.
    int QueuedForPort() const {
        int n = -1;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// The sink: keeps the frames in order for the test thread. While held, the reader stays
// inside the sink after handing over a frame, so the device can queue bytes behind it.
class FrameCollector {
  public:
    CComThread::FrameSink Sink() {
        return [this](Bytes frame) {
            std::unique_lock lock(mutex_);
            frames_.push_back(std::move(frame));
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        };
    }

    std::optional<Bytes> Next() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [this] { return !frames_.empty(); })) {
            return std::nullopt;
        }
        Bytes f = std::move(frames_.front());
        frames_.pop_front();
        return f;
    }

    std::vector<Bytes> NextN(std::size_t n) {
        std::vector<Bytes> got;
        while (got.size() < n) {
            auto f = Next();
            if (!f) break;
            got.push_back(std::move(*f));
        }
        return got;
    }

    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> frames_;
    bool held_ = false;
};

class ComThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.Path().empty());
        ASSERT_TRUE(port.Open(pty.Path(), frames.Sink())) << PortErrorText(port.LastError());
    }
    void TearDown() override {
        frames.Release();
        port.Close();
    }

    // Leaves `partial` held in the reader's frame assembly, and nothing else. The bytes follow
    // a complete frame in one write, which reaches the port's queue in one piece; the reader is
    // caught in the sink with that frame, so the partial bytes were read in the same piece and
    // whatever the device sends next comes in a later read.
    void HoldPartialFrame(const Bytes& partial) {
        const Bytes marker{9, 0, 9, 0, 9};
        frames.Hold();
        pty.Send(Join({marker, partial}));
        EXPECT_EQ(frames.Next(), marker);
    }

    PtyPair pty;
    FrameCollector frames;
    CComThread port;
};

TEST_F(ComThreadTest, FrameSplitOverTwoReadsIsPostedOnce) {
    HoldPartialFrame({1, 0});
    frames.Release();
    pty.Send({48, 0, 55});
    EXPECT_EQ(frames.Next(), (Bytes{1, 0, 48, 0, 55}));
}

TEST_F(ComThreadTest, TwoFramesInOneWriteArriveInOrder) {
    const Bytes echo{40, 0, 182, 254, 33};
    const Bytes reply{1, 1, 1, 0, 9, 9};
    pty.Send(Join({echo, reply}));
    EXPECT_EQ(frames.NextN(2), (std::vector<Bytes>{echo, reply}));
}

TEST_F(ComThreadTest, ResetFramingDropsHeldBytes) {
    HoldPartialFrame({40, 0, 182});
    port.SetResetFraming();  // seen at the next wake-up, after the 3 bytes were stored
    frames.Release();
    const Bytes ack{1, 0, 48, 0, 55};
    const Bytes next{1, 2, 3, 0, 7, 7, 4};
    pty.Send(ack);
    EXPECT_EQ(frames.Next(), ack);
    pty.Send(next);  // nothing else came in between
    EXPECT_EQ(frames.Next(), next);
}

// Before a new request goes out, whatever has reached the port is dropped at once: the half-cut
// frame the reader holds and the bytes still waiting to be read, while the reader is held, and
// the count says how many. The next bytes start a new frame.
TEST_F(ComThreadTest, DiscardInputDropsWhatCameBefore) {
    HoldPartialFrame({1, 11, 200});  // the start of a long frame, held by the reader
    pty.Send({5, 6, 7, 8});          // behind it, while the reader is held in the sink
    ASSERT_TRUE(WaitUntil([&] { return pty.QueuedForPort() == 4; }));
    frames.Release();
    const std::uint64_t arrived = port.BytesArrived();  // read by now, or still waiting
    bool held = false;
    EXPECT_EQ(port.DiscardInput([&] { held = true; }), (Bytes{1, 11, 200, 5, 6, 7, 8}));
    EXPECT_TRUE(held);
    EXPECT_EQ(port.BytesArrived(), arrived) << "every byte that arrived was counted once";
    const Bytes ack{1, 0, 48, 0, 55};
    pty.Send(ack);
    EXPECT_EQ(frames.Next(), ack);
    EXPECT_TRUE(port.DiscardInput().empty());
}

// At a time-out the engine takes the frame that began and never ended: the reader hands it over
// once and starts the next frame on the next byte.
TEST_F(ComThreadTest, TakeHalfFrameHandsOverTheFrameThatNeverEnded) {
    HoldPartialFrame({1, 11, 200});
    frames.Release();
    EXPECT_EQ(port.TakeHalfFrame(), (Bytes{1, 11, 200}));
    EXPECT_TRUE(port.TakeHalfFrame().empty());
    const Bytes ack{1, 0, 48, 0, 55};
    pty.Send(ack);
    EXPECT_EQ(frames.Next(), ack);
}

TEST_F(ComThreadTest, RawModePostsEachReadUnframed) {
    port.SetRawMode(true);
    for (std::uint8_t b : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{250}}) {
        pty.Send({b});
        EXPECT_EQ(frames.Next(), Bytes{b});
    }
    // Back to framing: a fresh frame after a reset is cut by its length byte again.
    port.SetRawMode(false);
    port.SetResetFraming();
    const Bytes ack{1, 0, 48, 0, 55};
    pty.Send(Join({ack, ack}));
    EXPECT_EQ(frames.NextN(2), (std::vector<Bytes>{ack, ack}));
}

TEST_F(ComThreadTest, LongestFrameArrivesWhole) {
    Bytes longest = Frame(1, 255);
    longest.back() = 0xee;
    pty.Send(longest);
    EXPECT_EQ(frames.Next(), longest);
}

TEST_F(ComThreadTest, QueueLongerThanOneReadKeepsEveryByte) {
    const Bytes first{1, 0, 48, 0, 55};
    std::vector<Bytes> rest;
    for (std::size_t length : {0u, 255u, 1u, 251u, 252u, 255u, 17u, 0u}) {
        rest.push_back(Frame(static_cast<std::uint8_t>(rest.size()), length,
                             static_cast<std::uint8_t>(length)));
    }
    const Bytes queued = Join(rest);
    ASSERT_GT(queued.size(), 4 * 256u);

    frames.Hold();  // the reader stays in the sink with the first frame
    pty.Send(first);
    ASSERT_EQ(frames.Next(), first);
    pty.Send(queued);
    ASSERT_TRUE(WaitUntil([&] { return pty.QueuedForPort() == static_cast<int>(queued.size()); }));
    frames.Release();
    EXPECT_EQ(frames.NextN(rest.size()), rest);
}

TEST_F(ComThreadTest, WriteHandsEveryByteToTheDevice) {
    const Bytes request = Frame(40, 255, 0x33);
    EXPECT_TRUE(port.Write(request));
    EXPECT_EQ(pty.Receive(request.size()), request);
}

TEST_F(ComThreadTest, WriteToADeviceThatStopsReadingFailsInsteadOfHanging) {
    // Far more than the pseudo-terminal buffers; the device side never reads.
    EXPECT_FALSE(port.Write(Bytes(1 << 20, 0x55)));
    EXPECT_TRUE(port.LastError());
}

// A write that stalls gives up with its reason and leaves nothing of the message behind: once
// the device has read what had reached it before the stall, the next request is the first
// thing it gets, not the rest of the stalled message glued to its front.
TEST_F(ComThreadTest, StalledWriteIsDiscardedAndTheNextStartsOnACleanLine) {
    EXPECT_FALSE(port.Write(Bytes(1 << 20, 0x55)));
    EXPECT_EQ(port.LastError().fault, EPortFault::WriteStalled);
    EXPECT_NE(PortErrorText(port.LastError()).find("stalled"), std::string::npos);
    EXPECT_TRUE(port.IsOpen()) << "the port stays usable";
    const int reached = pty.QueuedForDevice();
    ASSERT_GT(reached, 0);
    EXPECT_EQ(pty.Receive(static_cast<std::size_t>(reached)),
              Bytes(static_cast<std::size_t>(reached), 0x55));
    const Bytes request{40, 0, 182, 254, 33};
    EXPECT_TRUE(port.Write(request));
    EXPECT_EQ(pty.Receive(request.size()), request);
}

TEST_F(ComThreadTest, WriteFailsWhenClosed) {
    port.Close();
    port.Close();  // a second close does nothing
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Write({40, 0, 182, 254, 33}));
    EXPECT_TRUE(port.LastError());

    CComThread never;
    EXPECT_FALSE(never.Write({40, 0, 182, 254, 33}));
    EXPECT_FALSE(never.ApplyLineSettings("baud=9600 parity=N data=8 stop=1"));
}

TEST_F(ComThreadTest, CloseWhileWaitingThenOpenAnotherPort) {
    port.Close();  // the reader is waiting for bytes; Close must wake and join it
    EXPECT_FALSE(port.IsOpen());

    PtyPair other;
    FrameCollector otherFrames;
    ASSERT_TRUE(port.Open(other.Path(), otherFrames.Sink())) << PortErrorText(port.LastError());
    other.Send({1, 0, 48, 0, 55});
    EXPECT_EQ(otherFrames.Next(), (Bytes{1, 0, 48, 0, 55}));
    port.Close();

    // Reopening the first port, as the settings dialog does, works too.
    ASSERT_TRUE(port.Open(pty.Path(), frames.Sink())) << PortErrorText(port.LastError());
    pty.Send({2, 0, 1, 0, 3});
    EXPECT_EQ(frames.Next(), (Bytes{2, 0, 1, 0, 3}));
}

TEST_F(ComThreadTest, SecondOpenerIsRefused) {
    FrameCollector otherFrames;
    CComThread second;
    EXPECT_FALSE(second.Open(pty.Path(), otherFrames.Sink()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.LastError());
    EXPECT_FALSE(second.Write({1}));

    pty.Send({1, 0, 48, 0, 55});  // the first owner is undisturbed
    EXPECT_EQ(frames.Next(), (Bytes{1, 0, 48, 0, 55}));

    port.Close();
    EXPECT_TRUE(second.Open(pty.Path(), otherFrames.Sink())) << PortErrorText(second.LastError());
}

// The threads of this process, by id, and the signals each holds back.
std::map<std::string, unsigned long long> BlockedSignalsByThread() {
    std::map<std::string, unsigned long long> blocked;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) {
                blocked[task.path().filename()] = std::stoull(line.substr(7), nullptr, 16);
            }
        }
    }
    return blocked;
}

// Ctrl-C must reach the main loop at once: a reader blocked on a quiet port never takes it.
TEST(ComThreadSignals, TheReaderLeavesSignalsToTheMainThread) {
    const auto before = BlockedSignalsByThread();
    PtyPair pty;
    FrameCollector frames;
    CComThread port;
    ASSERT_TRUE(port.Open(pty.Path(), frames.Sink())) << PortErrorText(port.LastError());
    int readers = 0;
    for (const auto& [thread, mask] : BlockedSignalsByThread()) {
        if (before.count(thread) != 0) continue;
        ++readers;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            EXPECT_NE(mask & (1ULL << (signal - 1)), 0U) << "signal " << signal;
        }
    }
    // At least the reader: a sanitizer may start a thread of its own beside the first one.
    EXPECT_GE(readers, 1);
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGINT)) << "the opener's own mask is as it was";
    port.Close();
}

double ProcessCpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

TEST_F(ComThreadTest, HangUpEndsTheReaderWithoutSpinning) {
    HoldPartialFrame({40, 0});  // half a frame held when the line goes
    frames.Release();
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !port.IsOpen(); }));
    EXPECT_FALSE(port.Write({40, 0, 182, 254, 33}));

    // A reader that kept waking on the dead line would burn a whole core here.
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.2);

    port.Close();
    PtyPair other;
    ASSERT_TRUE(port.Open(other.Path(), frames.Sink())) << PortErrorText(port.LastError());
    other.Send({1, 0, 48, 0, 55});
    EXPECT_EQ(frames.Next(), (Bytes{1, 0, 48, 0, 55}));
}

TEST_F(ComThreadTest, OpensRaw8N1At9600WithoutFlowControl) {
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(ComThreadTest, LineSettingsFromModeString) {
    struct Case {
        const char* mode;
        bool accepted;
        speed_t speedAfter;  // a refused string leaves the rate before it
    };
    const Case cases[] = {
        {"baud=19200 parity=N data=8 stop=1", true, B19200},
        {"baud=12345 parity=N data=8 stop=1", false, B19200},
        {"baud=4800 parity=N data=8 stop=1", true, B4800},
        {"baud=abc parity=N data=8 stop=1", false, B4800},
        {"baud=9600 parity=Q data=8 stop=1", false, B4800},
        {"baud=9600 parity=N data=9 stop=1", false, B4800},
        {"baud=9600 parity=N data=8 stop=3", false, B4800},
        {"baud=9600 parity=N data=8 stop=1 flow=x", false, B4800},
        {"baud 9600", false, B4800},
        {"", false, B4800},
        {"baud=-9600", false, B4800},
        {"baud=115200 parity=N data=8 stop=1", true, B115200},
        {"baud=1200 parity=N data=8 stop=1", true, B1200},
        {"baud=230400 parity=N data=8 stop=1", true, B230400},
        {"baud=9600 parity=N data=8 stop=1", true, B9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(port.ApplyLineSettings(c.mode), c.accepted);
        termios tio{};
        ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speedAfter);
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
    }
    pty.Send({1, 0, 48, 0, 55});  // the reader still runs after the changes
    EXPECT_EQ(frames.Next(), (Bytes{1, 0, 48, 0, 55}));
}

TEST(DevicePathForPort, NamesLeadToDevices) {
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"},
        {"com3", "/dev/ttyS2"},
        {"\\\\.\\COM2", "/dev/ttyS1"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
        {"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
        // A bare name stays directly under /dev.
        {"pts/4", ""},
        {"..", ""},
        {"ttyS0/..", ""},
        {"\\\\.\\..\\x", ""},
        {"tty\tS0", ""},
        {"", ""},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(DevicePathForPort(name), path) << name;
}

TEST(ComThread, MissingPortStaysClosedWithReason) {
    CComThread port;
    EXPECT_FALSE(port.Open("/dev/quorlin-no-such-port", [](Bytes) {}));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.LastError());
    EXPECT_FALSE(port.Open("", [](Bytes) {}));
    EXPECT_FALSE(port.Write({1, 0, 48, 0, 55}));
}

}  // namespace
}  // namespace quorlin
