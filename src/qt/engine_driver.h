// Runs the transaction engine on a Qt thread's event queue. Command requests (from the pages
// or the command-line front end), the operator's answers and the frames the reader thread cuts
// are posted to this object as events, so the engine sees them one at a time, in posting
// order; the reply, repeat and quiet timers are single-shot QTimers. The reader thread never
// touches the engine: it only posts.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "link/com_thread.h"
#include "transaction/engine.h"

namespace quorlin {

class CEngineDriver : public QObject, public CEngineLink {
    Q_OBJECT
  public:
    explicit CEngineDriver(CEngineFront& front, QObject* parent = nullptr);
    ~CEngineDriver() override;  // joins the reader before anything it could post to goes away

    // Opens the port at `baud` 8N1, the rate the settings show. False, with LastPortError(),
    // when it cannot be opened or refuses the rate (it is then left closed).
    bool OpenPort(const QString& name, const QString& baud);
    // The same for a port on a device server, without waiting for the network: the connection
    // is made on a thread of its own, and PortOpenEnded tells, on this object's thread, how it
    // went (PortOpen(), LastPortError()). Another open or ClosePort() gives the attempt up; it
    // is then never told.
    void StartOpenPort(const QString& name, const QString& baud);
    // "baud=RATE parity=N data=8 stop=1" on the open port; false leaves the rate.
    bool ApplyBaud(const QString& baud);
    void ClosePort();
    bool PortOpen() const { return port_.IsOpen(); }
    // Why the port could not be opened, refused a rate or went away; no fault while it works.
    CPortError LastPortError() const { return port_.LastError(); }
    // The same in words (PortErrorText), empty while the port works.
    QString PortError() const;
    // The device path of the port in use, or of the one the last open tried.
    QString PortPath() const { return QString::fromStdString(port_.DevicePath()); }
    // The network's round trip measured when a port on a device server was opened.
    std::optional<std::chrono::microseconds> NetworkRoundTrip() const {
        return port_.NetworkRoundTrip();
    }

    // Queues a command request behind everything already posted.
    void PostCommand(SCommandRequest request);
    // Queues the operator's answer to the engine's question behind everything already posted.
    void PostAnswer(OperatorAnswer answer);
    // Requests posted that the engine has not taken yet.
    int PendingRequests() const { return pendingRequests_; }

    CTransactionEngine& Engine() { return engine_; }

    // CEngineLink
    bool WritePort(const Bytes& bytes) override;
    std::string WriteFailure() override;
    void SetRawMode(bool raw) override { port_.SetRawMode(raw); }
    void SetResetFraming() override { port_.SetResetFraming(); }
    void StartTimer(int id, int milliseconds) override;
    void StopTimer(int id) override;
    std::uint64_t BytesReceived() override { return port_.BytesArrived(); }
    std::size_t DiscardReceived() override;
    std::size_t BytesWaiting() override { return port_.BytesHeld() + postedFrameBytes_.load(); }
    Bytes TakeHalfFrame() override { return port_.TakeHalfFrame(); }

  signals:
    // After every event the engine has handled (request, answer, frame or timer).
    void EngineEventHandled();
    // Every frame (or raw chunk) the reader cut, as it came off the wire and with the time it
    // was read, just before the engine gets it: what the bus monitor hears on the window's port.
    void FrameHeard(const Bytes& frame, std::chrono::steady_clock::time_point read);
    // The open port went away (unplugged, hung up), after the last frame it delivered; once per
    // open. LastPortError() says why. Requests go on and end at their time-outs.
    void PortLost();
    // The attempt StartOpenPort started has ended: `opened`, or LastPortError() says why not.
    void PortOpenEnded(bool opened);

  protected:
    void customEvent(QEvent* event) override;

  private:
    // What the reader thread hands over for the open numbered `open`: it only posts.
    CComThread::FrameSink FrameSinkFor();
    CComThread::LostSink LostSinkFor(int open);
    static std::string LineMode(const QString& baud);
    QTimer* TimerFor(int id);
    void OnTimer(int id);

    CTransactionEngine engine_;
    int pendingRequests_ = 0;
    bool lastWriteFailed_ = false;
    int opens_ = 0;  // counts OpenPort calls, so that a loss is told for the open it ended
    // Bytes of the frames posted by the reader and not yet handed to the engine, and how many
    // times they were discarded (each frame carries the count it was posted under).
    std::atomic<std::size_t> postedFrameBytes_{0};
    std::atomic<std::uint64_t> discards_{0};
    QTimer replyTimer_;
    QTimer repeatTimer_;
    QTimer quietTimer_;
    CComThread port_;  // last member: closed (reader joined) first on destruction
};

}  // namespace quorlin
