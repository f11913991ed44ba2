#include "qt/bus_listener.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "monitor/listen_port.h"
#include "qt/engine_driver.h"
#include "link/worker_thread.h"

namespace quorlin {

CBusListener::CBusListener(MonitorSink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &CBusListener::OnQuiet);
}

CBusListener::~CBusListener() {
    sink_ = nullptr;
    Stop();
}

void CBusListener::Begin(const MonitorSettings& settings) {
    Stop();
    finalSummary_.clear();
    lastTime_ = MonitorTime{0};
    // The sink may go while events are still being decided (the destructor stops last).
    monitor_ = std::make_unique<CBusMonitor>(
        settings, [this](const WireEvent& heard, const DecodedEvent& read) {
            if (sink_) sink_(heard, read);
        });
    start_ = std::chrono::steady_clock::now();
}

bool CBusListener::ListenOnPort(const MonitorSettings& settings, const std::string& portName,
                                std::string& error) {
    Stop();
    auto port = std::make_unique<CListenPort>();
    if (!port->Open(portName, settings.baud, error)) return false;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        error = std::strerror(errno);
        return false;
    }
    Begin(settings);
    port_ = std::move(port);
    wakeFd_ = wake;
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.clear();
        lost_ = false;
    }
    // The reading thread only fills the inbox and asks for a drain when it was empty; the
    // monitor itself is only ever touched on this object's thread.
    auto put = [this](Heard heard) {
        bool first = false;
        {
            std::lock_guard lock(inboxMutex_);
            first = inbox_.empty();
            inbox_.push_back(std::move(heard));
        }
        if (first) QMetaObject::invokeMethod(this, &CBusListener::Drain, Qt::QueuedConnection);
    };
    reader_ = StartWorker([this, put, gap = monitor_->GapTime(), start = start_] {
        const ListenSinks sinks{[&put](const Bytes& bytes, MonitorTime at) {
                                    put({bytes, at});
                                },
                                [&put](MonitorTime now) {
                                    put({{}, now});
                                }};
        std::string why;
        if (ListenUntilWoken(*port_, gap, wakeFd_, start, sinks, why) == ListenEnd::Lost) {
            {
                std::lock_guard lock(inboxMutex_);
                lost_ = true;
                lostReason_ = why;
            }
            QMetaObject::invokeMethod(this, &CBusListener::Drain, Qt::QueuedConnection);
        }
    });
    return true;
}

void CBusListener::ListenThrough(const MonitorSettings& settings, CEngineDriver& driver) {
    Begin(settings);
    driver_ = &driver;
    quiet_.setInterval(std::chrono::ceil<std::chrono::milliseconds>(monitor_->GapTime()) +
                       std::chrono::milliseconds(1));
    frames_ = connect(&driver, &CEngineDriver::FrameHeard, this,
                      [this](const Bytes& frame, std::chrono::steady_clock::time_point read) {
                          Deliver(frame, std::chrono::duration_cast<MonitorTime>(read - start_));
                          quiet_.start();
                      });
    driverLost_ = connect(&driver, &CEngineDriver::PortLost, this,
                          [this] { emit PortLost(driver_ ? driver_->PortError() : QString()); });
}

void CBusListener::Deliver(const Bytes& bytes, MonitorTime at) {
    if (!monitor_) return;
    // The monitor's clock only moves on: a frame read just before a pause was told is taken as
    // read at that moment.
    lastTime_ = std::max(lastTime_, at);
    if (bytes.empty()) {
        monitor_->Idle(lastTime_);
    } else {
        monitor_->Feed(bytes, lastTime_);
    }
}

void CBusListener::OnQuiet() {
    Deliver({}, std::chrono::duration_cast<MonitorTime>(std::chrono::steady_clock::now() - start_));
}

void CBusListener::Drain() {
    std::vector<Heard> heard;
    bool lost = false;
    std::string reason;
    {
        std::lock_guard lock(inboxMutex_);
        heard.swap(inbox_);
        lost = std::exchange(lost_, false);
        reason = lostReason_;
    }
    for (const Heard& h : heard) Deliver(h.bytes, h.at);
    if (lost && monitor_) emit PortLost(QString::fromStdString(reason));
}

std::vector<std::wstring> CBusListener::Stop() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    port_.reset();  // puts the port's own settings back
    if (driver_) {
        disconnect(frames_);
        disconnect(driverLost_);
    }
    driver_ = nullptr;
    quiet_.stop();
    if (!monitor_) return {};
    // What was read before the thread ended still counts; its loss is old news now.
    {
        std::lock_guard lock(inboxMutex_);
        lost_ = false;
    }
    Drain();
    finalSummary_ = monitor_->Finish();
    monitor_.reset();
    return finalSummary_;
}

std::vector<std::wstring> CBusListener::Summary() const {
    return monitor_ ? monitor_->Summary() : finalSummary_;
}

}  // namespace quorlin
