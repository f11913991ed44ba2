// Opening a port with care: what is refused before anything is written, why (the reason the
// operator is told), and the port left as it was found when it is closed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/com_thread.h"
#include "link/port_error.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorlin-port-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsRoot() {
    return ::geteuid() == 0;
}

TEST(PortOpen, RefusedBeforeAnythingIsWritten) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string file = dir / "settings.txt";
    std::ofstream(file) << "keep me";
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader on the pipe would see whatever a careless open wrote into it.
    const int fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);

    struct Case {
        std::string name;
        EPortFault fault;
    };
    const Case cases[] = {
        {file, EPortFault::NotATerminal},
        {dir.Path(), EPortFault::NotATerminal},
        {fifo, EPortFault::NotATerminal},
        {"/dev/null", EPortFault::NotATerminal},  // a character device, but no terminal
        {dir / "absent", EPortFault::NoSuchPort},
        {file + "/below-a-file", EPortFault::NoSuchPort},
        {"/dev/quorlin-no-such-port", EPortFault::NoSuchPort},
        {"", EPortFault::BadName},
        {"..", EPortFault::BadName},
        {"../tmp/x", EPortFault::BadName},
        {"serial/by-id/usb-x", EPortFault::BadName},
        {"ttyUSB0..", EPortFault::BadName},
        {std::string("ttyUSB0\0/x", 10), EPortFault::BadName},
        {"tty\nUSB0", EPortFault::BadName},
        {"\\\\.\\../etc", EPortFault::BadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComThread port;
        EXPECT_FALSE(port.Open(c.name, [](Bytes) {}));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastError().fault, c.fault) << PortErrorText(port.LastError());
        EXPECT_FALSE(PortErrorText(port.LastError()).empty());
        EXPECT_FALSE(port.Write({40, 0, 182, 254, 33}));
    }
    EXPECT_EQ(ReadAll(file), "keep me");
    char got[8];
    EXPECT_LE(::read(fifoReader, got, sizeof got), 0);
    ::close(fifoReader);
}

