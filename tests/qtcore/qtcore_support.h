// Helpers for the QtCore adapter's tests.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <functional>
#include <string>

namespace quorlin::test {

// The device end of a pseudo-terminal. termios calls on the master act on the slave's
// settings, so a test sees the rate the driver set; closing the master hangs the port up, as
// unplugging an adapter does.
class CPtyDevice {
  public:
    CPtyDevice() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
        if (slave_ >= 0) ::close(slave_);  // the driver opens it by name
    }
    ~CPtyDevice() { CloseMaster(); }
    CPtyDevice(const CPtyDevice&) = delete;
    CPtyDevice& operator=(const CPtyDevice&) = delete;

    QString Path() const { return QString::fromStdString(path_); }
    speed_t Speed() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master_, &tio), 0);
        return cfgetospeed(&tio);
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

// Runs the event loop until `condition` holds or `timeoutMs` has passed; the result says which.
// For events posted from other threads; never a stand-in for a fixed delay.
bool WaitForEvents(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace quorlin::test
