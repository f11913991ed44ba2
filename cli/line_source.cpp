#include "line_source.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace quorlin {

void CLineCutter::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!tooLong_) {
            if (partial_.size() + piece.size() > limit_) {
                tooLong_ = true;
                partial_.clear();
                partial_.shrink_to_fit();
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) return;
        EndLine();
        bytes.remove_prefix(end + 1);
    }
}

void CLineCutter::EndLine() {
    if (tooLong_)
        ready_.push_back({CLineSource::Got::TooLong, {}});
    else
        ready_.push_back({CLineSource::Got::Line, std::move(partial_)});
    partial_.clear();
    tooLong_ = false;
}

void CLineCutter::End() {
    if (tooLong_ || !partial_.empty()) EndLine();
}

CLineSource::Got CLineCutter::Take(std::string& line) {
    if (ready_.empty()) return CLineSource::Got::NotYet;
    SEntry entry = std::move(ready_.front());
    ready_.pop_front();
    line = std::move(entry.line);
    return entry.got;
}

namespace {

constexpr std::size_t kReadSize = 4096;

class CStreamLines : public CLineSource {
  public:
    explicit CStreamLines(std::istream& stream) : stream_(stream) {}
    Got Next(std::string& line) override {
        // Read a piece at a time until a line is whole: the stream is never held entire.
        char buffer[kReadSize];
        while (!cutter_.Ready() && !ended_) {
            stream_.read(buffer, sizeof buffer);
            const auto n = static_cast<std::size_t>(stream_.gcount());
            cutter_.Feed({buffer, n});
            if (n < sizeof buffer) {
                ended_ = true;
                cutter_.End();
            }
        }
        const Got got = cutter_.Take(line);
        return got == Got::NotYet ? Got::End : got;
    }

  private:
    std::istream& stream_;
    CLineCutter cutter_;
    bool ended_ = false;
};

class CDescriptorLines : public CLineSource {
  public:
    explicit CDescriptorLines(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
    }

    Got Next(std::string& line) override {
        const Got got = cutter_.Take(line);
        if (got != Got::NotYet) return got;
        if (ended_) return Got::End;
        // Nothing whole is waiting: read on.
        notifier_.setEnabled(true);
        return Got::NotYet;
    }

  private:
    // Called when the descriptor is readable, so one read does not block. While whole lines
    // wait to be taken, reading pauses: what a fast writer sends waits in the pipe, not here.
    void ReadAvailable() {
        char buffer[kReadSize];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            cutter_.Feed({buffer, static_cast<std::size_t>(n)});
            if (cutter_.Ready()) notifier_.setEnabled(false);
        } else {
            ended_ = true;
            cutter_.End();
            notifier_.setEnabled(false);
        }
        emit Ready();
    }

    int fd_;
    QSocketNotifier notifier_;
    CLineCutter cutter_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<CLineSource> CLineSource::FromStream(std::istream& stream) {
    return std::make_unique<CStreamLines>(stream);
}

std::unique_ptr<CLineSource> CLineSource::FromDescriptor(int fd) {
    return std::make_unique<CDescriptorLines>(fd);
}

}  // namespace quorlin
