// What the window tells of its link, in the status bar and in the log: the port's state (with
// the reason when it is not open), whether the device answers, and the encryption code in use.
// The same text goes to both, so the log keeps a record of every change the bar showed.
#pragma once

#include <QString>
#include <QTime>

#include "qt/port_keeper.h"
#include "transaction/busy_mode.h"
#include "transaction/session_tally.h"

namespace quorlin {

// Whether the device answers, from the end of every transaction. Only a good reply is an
// answer; a device that refuses (NAK) or says it is busy is named as such at once, since it is
// there and says no. One failure is a fault of that transaction (its own text says so); a few
// in a row mean the device has gone quiet, which a run without Verbose would otherwise never
// show.
class CDeviceWatch {
  public:
    enum class EState { NotAsked, Answering, NotAnswering, AnsweringAgain, Refusing, Busy };
    static constexpr int kFailuresToTell = 3;

    // One transaction has ended at `now`. True when State() changed.
    bool Answered(ELinkOutcome outcome, const QTime& now);
    // A new device or port: nothing known yet.
    void Reset();

    EState State() const { return state_; }
    // The states the status bar shows as trouble.
    bool InTrouble() const;
    // The end of the first failed transaction of the current run of failures.
    QTime Since() const { return since_; }
    int Failures() const { return failures_; }

  private:
    EState state_ = EState::NotAsked;
    int failures_ = 0;
    QTime since_;
};

// "Port /dev/ttyUSB0: open", "Port COM1 (/dev/ttyS0): cannot open: no such port; ...".
QString PortStateText(const CPortKeeper& keeper);
// True for the states that need the operator's attention.
bool PortInTrouble(EPortState state);
// What becomes of a run in progress when the port goes away; empty when idle.
QString RunOnLostPortText(EBusyMode mode);

// "Device answering", "Device not answering since 14:03:27", "Device refusing (NAK)", ...
QString DeviceStateText(const CDeviceWatch& watch);
// The log line for a change of the device's state.
QString DeviceLogLine(const CDeviceWatch& watch);

// "Encryption code 581736", or "Encryption off".
QString CodeText(bool encrypt, int code);

}  // namespace quorlin
