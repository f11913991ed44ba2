// Feeds the script to the engine the way an operator at the window would. A line waits until
// the command before it has ended. While a run is in progress a line goes to the run only when
// the window would let it (transaction/live_modes.h: Abort or Emergency Stop, a free command
// in a bill-acceptance run); the lines after a stop wait until the run has ended, a free
// command slipped into a run holds the next line until the run has taken it, and any other
// line is refused, said on standard error with its line number, and skipped, so that a script
// never waits for a run that only a later line would end. "wait MS" lines always run.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "cli_front.h"
#include "line_source.h"
#include "qt/engine_driver.h"

namespace quorlin {

class CCliRunner : public QObject {
    Q_OBJECT
  public:
    // `numbered`: the lines are a script's, and messages name them by number; otherwise the
    // one line is the command given on the command line.
    CCliRunner(CEngineDriver& driver, CCliFront& front, CLineSource& script, bool numbered);

    void Start();
    int ExitStatus() const;  // exit_status.h
    bool PortLost() const { return portLost_; }

    // Ctrl-C: the first one stops a running run as its page's Abort or Emergency Stop would
    // (once a free command waiting for the run has gone out) and ends when the run has ended;
    // another one, or one with no run going, ends at once. A hang-up (the terminal closed) or
    // a termination ends the same way, with an exit status of its own (exit_status.h).
    void Interrupt(int signal);

  signals:
    void Finished();

  private:
    void Step();
    bool MustHold();  // the next line waits
    void Take(const std::string& raw);
    void Post(SCommandRequest request);
    void StopTheRun();
    void RefuseTooLong();
    void Refuse(const std::string& raw, const std::string& why);
    void Note(const std::string& raw, const std::string& what) const;
    void Finish();
    bool EngineIdle();
    EBusyMode Mode() { return driver_.Engine().BusyMode(); }

    CEngineDriver& driver_;
    CCliFront& front_;
    CLineSource& script_;
    const bool numbered_;
    QTimer waitTimer_;
    int lineNumber_ = 0;
    bool waiting_ = false;     // a "wait" line is running
    bool stopping_ = false;    // a stop went into the run: the next line waits for its end
    bool slippedIn_ = false;   // a free command waits in the run for its turn
    bool stopWanted_ = false;  // Ctrl-C: stop the run as soon as nothing waits in it
    bool endOfInput_ = false;
    bool refused_ = false;
    bool stepping_ = false;
    bool portLost_ = false;
    int signal_ = 0;  // the weightiest signal that came, 0 for none
    bool finished_ = false;
};

}  // namespace quorlin
