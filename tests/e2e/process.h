// Child processes for end-to-end tests: the simulator with its control pipe, and one run of
// the command-line front end with its output and exit status, or fed one request at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorlin::test {

struct CRunResult {
    int status = -1;  // exit status, or -1 when killed
    std::string out;
    std::string err;
};

// The environment of a child: this process's, with HOME and the settings and state folders
// moved into `home`. Made before fork(): between fork() and exec() the child of a process with
// threads (a simulator's bus thread, a test's reader) may call only async-signal-safe functions,
// and setenv() may allocate and wait for a lock another thread held at the fork.
inline std::vector<std::string> ChildEnvironment(const std::string& home) {
    const std::vector<std::pair<std::string, std::string>> moved = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_STATE_HOME", home + "/.local/state"}};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& m : moved) replaced = replaced || m.first == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& m : moved) env.push_back(m.first + "=" + m.second);
    return env;
}

// Starts `argv` with stdin/stdout/stderr on pipes. The child gets its own HOME (and the
// settings and state folders in it) so that a saved profile of the machine does not leak into
// the test, nor the test's session records into the machine's.
inline pid_t Spawn(const std::vector<std::string>& argv, int& in, int& out, int& err,
                   const std::string& home) {
    int pin[2], pout[2], perr[2];
    if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC)) std::abort();
    const std::vector<std::string> env = ChildEnvironment(home);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        dup2(perr[1], 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    in = pin[1];
    out = pout[0];
    err = perr[0];
    return pid;
}

// Reads both pipes until they close or the deadline passes (then the child is killed).
inline CRunResult Collect(pid_t pid, int out, int err, std::chrono::seconds limit) {
    CRunResult r;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        for (int k = 0; k < 2; ++k) {
            if (!fds[k].revents) continue;
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                (k == 0 ? outOpen : errOpen) = false;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Reads one line from a pipe (the simulator's acknowledgements), with a deadline.
inline std::string ReadLine(int fd, std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// A temporary HOME for the child processes, so that no saved profile of the machine leaks in;
// removed with the object.
class CTempHome {
  public:
    CTempHome() {
        char dir[] = "/tmp/quorlin-test-XXXXXX";
        if (mkdtemp(dir) != nullptr) path_ = dir;
    }
    ~CTempHome() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// quorlin-sim as a child process: its port, and its control lines with their answers.
class CSimProcess {
  public:
    CSimProcess() = default;
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;
    ~CSimProcess() { Stop(); }

    // Starts `argv` (the simulator and its options); false when it printed no port.
    bool Start(const std::vector<std::string>& argv, const std::string& home) {
        pid_ = Spawn(argv, in_, out_, err_, home);
        port_ = ReadLine(out_, std::chrono::seconds(10));
        return !port_.empty();
    }
    const std::string& Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    // The next line of the simulator's output (with --tap, the second line is the tap).
    std::string NextLine() { return ReadLine(out_, std::chrono::seconds(10)); }

    // A control line; returns the simulator's answer ("ok ..." when accepted).
    std::string Control(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
        return ReadLine(out_, std::chrono::seconds(10));
    }

    // "quit": the simulator ends by itself (the end of its input alone does not end it).
    void Stop() { End(true); }
    // The line goes dead at once: the simulator dies and its end of the terminal closes.
    void Kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        End(false);
    }

  private:
    void End(bool quit) {
        if (pid_ <= 0) return;
        if (quit) {
            // A simulator that died already must not take the test with it.
            ::signal(SIGPIPE, SIG_IGN);
            (void)!::write(in_, "quit\n", 5);
        }
        ::close(in_);
        Collect(pid_, out_, err_, std::chrono::seconds(10));
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string port_;
};

// One quorlin-cli run fed one request at a time on its standard input.
class CCliSession {
  public:
    CCliSession(const std::vector<std::string>& argv, const std::string& home) {
        pid_ = Spawn(argv, in_, out_, err_, home);
    }
    ~CCliSession() {
        if (pid_ > 0) Finish();
    }
    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Posts one request and returns the line it logs.
    std::string Request(const std::string& line) {
        if (!Send(line)) return "(cannot write to quorlin-cli)";
        return ReadLine(out_, std::chrono::seconds(30));
    }
    std::string NextLine(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return ReadLine(out_, limit);
    }
    // The next line on standard error, while the program runs.
    std::string NextErrorLine(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return ReadLine(err_, limit);
    }
    // Waits for the run to end by itself, its input still open.
    CRunResult WaitForExit(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const CRunResult r = Collect(pid_, out_, err_, limit);
        ::close(in_);
        pid_ = -1;
        return r;
    }
    // End of input: the run ends once the engine is idle.
    CRunResult Finish() {
        ::close(in_);
        const CRunResult r = Collect(pid_, out_, err_, std::chrono::seconds(60));
        pid_ = -1;
        return r;
    }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace quorlin::test
