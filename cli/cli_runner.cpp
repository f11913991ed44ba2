#include "cli_runner.h"

#include <iostream>
#include <string>

#include "request_parser.h"
#include "transaction/command_codes.h"
#include "transaction/operator_input.h"

namespace quorlin {

CCliRunner::CCliRunner(CEngineDriver& driver, CCliFront& front, CLineSource& script)
    : driver_(driver), front_(front), script_(script) {
    connect(&script_, &CLineSource::Ready, this, &CCliRunner::Step, Qt::QueuedConnection);
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        Step();
    });
    // Re-examine after every event the engine handles: a completion may let the next line go.
    connect(&driver_, &CEngineDriver::EngineEventHandled, this, &CCliRunner::Step,
            Qt::QueuedConnection);
}

void CCliRunner::Start() {
    QTimer::singleShot(0, this, &CCliRunner::Step);
}

bool CCliRunner::RunInProgress() {
    return driver_.Engine().BusyMode() != EBusyMode::Idle;
}

bool CCliRunner::EngineFree() {
    return driver_.Engine().QueueEmpty() && driver_.PendingRequests() == 0;
}

bool CCliRunner::EngineIdle() {
    CTransactionEngine& e = driver_.Engine();
    return EngineFree() && e.State() == TransactionState::Idle && e.BusyMode() == EBusyMode::Idle;
}

int CCliRunner::ExitStatus() const {
    if (refused_ || portLost_) return 2;
    return front_.AnyFailed() ? 1 : 0;
}

void CCliRunner::Interrupt() {
    const EBusyMode mode = driver_.Engine().BusyMode();
    if (interrupted_ || mode == EBusyMode::Idle) {
        emit Finished();
        return;
    }
    interrupted_ = true;
    endOfInput_ = true;  // the rest of the script is not run
    waiting_ = false;
    waitTimer_.stop();
    const bool sequence = mode == EBusyMode::Dispense || mode == EBusyMode::Store;
    SCommandRequest stop{.code = sequence ? kCodeEmergencyStop : kCodeAbort};
    front_.FillPageFields(stop);
    driver_.PostCommand(std::move(stop));
}

void CCliRunner::Step() {
    if (stepping_) return;
    if (!driver_.PortOpen()) {
        // A port that went away (adapter unplugged, line hung up) will not come back by
        // itself; a window would wait for Setup, a script had better stop and say so.
        portLost_ = true;
        emit Finished();
        return;
    }
    stepping_ = true;
    while (!waiting_ && !endOfInput_) {
        if (!EngineFree() && !RunInProgress()) break;
        std::string raw;
        const CLineSource::Got got = script_.Next(raw);
        if (got == CLineSource::Got::NotYet) break;  // Ready() brings us back
        if (got == CLineSource::Got::End) {
            endOfInput_ = true;
            break;
        }
        const auto line = SplitScriptLine(FromUtf8(raw));
        if (!line) continue;
        if (line->first == L"wait") {
            const auto ms = ReadWholeInt(line->rest);
            if (!ms || *ms < 0) {
                std::cerr << "Bad wait line: " << raw << "\n";
                refused_ = true;
                continue;
            }
            waiting_ = true;
            waitTimer_.start(static_cast<int>(*ms));
            break;
        }
        const CParsedRequest request = ParseRequest(line->first, line->rest, line->hasRest);
        if (!request.refusal.empty()) {
            std::cerr << ToUtf8(request.refusal) << "\n";
            refused_ = true;
            continue;
        }
        if ((request.code == 155 || request.code == 156) && request.argument == -1) refused_ = true;
        SCommandRequest posted{
            .code = request.code, .argument = request.argument, .freeText = request.freeText};
        if (!front_.FillPageFields(posted)) {
            refused_ = true;
            continue;
        }
        // Posted like a page's request: frames already received are handled first, so none of
        // them can be taken for the echo of this request.
        driver_.PostCommand(std::move(posted));
    }
    stepping_ = false;
    if (endOfInput_ && !waiting_ && EngineIdle()) emit Finished();
}

}  // namespace quorlin
