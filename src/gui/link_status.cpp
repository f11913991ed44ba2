#include "gui/link_status.h"

#include <QFileInfo>

#include "link/com_thread.h"
#include "link/net_link.h"

namespace quorlin {
namespace {

QString TimeText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// The configured name, with the node it leads to when that is not the name itself ("COM1"
// opens /dev/ttyS0).
QString PortLabel(const CPortKeeper& keeper) {
    const QString name = keeper.Name();
    const QString node = QString::fromStdString(DevicePathForPort(name.toStdString()));
    if (node.isEmpty() || node == name) return name;
    return QStringLiteral("%1 (%2)").arg(name, node);
}

}  // namespace

bool CDeviceWatch::Answered(ELinkOutcome outcome, const QTime& now) {
    const EState before = state_;
    if (outcome == ELinkOutcome::Good) {
        failures_ = 0;
        state_ = state_ == EState::NotAsked    ? EState::Answering
                 : state_ == EState::Answering ? EState::Answering
                                               : (InTrouble() ? EState::AnsweringAgain : state_);
        return state_ != before;
    }
    if (outcome == ELinkOutcome::Nak || outcome == ELinkOutcome::Busy) {
        failures_ = 0;
        state_ = outcome == ELinkOutcome::Nak ? EState::Refusing : EState::Busy;
        return state_ != before;
    }
    if (failures_++ == 0) since_ = now;
    if (failures_ < kFailuresToTell || state_ == EState::NotAnswering) return false;
    state_ = EState::NotAnswering;
    return true;
}

bool CDeviceWatch::InTrouble() const {
    return state_ == EState::NotAnswering || state_ == EState::Refusing || state_ == EState::Busy;
}

void CDeviceWatch::Reset() {
    *this = CDeviceWatch();
}

QString PortStateText(const CPortKeeper& keeper) {
    const QString port = QStringLiteral("Port %1: ").arg(PortLabel(keeper));
    const QString waiting = keeper.Retrying() ? QStringLiteral("; waiting for it") : QString();
    switch (keeper.State()) {
        case EPortState::Closed:
            return port + QStringLiteral("closed");
        case EPortState::Open:
            // Once, when first opened: the delay a reply time-out must leave room for.
            if (const auto roundTrip = keeper.RoundTrip()) {
                return port + QStringLiteral("open (%1)")
                                  .arg(QString::fromStdString(RoundTripText(*roundTrip)));
            }
            return port + QStringLiteral("open");
        case EPortState::CannotOpen:
            return port + QStringLiteral("cannot open: ") +
                   QString::fromStdString(PortErrorText(keeper.Error())) + waiting;
        case EPortState::Lost:
            return port +
                   (LooksLikeNetPortName(keeper.Name().toStdString())
                        ? QStringLiteral("lost (the device server closed the connection)")
                        : QStringLiteral("lost (unplugged or hung up)")) +
                   (keeper.Retrying() ? QStringLiteral("; waiting for it to come back")
                                      : QString());
        case EPortState::Reopened:
            if (keeper.OpenedById()) {
                return port + QStringLiteral("reopened as %1 (%2)")
                                  .arg(keeper.Device(), QFileInfo(keeper.ById()).fileName());
            }
            return port + QStringLiteral("reopened");
    }
    return port;
}

bool PortInTrouble(EPortState state) {
    return state == EPortState::CannotOpen || state == EPortState::Lost ||
           state == EPortState::Closed;
}

QString RunOnLostPortText(EBusyMode mode) {
    switch (mode) {
        case EBusyMode::Idle:
            break;
        case EBusyMode::PollAccept:
            return QStringLiteral(
                "the bill-acceptance run goes on, its polls fail until the port "
                "is back (Abort ends it)");
        case EBusyMode::PollRepeat:
            return QStringLiteral(
                "the repeated poll goes on, its polls fail until the port is "
                "back (Abort ends it)");
        case EBusyMode::Dispense:
            return QStringLiteral("the dispense sequence ends at its reply time-out");
        case EBusyMode::Store:
            return QStringLiteral("the store sequence ends at its reply time-out");
    }
    return {};
}

QString DeviceStateText(const CDeviceWatch& watch) {
    switch (watch.State()) {
        case CDeviceWatch::EState::NotAsked:
            return QStringLiteral("Device: not asked yet");
        case CDeviceWatch::EState::Answering:
            return QStringLiteral("Device answering");
        case CDeviceWatch::EState::NotAnswering:
            return QStringLiteral("Device not answering since %1").arg(TimeText(watch.Since()));
        case CDeviceWatch::EState::AnsweringAgain:
            return QStringLiteral("Device answering again");
        case CDeviceWatch::EState::Refusing:
            return QStringLiteral("Device refusing (NAK)");
        case CDeviceWatch::EState::Busy:
            return QStringLiteral("Device busy");
    }
    return {};
}

QString DeviceLogLine(const CDeviceWatch& watch) {
    if (watch.State() == CDeviceWatch::EState::NotAnswering) {
        return DeviceStateText(watch) +
               QStringLiteral(" (%1 transactions in a row without a reply)").arg(watch.Failures());
    }
    return DeviceStateText(watch);
}

QString CodeText(bool encrypt, int code) {
    if (!encrypt) return QStringLiteral("Encryption off");
    return QStringLiteral("Encryption code %1").arg(code, 6, 10, QLatin1Char('0'));
}

}  // namespace quorlin
