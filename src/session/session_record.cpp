#include "session/session_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorlin_version.h"

namespace quorlin {
namespace {

constexpr std::string_view kLogMark = "  ";
constexpr std::string_view kNoteMark = "  [note] ";
constexpr std::string_view kSessionMark = "  [session] ";
constexpr std::string_view kSuffix = ".log";

std::string Reason(int error) {
    return std::strerror(error);
}

// Creates every missing folder of `path`, private to the user.
bool MakeFolders(const std::string& path, std::string& error) {
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') continue;
        const std::string part = path.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + part + ": " + Reason(errno);
            return false;
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

// "2026-12-13 14:02:03.127", local time.
std::string Stamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

// A name this record gives: PROGRAM-YYYYMMDD-HHMMSS-PID.log, PROGRAM of lower-case letters and
// dashes.
bool IsSessionName(std::string_view name) {
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    name.remove_suffix(kSuffix.size());
    // From the end: digits (pid), '-', 6 digits, '-', 8 digits, '-', then the program.
    std::size_t i = name.size();
    const auto digits = [&](std::size_t least, std::size_t most) {
        std::size_t n = 0;
        while (i > 0 && n < most && name[i - 1] >= '0' && name[i - 1] <= '9') --i, ++n;
        return n >= least && n <= most;
    };
    const auto dash = [&] { return i > 0 && name[--i] == '-'; };
    if (!digits(1, 10) || !dash() || !digits(6, 6) || !dash() || !digits(8, 8) || !dash())
        return false;
    if (i == 0) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

}  // namespace

std::string SessionFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/quorlin/sessions";
}

CSessionRecord::~CSessionRecord() {
    Close();
}

bool CSessionRecord::Open(const std::string& folder, const std::string& program,
                          std::string& error) {
    Close();
    if (folder.empty()) {
        error = "no folder for the session record (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (!MakeFolders(folder, error)) return false;
    const std::time_t now = std::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char started[32];
    std::strftime(started, sizeof started, "%Y%m%d-%H%M%S", &local);
    const std::string path = folder + "/" + program + "-" + started + "-" +
                             std::to_string(::getpid()) + std::string(kSuffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + Reason(errno);
        return false;
    }
    fd_ = fd;
    path_ = path;
    error_.clear();
    partial_.clear();
    lines_ = 0;
    {
        std::lock_guard lock(mutex_);
        written_ = 0;
        stop_ = false;
    }
    // The syncer only ever waits on its condition: a signal it takes is handled at once, so it
    // need not hold signals back as the port readers do (and this layer stands on its own).
    if (sync_ == ESessionSync::Background) syncer_ = std::thread([this] { SyncLoop(); });
    char offset[16];
    std::strftime(offset, sizeof offset, "%z", &local);
    WriteLine(kSessionMark, program + " " + kVersion + ", process " + std::to_string(::getpid()) +
                                ", started; times are local (UTC" + offset + ")");
    if (error_.empty()) return true;
    // Not even the first line went in (a full disk, a file size limit): no record, and no
    // empty file left behind to pass for one.
    error = error_;
    StopSyncing();
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
    return false;
}

void CSessionRecord::AppendLog(std::string_view text) {
    if (fd_ < 0) return;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!partial_.empty()) {
            partial_.append(line);
            line = partial_;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        WriteLine(kLogMark, line);
        partial_.clear();
    }
    partial_.append(text);
}

void CSessionRecord::AppendNote(std::string_view line) {
    if (fd_ < 0) return;
    WriteLine(kNoteMark, line);
}

void CSessionRecord::WriteLine(std::string_view mark, std::string_view text) {
    if (!error_.empty()) return;
    buffer_ = Stamp();
    buffer_.append(mark);
    buffer_.append(text);
    buffer_.push_back('\n');
    // One write for the whole line; a short write (a signal, a nearly full disk) goes on where
    // it stopped.
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "cannot write " + path_ + ": " + Reason(n < 0 ? errno : ENOSPC);
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ++lines_;
    switch (sync_) {
        case ESessionSync::Background: {
            {
                std::lock_guard lock(mutex_);
                ++written_;
            }
            wake_.notify_one();
            break;
        }
        case ESessionSync::EachLine:
            ::fdatasync(fd_);
            break;
        case ESessionSync::None:
            break;
    }
}

void CSessionRecord::SyncLoop() {
    std::uint64_t synced = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || written_ != synced; });
        if (written_ == synced && stop_) return;
        const std::uint64_t target = written_;
        lock.unlock();
        ::fdatasync(fd_);
        lock.lock();
        synced = target;
    }
}

void CSessionRecord::StopSyncing() {
    if (!syncer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    syncer_.join();
}

void CSessionRecord::Close() {
    if (fd_ < 0) return;
    if (!partial_.empty()) {
        WriteLine(kLogMark, partial_);
        partial_.clear();
    }
    WriteLine(kSessionMark, "ended");
    StopSyncing();
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::vector<std::string> PruneSessions(const std::string& folder, const SSessionLimits& limits,
                                       const std::string& keep, std::time_t now) {
    struct SFile {
        std::string name;
        std::time_t modified;
        std::int64_t bytes;
    };
    std::vector<SFile> files;
    std::int64_t total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!IsSessionName(name)) continue;
            struct stat info {};
            const std::string path = folder + "/" + name;
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            total += info.st_size;
            if (path != keep) files.push_back({name, info.st_mtime, info.st_size});
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end(), [](const SFile& a, const SFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    const std::time_t oldest = now - static_cast<std::time_t>(limits.days) * 24 * 60 * 60;
    std::vector<std::string> removed;
    for (const SFile& file : files) {
        if (file.modified >= oldest && total <= limits.bytes) break;
        if (::unlink((folder + "/" + file.name).c_str()) != 0) continue;
        total -= file.bytes;
        removed.push_back(file.name);
    }
    return removed;
}

}  // namespace quorlin
