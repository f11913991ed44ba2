// ser2net, the device server of Debian, as a child process: it exposes a pseudo-terminal (the
// simulated bus) on two loopback ports, one as telnet with RFC 2217 and one as raw TCP. The
// ports are picked free at run time; the config file is written to a folder of the caller's.
// Stop() and Start() again keep the same ports, as a device server restarted does.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quorlin::test {

class CSer2Net {
  public:
    // The program, or empty when it is not installed (scripts/install-deps.sh installs it).
    static std::string Program() {
        for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/sbin/ser2net"}) {
            if (::access(path, X_OK) == 0) return path;
        }
        return {};
    }

    // A loopback port nobody listens on now, by the kernel's choice.
    static std::uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        std::uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

    // The config for `device`: the same text the README shows, on the two ports given.
    static std::string Config(const std::string& device, std::uint16_t rfc2217, std::uint16_t raw) {
        std::ostringstream yaml;
        yaml << "connection: &bus-rfc2217\n"
             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217 << "\n"
             << "  connector: serialdev," << device << ",9600n81,local\n"
             << "  options:\n"
             << "    kickolduser: true\n"
             << "connection: &bus-raw\n"
             << "  accepter: tcp,127.0.0.1," << raw << "\n"
             << "  connector: serialdev," << device << ",9600n81,local\n"
             << "  options:\n"
             << "    kickolduser: true\n";
        return yaml.str();
    }

    CSer2Net(std::string device, std::string folder)
        : device_(std::move(device)), folder_(std::move(folder)) {
        rfc2217_ = FreePort();
        raw_ = FreePort();
        std::ofstream(folder_ + "/ser2net.yaml") << Config(device_, rfc2217_, raw_);
    }
    ~CSer2Net() { Stop(); }
    CSer2Net(const CSer2Net&) = delete;
    CSer2Net& operator=(const CSer2Net&) = delete;

    std::string Rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_); }
    std::string Raw() const { return "tcp://127.0.0.1:" + std::to_string(raw_); }

    // Starts it in the foreground (-n), without UUCP lock files (-u), and waits until both
    // ports listen. False when it could not be started or did not listen in time.
    bool Start() {
        const std::string program = Program();
        if (program.empty()) return false;
        const std::string config = folder_ + "/ser2net.yaml";
        const std::string pidFile = folder_ + "/ser2net.pid";
        const std::string log = folder_ + "/ser2net.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), "-P",
                    pidFile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Listening(rfc2217_) && Listening(raw_)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends it as a device server that is switched off: every connection closes.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

  private:
    // A socket in LISTEN state on 127.0.0.1:port, as the kernel lists them (no connection is
    // made: one would open the device).
    static bool Listening(std::uint16_t port) {
        std::ifstream table("/proc/net/tcp");
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local == wanted && state == "0A") return true;
        }
        return false;
    }

    std::string device_;
    std::string folder_;
    std::uint16_t rfc2217_ = 0;
    std::uint16_t raw_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quorlin::test
