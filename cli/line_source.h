// Where script lines come from. A file or the command line's own request is read a piece at a
// time; the standard input is read only as far as bytes have arrived, so that a script typed or
// fed slowly never blocks the event loop (and with it a run that is polling). No line is held
// beyond kMaxScriptLine bytes: a longer one is skipped as it arrives and given as TooLong, so a
// huge line costs neither memory nor more than one look at each byte.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstddef>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace quorlin {

inline constexpr std::size_t kMaxScriptLine = 4096;  // bytes, the line end not counted

class CLineSource : public QObject {
    Q_OBJECT
  public:
    enum class Got { Line, NotYet, End, TooLong };

    // Lines from a stream that never blocks for long (a file, a string).
    static std::unique_ptr<CLineSource> FromStream(std::istream& stream);
    // Lines from a descriptor (the standard input), as they arrive.
    static std::unique_ptr<CLineSource> FromDescriptor(int fd);

    virtual Got Next(std::string& line) = 0;

  signals:
    // More input has arrived (descriptor sources only).
    void Ready();
};

// Cuts bytes into lines as they come, each byte looked at once. A line longer than the limit is
// not kept: it becomes one TooLong entry and its bytes are dropped up to its line end.
class CLineCutter {
  public:
    explicit CLineCutter(std::size_t limit = kMaxScriptLine) : limit_(limit) {}

    void Feed(std::string_view bytes);
    void End();  // the input has ended: a last line without its line end is a line too
    // Line or TooLong, with the line; NotYet when no whole line is ready.
    CLineSource::Got Take(std::string& line);
    bool Ready() const { return !ready_.empty(); }
    std::size_t Held() const { return partial_.size(); }  // bytes of the line being cut

  private:
    struct SEntry {
        CLineSource::Got got;
        std::string line;
    };
    void EndLine();

    std::size_t limit_;
    std::deque<SEntry> ready_;
    std::string partial_;
    bool tooLong_ = false;  // the line being cut has passed the limit
};

}  // namespace quorlin
