// The session record: every line the log receives, and every note the operator types into it,
// goes to a plain-text file of its own session, each line behind its wall-clock time:
//
//   2026-12-13 14:02:03.127  Credit = EU 10.00 (A)
//   2026-12-13 14:02:09.540  [note] jam cleared by hand
//
// Each line leaves in one write(2) of its own, nothing is buffered in the process: when the
// tool crashes or is killed, the file holds every line logged until then. Against a power loss
// a thread of the record's own calls fdatasync(2) after each write, so that the log never waits
// for the disk; lines written while a sync is under way are covered by the next one, so a power
// loss takes at most the line or the lines of one transaction that were being written.
//
// Sessions live in one folder ($XDG_STATE_HOME/quorlin/sessions, by default
// ~/.local/state/quorlin/sessions); old ones are pruned by age and by the folder's total size.
// Standard library and POSIX only: the window and the command line share it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorlin {

// The sessions folder of the user: $XDG_STATE_HOME/quorlin/sessions when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/quorlin/sessions; empty when neither is known.
std::string SessionFolder();

enum class ESessionSync {
    Background,  // fdatasync on the record's own thread after new lines (the tool's choice)
    EachLine,    // fdatasync after every line, on the caller's thread
    None,        // write(2) only: safe against a crash of the tool, not against a power loss
};

class CSessionRecord {
  public:
    explicit CSessionRecord(ESessionSync sync = ESessionSync::Background) : sync_(sync) {}
    ~CSessionRecord();
    CSessionRecord(const CSessionRecord&) = delete;
    CSessionRecord& operator=(const CSessionRecord&) = delete;

    // Creates `folder` when missing (private to the user) and a new file in it named after
    // `program`, the local start time and the process id; its first line names the program.
    // False, with the reason in `error`, when either cannot be made.
    bool Open(const std::string& folder, const std::string& program, std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Text as the log receives it (UTF-8): every "\n" or "\r\n" ends a line. A last piece
    // without a line end waits for the text that completes it.
    void AppendLog(std::string_view text);
    // One line the operator typed into the log.
    void AppendNote(std::string_view line);
    // Writes a waiting unfinished line, marks the end of the session, syncs and closes.
    void Close();

    // Set when a write failed (a full disk, say); the record writes nothing after it.
    const std::string& Error() const { return error_; }
    std::uint64_t LinesWritten() const { return lines_; }

  private:
    void WriteLine(std::string_view mark, std::string_view text);
    void SyncLoop();
    void StopSyncing();

    ESessionSync sync_;
    int fd_ = -1;
    std::string path_;
    std::string partial_;
    std::string error_;
    std::string buffer_;
    std::uint64_t lines_ = 0;

    std::thread syncer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t written_ = 0;  // lines handed to the kernel, guarded by mutex_
    bool stop_ = false;          // guarded by mutex_
};

struct SSessionLimits {
    int days = 30;                             // sessions older than this are removed
    std::int64_t bytes = 500LL * 1024 * 1024;  // then the oldest until the folder holds this
};

// Removes the session files in `folder` (the names this record gives, nothing else) that are
// older than the limit in days, then the oldest ones until all of them together are within the
// size limit. `keep` (the session being written) is never removed. Returns the names removed.
std::vector<std::string> PruneSessions(const std::string& folder, const SSessionLimits& limits,
                                       const std::string& keep, std::time_t now);

}  // namespace quorlin
