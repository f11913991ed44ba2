#include "qt/port_keeper.h"

#include <filesystem>
#include <system_error>

#include "link/com_thread.h"
#include "link/net_link.h"
#include "qt/engine_driver.h"

namespace quorlin {
namespace {

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

bool SameReason(const CPortError& a, const CPortError& b) {
    return a.fault == b.fault && a.error == b.error && a.group == b.group &&
           a.joinHelps == b.joinHelps;
}

}  // namespace

bool PortFaultMayPass(EPortFault fault) {
    switch (fault) {
        case EPortFault::NoSuchPort:
        case EPortFault::PermissionDenied:
        case EPortFault::Busy:
        case EPortFault::Lost:
        case EPortFault::WriteStalled:
        case EPortFault::System:
        case EPortFault::NoSuchHost:
        case EPortFault::Unreachable:
            return true;
        case EPortFault::None:
        case EPortFault::NotATerminal:
        case EPortFault::BadName:
        case EPortFault::LineSettings:
            break;
    }
    return false;
}

CPortKeeper::CPortKeeper(CEngineDriver& driver, CPortRoots roots, QObject* parent)
    : QObject(parent), driver_(driver), roots_(std::move(roots)) {
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &CPortKeeper::Retry);
    connect(&driver_, &CEngineDriver::PortLost, this, &CPortKeeper::OnLost);
    connect(&driver_, &CEngineDriver::PortOpenEnded, this, [this](bool opened) {
        if (attempting_) AttemptEnded(opened);
    });
}

QString CPortKeeper::Device() const {
    return driver_.PortPath();
}

std::optional<std::chrono::microseconds> CPortKeeper::RoundTrip() const {
    return driver_.NetworkRoundTrip();
}

void CPortKeeper::Open(const QString& name, const QString& baud) {
    retry_.stop();
    name_ = name;
    baud_ = baud;
    byId_.clear();
    wasOpen_ = false;
    // Every Open() is told, even when it ends as the last one did (Setup confirmed again).
    state_ = EPortState::Closed;
    error_ = {};
    Attempt();
}

void CPortKeeper::Close() {
    retry_.stop();
    attempting_ = false;
    driver_.ClosePort();
    if (state_ == EPortState::Closed) return;
    state_ = EPortState::Closed;
    error_ = {};
    emit StateChanged();
}

void CPortKeeper::Retry() {
    if (state_ != EPortState::CannotOpen && state_ != EPortState::Lost) {
        retry_.stop();
        return;
    }
    if (!attempting_) Attempt();
}

void CPortKeeper::Attempt() {
    attempting_ = false;
    if (LooksLikeNetPortName(name_.toStdString())) {
        openedById_ = false;
        attempting_ = true;
        driver_.StartOpenPort(name_, baud_);
        return;
    }
    AttemptEnded(TryOpen());
}

// The first attempt after Open() ends as a retry does: it is no reopen (nothing was open yet),
// and it is no loss (the state is not Lost yet).
void CPortKeeper::AttemptEnded(bool opened) {
    attempting_ = false;
    if (opened) {
        Opened(wasOpen_ ? EPortState::Reopened : EPortState::Open);
        return;
    }
    const CPortError error = driver_.LastPortError();
    // A port that is still away stays "lost"; one that is back but refuses (its permissions
    // not set yet, another program on it) says so.
    const bool stillAway = state_ == EPortState::Lost && (error.fault == EPortFault::NoSuchPort ||
                                                          error.fault == EPortFault::Unreachable);
    Failed(stillAway ? EPortState::Lost : EPortState::CannotOpen, stillAway ? error_ : error);
}

bool CPortKeeper::TryOpen() {
    openedById_ = false;
    if (driver_.OpenPort(name_, baud_)) return true;
    if (byId_.isEmpty()) return false;
    // An adapter plugged in again may come back as another node (ttyUSB1 for ttyUSB0); its
    // by-id link follows it.
    const auto node = DeviceForById(byId_.toStdString(), roots_);
    if (!node) return false;
    if (*node == Canonical(DevicePathForPort(name_.toStdString()))) return false;
    if (!driver_.OpenPort(QString::fromStdString(*node), baud_)) return false;
    openedById_ = true;
    return true;
}

void CPortKeeper::Opened(EPortState state) {
    retry_.stop();
    wasOpen_ = true;
    error_ = {};
    const std::string byId = ByIdForDevice(driver_.PortPath().toStdString(), roots_);
    if (!byId.empty()) byId_ = QString::fromStdString(byId);
    state_ = state;
    emit StateChanged();
}

void CPortKeeper::Failed(EPortState state, const CPortError& error) {
    if (PortFaultMayPass(error.fault)) {
        if (!retry_.isActive()) retry_.start();
    } else {
        retry_.stop();
    }
    if (state == state_ && SameReason(error, error_)) return;
    state_ = state;
    error_ = error;
    emit StateChanged();
}

void CPortKeeper::OnLost() {
    if (state_ != EPortState::Open && state_ != EPortState::Reopened) return;
    Failed(EPortState::Lost, driver_.LastPortError());
}

}  // namespace quorlin