// The device end of a pseudo-terminal, with the slave left in the state a terminal program
// would leave it: canonical, echoing, at 2400 baud.
class CookedPty {
  public:
    CookedPty() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_iflag |= ICRNL;
        tio.c_oflag |= OPOST;
        cfsetispeed(&tio, B2400);
        cfsetospeed(&tio, B2400);
        ::tcsetattr(slave_, TCSANOW, &tio);
        path_ = ::ttyname(slave_);
    }
    ~CookedPty() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    CookedPty(const CookedPty&) = delete;
    CookedPty& operator=(const CookedPty&) = delete;

    const std::string& Path() const { return path_; }
    termios Settings() const {
        termios tio{};
        ::tcgetattr(slave_, &tio);
        return tio;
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

bool SameTerminal(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           cfgetispeed(&a) == cfgetispeed(&b) && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(PortOpen, CloseGivesThePortItsOwnSettingsBack) {
    CookedPty pty;
    ASSERT_FALSE(pty.Path().empty());
    const termios before = pty.Settings();
    CComThread port;
    for (int round = 0; round < 2; ++round) {  // also after a change of rate
        ASSERT_TRUE(port.Open(pty.Path(), nullptr)) << PortErrorText(port.LastError());
        const termios open = pty.Settings();
        EXPECT_FALSE(SameTerminal(open, before));
        EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
        if (round == 1) {
            EXPECT_TRUE(port.ApplyLineSettings("baud=19200"));
        }
        port.Close();
        EXPECT_TRUE(SameTerminal(pty.Settings(), before)) << "round " << round;
    }
}

TEST(PortOpen, SecondOpenerIsToldThePortIsBusyAndChangesNothing) {
    CookedPty pty;
    const termios before = pty.Settings();
    CComThread first;
    ASSERT_TRUE(first.Open(pty.Path(), nullptr)) << PortErrorText(first.LastError());
    const termios open = pty.Settings();
    CComThread second;
    EXPECT_FALSE(second.Open(pty.Path(), nullptr));
    EXPECT_EQ(second.LastError().fault, EPortFault::Busy);
    EXPECT_NE(PortErrorText(second.LastError()).find("another program"), std::string::npos);
    second.Close();
    EXPECT_TRUE(SameTerminal(pty.Settings(), open));
    first.Close();
    EXPECT_TRUE(SameTerminal(pty.Settings(), before));
    EXPECT_TRUE(second.Open(pty.Path(), nullptr)) << PortErrorText(second.LastError());
}

TEST(PortOpen, PermissionDeniedNamesTheReason) {
    if (IsRoot()) GTEST_SKIP() << "the superuser may open any node";
    CookedPty pty;
    ASSERT_EQ(::chmod(pty.Path().c_str(), 0), 0);
    CComThread port;
    EXPECT_FALSE(port.Open(pty.Path(), nullptr));
    EXPECT_EQ(port.LastError().fault, EPortFault::PermissionDenied);
    EXPECT_NE(PortErrorText(port.LastError()).find("permission denied"), std::string::npos);
}

TEST(PortOpen, LostPortIsToldOnceWithItsReason) {
    CookedPty pty;
    std::atomic<int> told{0};
    CComThread port;
    ASSERT_TRUE(port.Open(pty.Path(), nullptr, [&] { ++told; }));
    EXPECT_FALSE(port.LastError());
    pty.CloseMaster();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (told.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError().fault, EPortFault::Lost);
    EXPECT_FALSE(port.Write({1}));
    EXPECT_EQ(port.LastError().fault, EPortFault::Lost);
    port.Close();
    EXPECT_EQ(told.load(), 1);

    // A later open that fails says why that open failed, not that the old port was lost.
    EXPECT_FALSE(port.Open("/dev/quorlin-no-such-port", nullptr));
    EXPECT_EQ(port.LastError().fault, EPortFault::NoSuchPort);
}

TEST(PortOpen, RefusedRateIsTheReason) {
    CookedPty pty;
    CComThread port;
    ASSERT_TRUE(port.Open(pty.Path(), nullptr));
    EXPECT_FALSE(port.ApplyLineSettings("baud=12345 parity=N data=8 stop=1"));
    EXPECT_EQ(port.LastError().fault, EPortFault::LineSettings);
    EXPECT_NE(PortErrorText(port.LastError()).find("baud=12345"), std::string::npos);
}

TEST(PortError, SystemErrorsSortIntoReasons) {
    const std::pair<int, EPortFault> cases[] = {
        {ENOENT, EPortFault::NoSuchPort},
        {ENXIO, EPortFault::NoSuchPort},
        {ENODEV, EPortFault::NoSuchPort},
        {EACCES, EPortFault::PermissionDenied},
        {EPERM, EPortFault::PermissionDenied},
        {EBUSY, EPortFault::Busy},
        {ENOTTY, EPortFault::NotATerminal},
        {EISDIR, EPortFault::NotATerminal},
        {EIO, EPortFault::System},
        {ENOMEM, EPortFault::System},
    };
    for (const auto& [error, fault] : cases) {
        SCOPED_TRACE(error);
        const CPortError e = PortErrorFromErrno(error, "/dev/quorlin-no-such-port");
        EXPECT_EQ(e.fault, fault);
        EXPECT_EQ(e.error, error);
        EXPECT_EQ(e.port, "/dev/quorlin-no-such-port");
    }
}

TEST(PortError, EveryReasonHasItsText) {
    CPortError dialout = MakePortError(EPortFault::PermissionDenied, EACCES, "/dev/ttyUSB0");
    dialout.group = "dialout";
    dialout.joinHelps = true;
    CPortError locked = dialout;
    locked.joinHelps = false;
    CPortError refused = MakePortError(EPortFault::LineSettings, EINVAL, "/dev/ttyS0");
    refused.detail = "baud=300";

    const std::pair<CPortError, std::vector<std::string>> cases[] = {
        {CPortError{}, {}},
        {MakePortError(EPortFault::NoSuchPort, ENOENT, "/dev/ttyUSB77"), {"no such port"}},
        {dialout,
         {"permission denied", "\"dialout\"", "sudo usermod -aG dialout $USER", "log in again"}},
        {locked, {"permission denied", "may not read and write"}},
        {MakePortError(EPortFault::Busy, EBUSY, "/dev/ttyS0"), {"busy", "another program"}},
        {MakePortError(EPortFault::NotATerminal, ENOTTY, "/etc/passwd"), {"not a terminal"}},
        {MakePortError(EPortFault::BadName, 0, "../x"), {"not a port name", "\"..\""}},
        {MakePortError(EPortFault::BadName, 0, ""), {"no port name given"}},
        {MakePortError(EPortFault::Lost, EIO, "/dev/ttyUSB0"), {"lost", "unplugged or hung up"}},
        {refused, {"refused", "baud=300"}},
        {MakePortError(EPortFault::System, ENOMEM, "/dev/ttyS0"), {std::strerror(ENOMEM)}},
    };
    for (const auto& [error, parts] : cases) {
        const std::string text = PortErrorText(error);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.empty(), parts.empty());
        for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(PortErrorText(locked).find("usermod"), std::string::npos);
}

// The group named is the one that owns the node; joining it is suggested only when the node
// lets its group read and write and this process is not in that group already.
TEST(PortError, PermissionNamesTheNodesGroup) {
    TempDir dir;
    const std::string node = dir / "ttyFake";
    std::ofstream(node) << "";

    struct Case {
        mode_t mode;
        bool foreignGroup;  // the node belongs to a group this process is not in
        bool joinHelps;
    };
    const Case cases[] = {
        {0660, false, false},  // already in the group: joining changes nothing
        {0660, true, true},
        {0600, true, false},  // the group may not use it either
        {0640, true, false},
    };
    // Only the superuser can give a node to a group it is not in itself.
    const group* nogroup = ::getgrnam("nogroup");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode << " foreign " << c.foreignGroup);
        if (c.foreignGroup && (!IsRoot() || nogroup == nullptr)) continue;
        const gid_t gid = c.foreignGroup ? nogroup->gr_gid : ::getegid();
        ASSERT_EQ(::chown(node.c_str(), static_cast<uid_t>(-1), gid), 0);
        ASSERT_EQ(::chmod(node.c_str(), c.mode), 0);
        const CPortError e = PortErrorFromErrno(EACCES, node);
        EXPECT_EQ(e.fault, EPortFault::PermissionDenied);
        const group* owner = ::getgrgid(gid);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(e.group, owner->gr_name);
        EXPECT_EQ(e.joinHelps, c.joinHelps);
        const bool hinted = PortErrorText(e).find("usermod -aG " + e.group) != std::string::npos;
        EXPECT_EQ(hinted, c.joinHelps);
    }
}

}  // namespace
}  // namespace quorlin
