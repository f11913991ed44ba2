#include "qt/engine_driver.h"

#include <QCoreApplication>
#include <QEvent>

#include "qt/posted_event.h"

namespace quorlin {
namespace {

// Private event types, one queue: requests, answers, frames and the loss of the port keep
// their posting order.
const QEvent::Type kFrameReceived = static_cast<QEvent::Type>(QEvent::User + 1026 - 1024);
const QEvent::Type kCommandRequest = static_cast<QEvent::Type>(QEvent::User + 1027 - 1024);
const QEvent::Type kPortLost = static_cast<QEvent::Type>(QEvent::User + 1028 - 1024);
const QEvent::Type kOperatorAnswer = static_cast<QEvent::Type>(QEvent::User + 1029 - 1024);
const QEvent::Type kPortOpenEnded = static_cast<QEvent::Type>(QEvent::User + 1030 - 1024);

class CFrameEvent : public QEvent {
  public:
    CFrameEvent(Bytes bytes, std::uint64_t discards)
        : QEvent(kFrameReceived), frame(std::move(bytes)), discardsBefore(discards) {}
    Bytes frame;
    // The event is made on the reader thread, as the frame comes off the wire.
    std::chrono::steady_clock::time_point read = std::chrono::steady_clock::now();
    // The discards before it was cut: one made since leaves it to the monitor alone.
    std::uint64_t discardsBefore;
};

// Carries the open it belongs to: a loss still queued when the port is opened again is old news.
class CPortLostEvent : public QEvent {
  public:
    explicit CPortLostEvent(int openCount) : QEvent(kPortLost), open(openCount) {}
    int open;
};

// The end of a StartOpenPort attempt, with the open it belongs to: one given up is old news.
class CPortOpenEndedEvent : public QEvent {
  public:
    explicit CPortOpenEndedEvent(int openCount) : QEvent(kPortOpenEnded), open(openCount) {}
    int open;
};

class CCommandEvent : public QEvent {
  public:
    explicit CCommandEvent(SCommandRequest posted)
        : QEvent(kCommandRequest), request(std::move(posted)) {}
    SCommandRequest request;
};

class CAnswerEvent : public QEvent {
  public:
    explicit CAnswerEvent(OperatorAnswer given) : QEvent(kOperatorAnswer), answer(given) {}
    OperatorAnswer answer;
};

}  // namespace

CEngineDriver::CEngineDriver(CEngineFront& front, QObject* parent)
    : QObject(parent), engine_(*this, front) {
    for (QTimer* timer : {&replyTimer_, &repeatTimer_, &quietTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&replyTimer_, &QTimer::timeout, this, [this] { OnTimer(kReplyTimer); });
    connect(&repeatTimer_, &QTimer::timeout, this, [this] { OnTimer(kRepeatTimer); });
    connect(&quietTimer_, &QTimer::timeout, this, [this] { OnTimer(kQuietTimer); });
}

CEngineDriver::~CEngineDriver() {
    port_.Close();
}

// The sinks run on the reader thread: they only post. Qt drops events still queued for an
// object that is destroyed, and the reader is joined before that happens.
CComThread::FrameSink CEngineDriver::FrameSinkFor() {
    return [this](Bytes frame) {
        postedFrameBytes_ += frame.size();
        PostFromThread(this, new CFrameEvent(std::move(frame), discards_.load()));
    };
}

CComThread::LostSink CEngineDriver::LostSinkFor(int open) {
    return [this, open] { PostFromThread(this, new CPortLostEvent(open)); };
}

std::string CEngineDriver::LineMode(const QString& baud) {
    return "baud=" + baud.toStdString() + " parity=N data=8 stop=1";
}

bool CEngineDriver::OpenPort(const QString& name, const QString& baud) {
    port_.Close();
    const int open = ++opens_;
    if (!port_.Open(name.toStdString(), FrameSinkFor(), LostSinkFor(open))) return false;
    // A port left at another rate than the one shown would only look as if the device were
    // silent; the refusal is kept as the reason instead.
    if (!ApplyBaud(baud)) {
        port_.Close();
        return false;
    }
    // Whatever was asked on this line before it was ours may still be answered.
    engine_.PortOpened();
    return true;
}

void CEngineDriver::StartOpenPort(const QString& name, const QString& baud) {
    port_.Close();
    const int open = ++opens_;
    // The attempt's thread only posts; CComThread gives the attempt up (so that it posts nothing
    // more) before this object goes, and Qt drops what is still queued for it.
    const auto ended = [this, open] { PostFromThread(this, new CPortOpenEndedEvent(open)); };
    // The line is set at this rate as the connection is made: nothing is left to wait for here.
    if (!port_.StartOpen(name.toStdString(), LineMode(baud), ended)) ended();
}

bool CEngineDriver::ApplyBaud(const QString& baud) {
    return port_.ApplyLineSettings(LineMode(baud));
}

void CEngineDriver::ClosePort() {
    port_.Close();
}

QString CEngineDriver::PortError() const {
    return QString::fromStdString(PortErrorText(port_.LastError()));
}

void CEngineDriver::PostCommand(SCommandRequest request) {
    ++pendingRequests_;
    QCoreApplication::postEvent(this, new CCommandEvent(std::move(request)));
}

void CEngineDriver::PostAnswer(OperatorAnswer answer) {
    QCoreApplication::postEvent(this, new CAnswerEvent(answer));
}

// The frames still on their way to the engine are dropped with the bytes the port holds, while
// the reader is held, so that none of them can reach the engine after the request is written.
// The bus monitor still hears them all: the bytes the port held now, the frames on their way
// when they arrive.
std::size_t CEngineDriver::DiscardReceived() {
    std::size_t onTheirWay = 0;
    const Bytes held = port_.DiscardInput([this, &onTheirWay] {
        ++discards_;
        onTheirWay = postedFrameBytes_.exchange(0);
    });
    if (!held.empty()) emit FrameHeard(held, std::chrono::steady_clock::now());
    return held.size() + onTheirWay + port_.TakeDroppedAtOpen();
}

bool CEngineDriver::WritePort(const Bytes& bytes) {
    lastWriteFailed_ = !port_.Write(bytes);
    return !lastWriteFailed_;
}

// A closed or lost port is no failure of a write (a lost one is told as PortLost).
std::string CEngineDriver::WriteFailure() {
    if (!lastWriteFailed_ || !port_.IsOpen()) return {};
    return PortErrorText(port_.LastError());
}

QTimer* CEngineDriver::TimerFor(int id) {
    switch (id) {
        case kReplyTimer:
            return &replyTimer_;
        case kRepeatTimer:
            return &repeatTimer_;
        case kQuietTimer:
            return &quietTimer_;
        default:
            return nullptr;
    }
}

void CEngineDriver::StartTimer(int id, int milliseconds) {
    if (QTimer* timer = TimerFor(id)) timer->start(milliseconds);
}

void CEngineDriver::StopTimer(int id) {
    if (QTimer* timer = TimerFor(id)) timer->stop();
}

void CEngineDriver::OnTimer(int id) {
    engine_.TimerExpired(id);
    emit EngineEventHandled();
}

void CEngineDriver::customEvent(QEvent* event) {
    TakePostedEvent(event);
    if (event->type() == kFrameReceived) {
        auto* frame = static_cast<CFrameEvent*>(event);
        emit FrameHeard(frame->frame, frame->read);
        if (frame->discardsBefore == discards_.load()) {
            postedFrameBytes_ -= frame->frame.size();
            engine_.FrameReceived(std::move(frame->frame));
        }
    } else if (event->type() == kCommandRequest) {
        --pendingRequests_;
        engine_.CommandRequest(static_cast<CCommandEvent*>(event)->request);
    } else if (event->type() == kOperatorAnswer) {
        engine_.OperatorAnswered(static_cast<CAnswerEvent*>(event)->answer);
    } else if (event->type() == kPortOpenEnded) {
        const int open = static_cast<CPortOpenEndedEvent*>(event)->open;
        if (open == opens_ && !port_.IsOpen()) {
            emit PortOpenEnded(port_.FinishOpen(FrameSinkFor(), LostSinkFor(open)));
        }
        return;
    } else if (event->type() == kPortLost) {
        if (static_cast<CPortLostEvent*>(event)->open == opens_ && !port_.IsOpen()) {
            emit PortLost();
        }
        return;
    } else {
        return;
    }
    emit EngineEventHandled();
}

}  // namespace quorlin
