#include "qt/finder_driver.h"

#include <QCoreApplication>
#include <QEvent>

#include "link/port_error.h"
#include "qt/posted_event.h"

namespace quorlin {
namespace {

const QEvent::Type kBytesRead = static_cast<QEvent::Type>(QEvent::registerEventType());

class CBytesEvent : public QEvent {
  public:
    CBytesEvent(Bytes read, int fromOpen)
        : QEvent(kBytesRead), bytes(std::move(read)), open(fromOpen), at(FindClock::now()) {}
    Bytes bytes;
    int open;
    FindTime at;  // when the reader had them: the finder times address answers by it
};

std::string Reason(const CPortError& error) {
    const std::string text = PortErrorText(error);
    return text.empty() ? std::string("cannot be opened") : text;
}

}  // namespace

CFinderDriver::CFinderDriver(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { finder_.TimerExpired(); });
}

CFinderDriver::~CFinderDriver() {
    port_.Close();
}

bool CFinderDriver::OpenLine(const SFindLine& line, std::string& reason) {
    port_.Close();
    const int open = ++opens_;
    // The sink runs on the reader thread: it only posts. Raw: every read as it comes, so that
    // the finder sees the echo and the answer whatever their framing.
    const bool opened = port_.Open(line.port, [this, open](Bytes bytes) {
        if (!bytes.empty())
            PostFromThread(this, new CBytesEvent(std::move(bytes), open));
    });
    if (!opened) {
        reason = Reason(port_.LastError());
        return false;
    }
    port_.SetRawMode(true);
    if (!port_.ApplyLineSettings("baud=" + std::to_string(line.baud) + " parity=N data=8 stop=1")) {
        reason = Reason(port_.LastError());
        port_.Close();
        return false;
    }
    return true;
}

void CFinderDriver::CloseLine() {
    port_.Close();
}

bool CFinderDriver::WriteLine(const Bytes& bytes, std::string& reason) {
    if (port_.Write(bytes)) return true;
    reason = Reason(port_.LastError());
    return false;
}

void CFinderDriver::FindProgress(const std::string& text, int step, int steps) {
    emit Progress(QString::fromStdString(text), step, steps);
}

void CFinderDriver::customEvent(QEvent* event) {
    TakePostedEvent(event);
    if (event->type() != kBytesRead) return;
    auto* bytes = static_cast<CBytesEvent*>(event);
    if (bytes->open == opens_ && port_.IsOpen()) finder_.BytesReceived(bytes->bytes, bytes->at);
}

}  // namespace quorlin
