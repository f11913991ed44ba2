// Runs the device finder on a Qt thread's event queue: the port it searches is opened raw, the
// bytes the reader thread reads are posted to this object as events, and the finder's one timer
// is a single-shot QTimer. The window and the command-line front end each own one while they
// search; the port must not be open elsewhere meanwhile (it is opened for exclusive use).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "finder/finder.h"
#include "link/com_thread.h"

namespace quorlin {

class CFinderDriver : public QObject, public CFinderLink, public CFinderFront {
    Q_OBJECT
  public:
    explicit CFinderDriver(QObject* parent = nullptr);
    ~CFinderDriver() override;  // joins the reader before anything it could post to goes away

    void Start(SFindPlan plan) { finder_.Start(std::move(plan)); }
    // Ends the search at once; Finished() follows from inside this call.
    void Cancel() { finder_.Cancel(); }
    bool Running() const { return finder_.Running(); }
    const CDeviceFinder& Finder() const { return finder_; }

    // CFinderLink
    bool OpenLine(const SFindLine& line, std::string& reason) override;
    void CloseLine() override;
    bool WriteLine(const Bytes& bytes, std::string& reason) override;
    void StartTimer(std::chrono::milliseconds span) override { timer_.start(span); }
    void StopTimer() override { timer_.stop(); }
    FindTime Now() const override { return FindClock::now(); }

    // CFinderFront
    void FindProgress(const std::string& text, int step, int steps) override;
    void FindFinished() override { emit Finished(); }

  signals:
    void Progress(const QString& text, int step, int steps);
    void Finished();

  protected:
    void customEvent(QEvent* event) override;

  private:
    CDeviceFinder finder_{*this, *this};
    QTimer timer_;
    int opens_ = 0;    // bytes read under an earlier open are not this line's
    CComThread port_;  // last member: closed (reader joined) first on destruction
};

}  // namespace quorlin
