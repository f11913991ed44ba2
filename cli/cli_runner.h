// Feeds requests to the engine the way an operator would: one request, then the next once the
// engine has no open single transaction (at once while a run is in progress, so that Abort,
// Emergency Stop and a free command reach the running command), "wait MS" lines in between.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "cli_front.h"
#include "line_source.h"
#include "qt/engine_driver.h"

namespace quorlin {

class CCliRunner : public QObject {
    Q_OBJECT
  public:
    CCliRunner(CEngineDriver& driver, CCliFront& front, CLineSource& script);

    void Start();
    // 0 all good, 1 a command failed, 2 an input was refused or the port was lost.
    int ExitStatus() const;
    bool PortLost() const { return portLost_; }

    // Ctrl-C: the first one stops a running run as its page's Abort or Emergency Stop would
    // and lets it finish; another one, or one with no run going, ends at once.
    void Interrupt();

  signals:
    void Finished();

  private:
    void Step();
    bool EngineFree();  // no command queued or posted
    bool EngineIdle();  // and no run, no transaction open
    bool RunInProgress();

    CEngineDriver& driver_;
    CCliFront& front_;
    CLineSource& script_;
    QTimer waitTimer_;
    bool waiting_ = false;
    bool endOfInput_ = false;
    bool refused_ = false;
    bool stepping_ = false;
    bool portLost_ = false;
    bool interrupted_ = false;
};

}  // namespace quorlin
