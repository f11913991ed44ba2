// Where script lines come from. A file or the command line's own request is read at once; the
// standard input is read only as far as bytes have arrived, so that a script typed or fed
// slowly never blocks the event loop (and with it a run that is polling).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <istream>
#include <memory>
#include <string>

namespace quorlin {

class CLineSource : public QObject {
    Q_OBJECT
  public:
    enum class Got { Line, NotYet, End };

    // Lines from a stream that never blocks for long (a file, a string).
    static std::unique_ptr<CLineSource> FromStream(std::istream& stream);
    // Lines from a descriptor (the standard input), as they arrive.
    static std::unique_ptr<CLineSource> FromDescriptor(int fd);

    virtual Got Next(std::string& line) = 0;

  signals:
    // More input has arrived (descriptor sources only).
    void Ready();
};

}  // namespace quorlin
