// The session record on disk: what a line looks like, that every finished line is in the file
// while the record is still open (a crash loses nothing that was logged), the reasons given
// when no record can be made, where the folder is, and which old sessions are pruned.
#include "session/session_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

class CTempFolder {
  public:
    CTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorlin-session-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~CTempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line without its time, after checking that the time is there and well formed.
std::string Untimed(const std::string& line) {
    static const std::regex kTimed(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*))");
    std::smatch m;
    if (!std::regex_match(line, m, kTimed)) return "(no time) " + line;
    return m[1];
}

std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(Untimed(line));
    return out;
}

// Each way of syncing writes the same file, and every finished line is in it before the record
// is closed: only the piece of a line still waiting for its line end is not.
TEST(SessionRecordTest, EveryFinishedLineIsInTheFileWhileTheRecordIsOpen) {
    for (const ESessionSync sync :
         {ESessionSync::Background, ESessionSync::EachLine, ESessionSync::None}) {
        SCOPED_TRACE(static_cast<int>(sync));
        const CTempFolder temp;
        const std::string folder = temp.Path() + "/state/quorlin/sessions";
        CSessionRecord record(sync);
        std::string error;
        ASSERT_TRUE(record.Open(folder, "quorlin-test", error)) << error;
        EXPECT_EQ(fs::path(record.Path()).parent_path(), fs::path(folder));
        EXPECT_TRUE(std::regex_match(fs::path(record.Path()).filename().string(),
                                     std::regex(R"(quorlin-test-\d{8}-\d{6}-\d+\.log)")));
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);  // the operator's records are the operator's

        record.AppendLog("Poll = OK\r\nCredit = EU 5.00 (A)\n");
        record.AppendLog("Conutry code must be 2 characters");  // no line end: waits
        record.AppendLog("Poll = OK\r\n");
        record.AppendNote("jam cleared by hand");
        record.AppendLog("Rx = Not a bean\r\nhalf a li");
        record.AppendLog("");

        const std::vector<std::string> open = Untimed(Lines(record.Path()));
        ASSERT_EQ(open.size(), 6u);
        EXPECT_TRUE(open[0].rfind("[session] quorlin-test ", 0) == 0) << open[0];
        EXPECT_NE(open[0].find("times are local (UTC"), std::string::npos) << open[0];
        EXPECT_EQ(std::vector<std::string>(open.begin() + 1, open.end()),
                  (std::vector<std::string>{"Poll = OK", "Credit = EU 5.00 (A)",
                                            "Conutry code must be 2 charactersPoll = OK",
                                            "[note] jam cleared by hand", "Rx = Not a bean"}));
        EXPECT_EQ(record.LinesWritten(), 6u);

        record.Close();
        const std::vector<std::string> closed = Untimed(Lines(record.Path()));
        ASSERT_EQ(closed.size(), 8u);
        EXPECT_EQ(closed[6], "half a li");
        EXPECT_EQ(closed[7], "[session] ended");
        EXPECT_FALSE(record.IsOpen());
        record.AppendLog("after the end\n");  // ignored, no crash
        EXPECT_EQ(Lines(record.Path()).size(), 8u);
    }
}

