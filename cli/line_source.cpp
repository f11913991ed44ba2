#include "line_source.h"

#include <unistd.h>

namespace quorlin {
namespace {

class CStreamLines : public CLineSource {
  public:
    explicit CStreamLines(std::istream& stream) : stream_(stream) {}
    Got Next(std::string& line) override {
        return std::getline(stream_, line) ? Got::Line : Got::End;
    }

  private:
    std::istream& stream_;
};

class CDescriptorLines : public CLineSource {
  public:
    explicit CDescriptorLines(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
    }

    Got Next(std::string& line) override {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return Got::Line;
        }
        if (!ended_) return Got::NotYet;
        if (pending_.empty()) return Got::End;
        line = std::move(pending_);  // a last line without its line end
        pending_.clear();
        return Got::Line;
    }

  private:
    // Called when the descriptor is readable, so one read does not block.
    void ReadAvailable() {
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
        } else {
            ended_ = true;
            notifier_.setEnabled(false);
        }
        emit Ready();
    }

    int fd_;
    QSocketNotifier notifier_;
    std::string pending_;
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
