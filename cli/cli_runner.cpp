#include "cli_runner.h"

#include <iostream>

#include "exit_status.h"
#include "request_parser.h"
#include "script_check.h"
#include "transaction/command_names.h"
#include "transaction/live_modes.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// "259 (abort)", as messages name a code.
std::string Named(int code) {
    return std::to_string(code) + " (" + CommandName(code) + ")";
}

// What a run lets through, in words: "only 259 (abort) and 261 (free-command) reach it".
std::string WhatReaches(EBusyMode mode) {
    const SRunControls* run = RunControls(mode);
    if (run == nullptr) return {};
    std::string text = "only " + Named(run->stop);
    if (run->slippedIn != kNoSlippedCommand) text += " and " + Named(run->slippedIn);
    return text + (run->slippedIn != kNoSlippedCommand ? " reach it" : " reaches it");
}

}  // namespace

CCliRunner::CCliRunner(CEngineDriver& driver, CCliFront& front, CLineSource& script, bool numbered)
    : driver_(driver), front_(front), script_(script), numbered_(numbered) {
    connect(&script_, &CLineSource::Ready, this, &CCliRunner::Step, Qt::QueuedConnection);
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        Step();
    });
    // Re-examine after every event the engine handles: a completion may let the next line go.
    connect(&driver_, &CEngineDriver::EngineEventHandled, this, &CCliRunner::Step,
            Qt::QueuedConnection);
    // A port that went away (adapter unplugged, line hung up) will not come back by itself; a
    // window would wait for Setup, a script had better stop at once and say so, whatever it
    // is waiting for.
    connect(&driver_, &CEngineDriver::PortLost, this, [this] {
        portLost_ = true;
        Finish();
    });
}

void CCliRunner::Start() {
    QTimer::singleShot(0, this, &CCliRunner::Step);
}

bool CCliRunner::EngineIdle() {
    CTransactionEngine& e = driver_.Engine();
    return driver_.PendingRequests() == 0 && e.QueueEmpty() &&
           e.State() == TransactionState::Idle && e.BusyMode() == EBusyMode::Idle;
}

int CCliRunner::ExitStatus() const {
    if (signal_ != 0) return ExitStatusForSignal(signal_);
    if (refused_ || portLost_) return kExitRefused;
    return front_.AnyFailed() || !driver_.Engine().Tally().Clean() ? kExitFailed : kExitOk;
}

void CCliRunner::Interrupt(int signal) {
    const bool again = signal_ != 0;
    signal_ = WeightierSignal(signal_, signal);
    if (again || Mode() == EBusyMode::Idle) {
        Finish();
        return;
    }
    endOfInput_ = true;  // the rest of the script is not run
    waiting_ = false;
    waitTimer_.stop();
    stopWanted_ = true;
    Step();
}

bool CCliRunner::MustHold() {
    if (waiting_ || driver_.PendingRequests() > 0) return true;
    const EBusyMode mode = Mode();
    if (mode == EBusyMode::Idle) {
        stopping_ = false;
        slippedIn_ = false;
        return !EngineIdle();  // a single command still on the wire
    }
    if (stopping_) return true;  // the run is ending
    if (slippedIn_ && driver_.Engine().PendingCommandWaiting()) return true;
    slippedIn_ = false;
    return false;
}

void CCliRunner::Step() {
    if (stepping_ || finished_) return;
    if (!driver_.PortOpen()) {
        portLost_ = true;
        Finish();
        return;
    }
    stepping_ = true;
    if (stopWanted_ && !stopping_ && !MustHold() && Mode() != EBusyMode::Idle) StopTheRun();
    while (!endOfInput_ && !MustHold()) {
        std::string raw;
        const CLineSource::Got got = script_.Next(raw);
        if (got == CLineSource::Got::NotYet) break;  // Ready() brings us back
        if (got == CLineSource::Got::End) {
            endOfInput_ = true;
            break;
        }
        ++lineNumber_;
        if (got == CLineSource::Got::TooLong) {
            RefuseTooLong();
            continue;
        }
        Take(raw);
    }
    stepping_ = false;
    if (endOfInput_ && !waiting_ && EngineIdle()) Finish();
}

void CCliRunner::Take(const std::string& raw) {
    SScriptLine line = ReadScriptLine(raw, front_);
    if (line.blank) return;
    if (line.waitMs) {
        waiting_ = true;
        waitTimer_.start(*line.waitMs);
        return;
    }
    if (!line.request) {
        Refuse(raw, line.refusal);
        return;
    }
    SCommandRequest& request = *line.request;
    const EBusyMode mode = Mode();
    if (mode == EBusyMode::Idle && IsStopCode(request.code)) {
        Note(raw, "no run in progress, nothing to stop");
        return;
    }
    if (!IsLive(request.code, mode)) {
        Refuse(raw, RunName(mode) + " is in progress; " + WhatReaches(mode));
        return;
    }
    if (mode != EBusyMode::Idle) {
        stopping_ = IsStopCode(request.code);
        slippedIn_ = !stopping_;
    } else {
        front_.CommandGoes(numbered_ ? lineNumber_ : 0, raw, request.code);
    }
    Post(std::move(request));
}

// Posted like a page's request: frames already received are handled first, so none of them can
// be taken for the echo of this request.
void CCliRunner::Post(SCommandRequest request) {
    driver_.PostCommand(std::move(request));
}

void CCliRunner::StopTheRun() {
    const SRunControls* run = RunControls(Mode());
    if (run == nullptr) return;
    SCommandRequest stop{.code = run->stop};
    front_.FillPageFields(stop);
    stopping_ = true;
    Post(std::move(stop));
}

void CCliRunner::Refuse(const std::string& raw, const std::string& why) {
    refused_ = true;
    Note(raw, why);
}

// Not quoted: a line that long is nothing an operator could read back.
void CCliRunner::RefuseTooLong() {
    refused_ = true;
    std::cerr << "quorlin-cli: "
              << (numbered_ ? TooLongLineMessage(lineNumber_)
                            : "the command is longer than " + std::to_string(kMaxScriptLine) +
                                  " bytes; refused")
              << "\n";
}

void CCliRunner::Note(const std::string& raw, const std::string& what) const {
    if (numbered_)
        std::cerr << "quorlin-cli: " << ScriptLineMessage(lineNumber_, raw, what) << "\n";
    else
        std::cerr << "quorlin-cli: " << QuoteLine(raw) << ": " << what << "\n";
}

void CCliRunner::Finish() {
    if (finished_) return;
    finished_ = true;
    waitTimer_.stop();
    // The code in use, should the engine have moved on to one it has not shown (a run cut
    // short by a lost port).
    front_.ShowEncryptionCode(JoinCode(driver_.Engine().ActiveCode()));
    if (portLost_) {
        emit Finished();
        return;
    }
    // A reply on its way behind the last one (the last reply taken may then be an earlier
    // request's) is heard before the program ends.
    QTimer::singleShot(kReplyGuard, this, [this] {
        driver_.Engine().CheckLineAtClose();
        emit Finished();
    });
}

}  // namespace quorlin
