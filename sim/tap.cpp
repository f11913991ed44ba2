#include "tap.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin {

CPtyTap::~CPtyTap() {
    if (master_ >= 0) ::close(master_);
}

bool CPtyTap::Open(std::string& error) {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        error = std::string("cannot open a pseudo-terminal for the tap: ") + std::strerror(errno);
        return false;
    }
    // Raw, so that a listener that keeps the settings still gets every byte unchanged; the
    // terminal keeps them after our end of the slave is closed.
    termios tio{};
    const bool ready = ::tcgetattr(slave, &tio) == 0 &&
                       (::cfmakeraw(&tio), ::tcsetattr(slave, TCSANOW, &tio)) == 0 &&
                       ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) == 0 &&
                       ::fcntl(master_, F_SETFD, FD_CLOEXEC) == 0;
    ::close(slave);
    if (!ready) {
        error = std::string("cannot set up the tap: ") + std::strerror(errno);
        ::close(master_);
        master_ = -1;
        return false;
    }
    path_ = name;
    return true;
}

void CPtyTap::Put(std::span<const std::uint8_t> bytes) {
    while (master_ >= 0 && !bytes.empty()) {
        const ssize_t put = ::write(master_, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // full, or gone: the bus goes on without the listener
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
}

}  // namespace quorlin
