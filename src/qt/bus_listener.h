// The bus monitor as the window runs it, on the thread that owns this object. What it hears
// comes from one of two places:
// - a port of its own, opened for reading only and read on a thread of its own, exactly as
//   quorlin-cli --monitor reads it (CListenPort, ListenUntilWoken);
// - the frames the window's reader already cuts on the port the window has open
//   (CEngineDriver::FrameHeard). That port is the window's alone: a second opener would be
//   refused, and two readers would share its bytes between them.
// Either way the bytes go into one CBusMonitor here, and its events reach the sink on this
// object's thread, in order. Nothing is ever written to a port from here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/bus_monitor.h"

namespace quorlin {

class CEngineDriver;
class CListenPort;

class CBusListener : public QObject {
    Q_OBJECT
  public:
    explicit CBusListener(MonitorSink sink, QObject* parent = nullptr);
    ~CBusListener() override;  // stops listening; the sink hears nothing more

    // Listens on `port` at settings.baud. False, with the reason, when the port cannot be opened
    // (missing, not a terminal, refuses the speed, or held by another program).
    bool ListenOnPort(const MonitorSettings& settings, const std::string& port, std::string& error);
    // Listens to what `driver`'s reader gets on the window's port, at settings.baud.
    void ListenThrough(const MonitorSettings& settings, CEngineDriver& driver);

    // Ends listening: everything heard so far reaches the sink, what is still held is decided,
    // and the final summary comes back (nothing when not listening).
    std::vector<std::wstring> Stop();

    bool Listening() const { return monitor_ != nullptr; }
    // The summary so far; after Stop, the final one.
    std::vector<std::wstring> Summary() const;

  signals:
    // The port went away while listening (`reason` says why). Listening goes on until Stop.
    void PortLost(const QString& reason);

  private:
    struct Heard {
        Bytes bytes;  // empty: a quiet time
        MonitorTime at;
    };

    void Begin(const MonitorSettings& settings);
    // Hands what the reading thread has put in the inbox to the monitor.
    void Drain();
    void Deliver(const Bytes& bytes, MonitorTime at);
    void OnQuiet();

    MonitorSink sink_;
    std::unique_ptr<CBusMonitor> monitor_;
    std::vector<std::wstring> finalSummary_;
    std::chrono::steady_clock::time_point start_;
    MonitorTime lastTime_{0};  // the latest time the monitor has been told

    // Reading a port of its own.
    std::unique_ptr<CListenPort> port_;
    int wakeFd_ = -1;
    std::thread reader_;
    std::mutex inboxMutex_;
    std::vector<Heard> inbox_;
    bool lost_ = false;  // under inboxMutex_
    std::string lostReason_;

    // Hearing the window's port.
    QPointer<CEngineDriver> driver_;
    QMetaObject::Connection frames_;
    QMetaObject::Connection driverLost_;
    QTimer quiet_;  // fires once a pause has followed the last frame
};

}  // namespace quorlin
