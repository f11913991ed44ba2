// Keeps the window's port open. It opens the port by its configured name; when the port cannot
// be opened, or goes away (an adapter unplugged, a pseudo-terminal hung up), it tries again
// once a second until the port is back, by the configured name or, for a USB adapter that
// comes back as another node, by the /dev/serial/by-id name it had while it was open. A reason
// that no waiting will cure (a name that leads nowhere, a file that is no terminal, refused
// line settings) is not tried again.
//
// A retry is one open() of a device node: nothing spins, and a port that stays away costs one
// failed open a second. A port on a device server (rfc2217://, tcp://) is kept the same way: a
// closed connection is a lost port, and each attempt is one connection, bounded in time
// (CNetLink::kConnectMs, CNetLink::kReplyMs), to the address named. That connection is made on a
// thread of its own (CEngineDriver::StartOpenPort), never on this object's, whose events go on
// meanwhile: a server whose host is off would otherwise stop the window for seconds at each
// retry. The state changes when the attempt ends; the retry timer starts no second attempt
// while one is under way. Requests go on meanwhile and end at their time-outs, as they do on a
// dead bus; the engine is not told.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "link/port_error.h"
#include "link/port_list.h"

namespace quorlin {

class CEngineDriver;

enum class EPortState {
    Closed,      // not opened yet, or closed on purpose
    Open,        // opened on the first try after Open()
    CannotOpen,  // Error() says why; retried while the reason may pass
    Lost,        // was open and went away; retried
    Reopened,    // open again after a loss or a failed reopen
};

class CPortKeeper : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRetryMs = 1000;

    // `roots`: where the by-id links are looked up (tests lay out a machine of their own).
    explicit CPortKeeper(CEngineDriver& driver, CPortRoots roots = {}, QObject* parent = nullptr);

    // Opens `name` at `baud`, forgetting the previous port; StateChanged() tells how it went
    // (for a port on a device server, once the connection has been made or has failed).
    void Open(const QString& name, const QString& baud);
    // Closes the port and stops trying.
    void Close();
    // One attempt to reopen now, as the retry timer makes it (none while one is under way).
    void Retry();
    // A connection to a device server is being made.
    bool Attempting() const { return attempting_; }

    EPortState State() const { return state_; }
    // The configured name, as given to Open().
    const QString& Name() const { return name_; }
    // The device node in use (or last tried), and whether it was found through the by-id name
    // rather than the configured one.
    QString Device() const;
    bool OpenedById() const { return openedById_; }
    // The /dev/serial/by-id link the port had while it was open; empty when it had none.
    const QString& ById() const { return byId_; }
    // Why the port is not open (CannotOpen, Lost); no fault otherwise.
    const CPortError& Error() const { return error_; }
    bool Retrying() const { return retry_.isActive(); }
    // For a port on a device server: the network's round trip measured at the last open.
    std::optional<std::chrono::microseconds> RoundTrip() const;

  signals:
    // After every change of State(), and when the reason a port cannot be opened changes.
    void StateChanged();

  private:
    // Starts an attempt; it ends in AttemptEnded, at once for a device node.
    void Attempt();
    void AttemptEnded(bool opened);
    bool TryOpen();
    void Opened(EPortState state);
    void Failed(EPortState state, const CPortError& error);
    void OnLost();

    CEngineDriver& driver_;
    CPortRoots roots_;
    QString name_;
    QString baud_;
    QString byId_;
    bool openedById_ = false;
    bool wasOpen_ = false;     // opened at least once since Open(): a new success is a reopen
    bool attempting_ = false;  // waiting for the driver's PortOpenEnded
    EPortState state_ = EPortState::Closed;
    CPortError error_;
    QTimer retry_;
};

// True when waiting may cure the fault (the port may come back, be freed, or be given to the
// user's group); false for faults of the configuration itself.
bool PortFaultMayPass(EPortFault fault);

}  // namespace quorlin