TEST(SessionRecordTest, NoRecordWithoutAFolderToPutItIn) {
    const CTempFolder temp;
    const std::string file = temp.Path() + "/plain-file";
    std::ofstream(file) << "x";
    struct Case {
        std::string folder;
        std::string reason;
    };
    const Case cases[] = {
        {"", "no folder for the session record"},
        {file + "/sessions", "cannot create " + file},
        {file, file + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CSessionRecord record;
        std::string error;
        EXPECT_FALSE(record.Open(c.folder, "quorlin", error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(record.IsOpen());
        record.AppendLog("nothing happens\n");
    }
}

// A disk that takes no more than `bytes` of a file: the process's file size limit, with the
// signal it raises ignored, so that a write past it fails with EFBIG as a full disk fails with
// ENOSPC. The limit is lifted again when the object goes.
class CFileSizeLimit {
  public:
    explicit CFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// No room for even the first line: the reason is given and no empty file is left to pass for a
// record. Room that runs out later: the record stops, says why, and writes nothing more.
TEST(SessionRecordTest, AFullDiskIsNamedAtStartAndMidRun) {
    const CTempFolder temp;
    {
        CFileSizeLimit full(0);
        CSessionRecord record;
        std::string error;
        EXPECT_FALSE(record.Open(temp.Path(), "quorlin", error));
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
        EXPECT_FALSE(record.IsOpen());
        EXPECT_TRUE(record.Path().empty());
    }
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "no empty record left behind";

    CSessionRecord record(ESessionSync::None);
    std::string error;
    {
        CFileSizeLimit nearlyFull(1024);
        ASSERT_TRUE(record.Open(temp.Path(), "quorlin", error)) << error;
        for (int i = 0; i < 100 && record.Error().empty(); ++i) record.AppendLog("Poll = OK\n");
    }
    EXPECT_NE(record.Error().find(std::strerror(EFBIG)), std::string::npos) << record.Error();
    EXPECT_NE(record.Error().find(record.Path()), std::string::npos) << record.Error();
    const std::uint64_t written = record.LinesWritten();
    record.AppendLog("after the failure\n");
    EXPECT_EQ(record.LinesWritten(), written) << "nothing after the failure";
}

// The folder follows XDG_STATE_HOME when it is an absolute path, else HOME.
TEST(SessionRecordTest, TheFolderIsInTheUsersStateFolder) {
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto state = saved("XDG_STATE_HOME");
    const auto home = saved("HOME");
    struct Case {
        const char* state;  // nullptr: unset
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/var/state", "/home/op", "/var/state/quorlin/sessions"},
        {"/var/state//", "/home/op", "/var/state/quorlin/sessions"},
        {"relative/state", "/home/op", "/home/op/.local/state/quorlin/sessions"},
        {"", "/home/op", "/home/op/.local/state/quorlin/sessions"},
        {nullptr, "/home/op", "/home/op/.local/state/quorlin/sessions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state ? c.state : "(unset)");
        c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(SessionFolder(), c.folder);
    }
    state ? ::setenv("XDG_STATE_HOME", state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

// Sessions past the age limit go, then the oldest until the folder fits; the running session
// and files that are not session records stay whatever their age.
TEST(SessionRecordTest, OldSessionsArePrunedByAgeThenBySize) {
    const CTempFolder temp;
    const std::time_t now = 2000000000;
    const std::time_t day = 24 * 60 * 60;
    struct File {
        const char* name;
        std::time_t age;  // in days
        std::size_t bytes;
    };
    const File files[] = {
        {"quorlin-20260101-080000-100.log", 40, 10},      // too old
        {"quorlin-cli-20260102-080000-101.log", 31, 10},  // too old
        {"quorlin-20260201-080000-102.log", 5, 600},      // oldest within the age
        {"quorlin-20260202-080000-103.log", 3, 600},
        {"quorlin-cli-20260203-080000-104.log", 1, 600},
        {"quorlin-20250101-080000-105.log", 100, 600},  // the running session
        {"notes.txt", 400, 5000},                       // not a session record
        {"quorlin-2026-x.log", 400, 10},                // not a name the record gives
        {"Quorlin-20260101-080000-106.log", 400, 10},
    };
    for (const File& f : files) {
        const std::string path = temp.Path() + "/" + f.name;
        std::ofstream(path) << std::string(f.bytes, 'x');
        const timespec times[2] = {{now - f.age * day, 0}, {now - f.age * day, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string keep = temp.Path() + "/quorlin-20250101-080000-105.log";
    // Sessions after the age limit: 600 * 4 = 2400 bytes, over 2000: the oldest goes.
    const std::vector<std::string> removed = PruneSessions(temp.Path(), {30, 2000}, keep, now);
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"quorlin-20260101-080000-100.log",
                                     "quorlin-cli-20260102-080000-101.log",
                                     "quorlin-20260201-080000-102.log"}));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{
                        "quorlin-20260202-080000-103.log", "quorlin-cli-20260203-080000-104.log",
                        "quorlin-20250101-080000-105.log", "notes.txt", "quorlin-2026-x.log",
                        "Quorlin-20260101-080000-106.log"}));
    // Within both limits nothing more goes; a folder that is not there is no error.
    EXPECT_TRUE(PruneSessions(temp.Path(), {30, 2000}, keep, now).empty());
    EXPECT_TRUE(PruneSessions(temp.Path() + "/none", {30, 2000}, keep, now).empty());
}

}  // namespace
}  // namespace quorlin
