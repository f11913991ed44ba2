#include "transaction/engine.h"

#include <cstdio>

#include "commands/addressing.h"
#include "commands/maintenance.h"
#include "commands/polls.h"
#include "transaction/command_table.h"

namespace quorlin {
namespace {

constexpr int kMultiDropTimeout = 2000;  // every device on the bus gets its turn to answer
constexpr int kQueuedReplyWindow = 100;  // a request written behind an open transaction
// After a time-out nothing is written until the line has been quiet this long: a reply that
// comes late comes within it (a device answers within a few milliseconds when it answers at
// all), and so does the end of a frame that was still coming in. A line that never goes quiet
// is given up on after kMaxSettle.
constexpr int kQuietPeriod = 100;
constexpr int kMaxSettle = 1000;

bool IsMultiDrop(const CccTalkHeader& command) {
    return dynamic_cast<const CMultiDropCommand*>(&command) != nullptr;
}

// The enciphered span of a message or frame: everything from the checksum low byte on.
std::span<std::uint8_t> CipherSpan(Bytes& message) {
    return message.size() < 3 ? std::span<std::uint8_t>{} : std::span(message).subspan(2);
}

}  // namespace

std::wstring PlainFrameLine(const Bytes& frame) {
    std::wstring line;
    line.reserve(frame.size() * 5 + 2);
    for (auto b : frame) {
        wchar_t field[8];
        std::swprintf(field, 8, L" %03d ", static_cast<int>(b));
        line += field;
    }
    return line + kLineEnd;
}

CTransactionEngine::CTransactionEngine(CEngineLink& link, CEngineFront& front)
    : link_(link), front_(front) {}

CTransactionEngine::~CTransactionEngine() = default;

void CTransactionEngine::Log(const std::wstring& text) {
    if (!text.empty()) front_.AppendLog(text);
}

void CTransactionEngine::LogTranslated(const std::wstring& text) {
    if (front_.GetLogForm() == LogForm::Translate) Log(text);
}

void CTransactionEngine::BusyModeFollowsState() {
    if (state_ == TransactionState::Idle) SetBusyMode(EBusyMode::Idle);
}

void CTransactionEngine::CommandRequest(const SCommandRequest& request) {
    if (frontAsked_ || settling_) {
        held_.push_back(request);
        return;
    }
    const int code = request.code;
    const long argument = request.argument;
    const unsigned destination = static_cast<unsigned>(front_.Destination()) & 0xFF;
    switch (code) {
        case kCodeEmergencyStop:
        case kCodeAbort:
            if (!queue_.empty()) queue_.front()->SetStopFlag(request.stopMode);
            return;
        case kCodeEnterCode:
            ChangeCode(argument);
            front_.ShowEncryptionCode(JoinCode(code_));
            return;
        default:
            break;
    }
    const CommandEntry* entry = FindCommand(code);
    if (entry == nullptr) return;
    CBuildContext context{destination,     argument, request,   front_,
                          JoinCode(code_), pending_, recycler_, {}};
    std::unique_ptr<CccTalkHeader> command = entry->build(context);
    Log(context.opening);
    if (!command) return;
    if (code == kCodeFreeCommand && busyMode_ == EBusyMode::PollAccept) {
        pending_ = std::move(command);  // the running poll sends it in place of its next poll
        return;
    }
    const auto mode = static_cast<EBusyMode>(entry->busyMode);
    if (mode != EBusyMode::Idle) SetBusyMode(mode);
    Send(*command);
    queue_.push_back(std::move(command));
}

void CTransactionEngine::Send(CccTalkHeader& command) {
    Bytes message = command.GetRequest();
    if (message.size() < kMessageOverhead) return;
    if (settling_ && state_ == TransactionState::Idle) {
        state_ = TransactionState::AwaitQuiet;  // written once the line is quiet
        return;
    }
    const bool raw = IsMultiDrop(command);
    link_.SetRawMode(raw);
    link_.SetResetFraming();
    if (front_.Encrypt()) Encipher(code_, CipherSpan(message));
    if (state_ == TransactionState::Idle) {
        if (const std::size_t stale = link_.DiscardReceived(); stale > 0) NoteDropped(stale);
    }
    lastWriteOk_ = link_.WritePort(message);
    // Said in either form of the log: the request never went out whole.
    if (const std::string failure = link_.WriteFailure(); !failure.empty())
        Log(L"<<< Write failed: " + std::wstring(failure.begin(), failure.end()) + L" >>>" +
            kLineEnd);
    if (state_ == TransactionState::Idle) {
        link_.StartTimer(kReplyTimer, raw ? kMultiDropTimeout : front_.ComTimeout());
        OpenTransaction(command);
    }
}

// An interface that does not return the host's bytes gives no echo to wait for: the request
// that went out stands in for it, where the echo would be, so that the echo checks pass and the
// reply is validated alone. A multi-drop command still gathers until its time-out, its answers
// behind the stand-in as they would be behind a real echo. A request that did not reach the port
// (closed or lost) leaves the echo empty: "All comms is dead", as with an echo that never came.
// A request queued behind an open transaction counts as sent when the last write went out.
void CTransactionEngine::OpenTransaction(const CccTalkHeader& command) {
    state_ = TransactionState::AwaitEcho;
    echo_.clear();
    reply_.clear();
    multiDropEchoWhole_ = false;
    if (front_.Echo()) return;
    if (lastWriteOk_) echo_ = command.GetRequest();
    multiDropEchoWhole_ = !echo_.empty();  // the stand-in is whole and plain already
    if (!IsMultiDrop(command)) state_ = TransactionState::AwaitReply;
}

void CTransactionEngine::ReleaseHeldRequests() {
    while (!frontAsked_ && !settling_ && !held_.empty()) {
        const SCommandRequest request = std::move(held_.front());
        held_.pop_front();
        CommandRequest(request);
    }
}

void CTransactionEngine::FrameReceived(Bytes frame) {
    if (queue_.empty() && state_ != TransactionState::Idle) state_ = TransactionState::Idle;
    if (state_ == TransactionState::AwaitEcho && IsMultiDrop(*queue_.front())) {
        GatherMultiDrop(frame);
        return;
    }
    if (front_.Encrypt() && frame.size() >= 3) Decipher(code_, CipherSpan(frame));
    if (front_.GetLogForm() == LogForm::Plane) Log(PlainFrameLine(frame));

    std::wstring text;
    switch (state_) {
        case TransactionState::AwaitEcho:
            echo_ = std::move(frame);
            state_ = TransactionState::AwaitReply;
            break;
        case TransactionState::AwaitReply:
            link_.StopTimer(kReplyTimer);
            reply_ = std::move(frame);
            text = ComFinish();
            break;
        case TransactionState::Idle:
        case TransactionState::AwaitRepeat:
        case TransactionState::AwaitQuiet:
            if (settling_) DropLateFrame(frame);
            break;
        case TransactionState::AwaitAnswer:
            break;
    }
    BusyModeFollowsState();
    LogTranslated(text);
    ReleaseHeldRequests();
}

// The reader hands the bytes of a multi-drop exchange over unframed, in pieces of any size: a
// timed line passes the echo on byte by byte as it crosses the wire, and the devices' answers
// are single address bytes behind it. The enciphered part of the echo can only be deciphered
// whole, so the pieces are gathered as they came and the echo is deciphered (and shown) once
// all of it is in. The address bytes are never enciphered.
void CTransactionEngine::GatherMultiDrop(const Bytes& piece) {
    echo_.insert(echo_.end(), piece.begin(), piece.end());
    const bool plane = front_.GetLogForm() == LogForm::Plane;
    if (multiDropEchoWhole_) {
        if (plane) Log(PlainFrameLine(piece));
        return;
    }
    if (echo_.size() < 2 || echo_.size() < std::size_t{echo_[1]} + kMessageOverhead) return;
    const std::size_t length = std::size_t{echo_[1]} + kMessageOverhead;
    if (front_.Encrypt()) Decipher(code_, std::span(echo_).subspan(2, length - 2));
    multiDropEchoWhole_ = true;
    if (plane) {
        Log(PlainFrameLine(Bytes(echo_.begin(), echo_.begin() + static_cast<long>(length))));
        if (echo_.size() > length)
            Log(PlainFrameLine(Bytes(echo_.begin() + static_cast<long>(length), echo_.end())));
    }
}

// The reply did not come in time; it may still come. Until the line has been quiet for a while
// nothing is written, so that late bytes cannot pass for the answer to the next request.
void CTransactionEngine::BeginSettle() {
    settling_ = true;
    settleWaits_ = 0;
    quietMark_ = link_.BytesReceived();
    link_.StartTimer(kQuietTimer, kQuietPeriod);
}

// A frame that began and never ended by the time-out is what came of the echo or the reply
// awaited: shown as it came, and judged as what it is ("Some TX bytes did not loop back", "Some
// Rx bytes seem to be missing") rather than as nothing at all.
void CTransactionEngine::TakeHalfFrame() {
    Bytes half = link_.TakeHalfFrame();
    if (half.empty()) return;
    if (front_.GetLogForm() == LogForm::Plane) Log(PlainFrameLine(half));
    (state_ == TransactionState::AwaitEcho ? echo_ : reply_) = std::move(half);
}

// A frame that came while the line settles answers nothing that is still asked: it is dropped,
// and the quiet wait starts again.
void CTransactionEngine::DropLateFrame(const Bytes& frame) {
    NoteDropped(frame.size());
    quietMark_ = link_.BytesReceived();
    link_.StartTimer(kQuietTimer, kQuietPeriod);
}

void CTransactionEngine::NoteDropped(std::size_t bytes) {
    droppedBytes_ += bytes;
    if (front_.GetLogForm() == LogForm::Plane)
        Log(L"<<< " + std::to_wstring(bytes) + L" late bytes dropped >>>" + kLineEnd);
}

void CTransactionEngine::QuietTimerExpired() {
    link_.StopTimer(kQuietTimer);
    if (!settling_) return;
    const std::uint64_t heard = link_.BytesReceived();
    if (heard != quietMark_ && ++settleWaits_ < kMaxSettle / kQuietPeriod) {
        quietMark_ = heard;  // bytes still coming in: wait for them to end
        link_.StartTimer(kQuietTimer, kQuietPeriod);
        return;
    }
    settling_ = false;
    if (state_ == TransactionState::AwaitQuiet && !queue_.empty()) {
        state_ = TransactionState::Idle;
        Send(*queue_.front());
    }
    BusyModeFollowsState();
    ReleaseHeldRequests();
}

void CTransactionEngine::TimerExpired(int id) {
    if (id == kQuietTimer) {
        QuietTimerExpired();
    } else if (id == kReplyTimer) {
        link_.StopTimer(kReplyTimer);
        if (state_ != TransactionState::AwaitEcho && state_ != TransactionState::AwaitReply) return;
        link_.SetResetFraming();
        // The window of a multi-drop request is its normal end, not a time-out.
        if (!queue_.empty() && !IsMultiDrop(*queue_.front())) {
            TakeHalfFrame();
            BeginSettle();
        }
        const std::wstring text = ComFinish();
        LogTranslated(text);
        BusyModeFollowsState();
        ReleaseHeldRequests();
    } else if (id == kRepeatTimer) {
        link_.StopTimer(kRepeatTimer);
        if (state_ == TransactionState::AwaitRepeat && !queue_.empty()) {
            state_ = TransactionState::Idle;
            Send(*queue_.front());
            if (busyMode_ == EBusyMode::PollAccept) front_.ToggleBusyLamp();
        }
        BusyModeFollowsState();
    }
}

std::wstring CTransactionEngine::ComFinish() {
    state_ = TransactionState::Idle;
    std::wstring text;
    if (queue_.empty()) return text;
    CccTalkHeader& command = *queue_.front();

    // An echo that never came back whole is shown as it came.
    if (IsMultiDrop(command) && !multiDropEchoWhole_ && !echo_.empty() &&
        front_.GetLogForm() == LogForm::Plane)
        Log(PlainFrameLine(echo_));
    if (IsMultiDrop(command) && multiDropEchoWhole_) {
        const auto split = echo_.begin() + (echo_[1] + kMessageOverhead);
        reply_.insert(reply_.begin(), split, echo_.end());
        echo_.erase(split, echo_.end());
    }

    const int result = command.ProcessReply(echo_, reply_, text);
    // The devices answer a multi-drop poll with bare address bytes, not with a message.
    front_.DeviceAnswered(IsMultiDrop(command) ? !reply_.empty() : HasValidLengthAndCrc(reply_));
    if (auto* run = dynamic_cast<CccTalkPollAccept*>(&command)) {
        if (busyMode_ == EBusyMode::PollAccept)
            ChangeCode(run->CurrentEncryptionCode(), run->CodeInDoubt());
        if (const int lost = run->TakeLostEvents(); lost > 0) front_.EventsLost(lost);
    }
    MoveOn(result);
    return text;
}

void CTransactionEngine::OperatorAnswered(const OperatorAnswer& answer) {
    if (state_ != TransactionState::AwaitAnswer || queue_.empty()) return;  // nothing was asked
    state_ = TransactionState::Idle;
    std::wstring text;
    MoveOn(queue_.front()->Answer(answer, text));
    BusyModeFollowsState();
    LogTranslated(text);
    ReleaseHeldRequests();
}

void CTransactionEngine::MoveOn(int result) {
    CccTalkHeader& command = *queue_.front();
    if (result == ReplySendNext) {
        Send(command);
        return;
    }
    if (result == ReplyRepeat) {
        int period = 0;
        if (auto* poll = dynamic_cast<CccTalkPollHeader*>(&command))
            period = poll->GetRepeatPeriod();
        link_.StartTimer(kRepeatTimer, period);
        state_ = TransactionState::AwaitRepeat;
        return;
    }
    if (result == ReplyAskOperator) {
        // The step is over and nothing else goes out until the answer: no timer runs, frames
        // are only shown, requests wait behind this command.
        state_ = TransactionState::AwaitAnswer;
        frontAsked_ = true;
        front_.AskOperator(command.Question());
        return;
    }
    // A switch the device acknowledged is taken even when its echo came back damaged (the
    // command then reports the damage): the device uses the new code from now on.
    if (result == ReplyOk || result == ReplyFailed) {
        auto* switchCode = dynamic_cast<CccTalkH137*>(&command);
        if (switchCode && CccTalkH137::Outcome(reply_) == ESwitchOutcome::Switched) {
            ChangeCode(switchCode->NewCode());
            front_.ShowEncryptionCode(JoinCode(code_));
        }
    }
    queue_.pop_front();
    frontAsked_ = false;
    front_.CommandCompleted(result);
    if (!queue_.empty()) {
        link_.StartTimer(kReplyTimer, kQueuedReplyWindow);
        OpenTransaction(*queue_.front());
    }
}

void CTransactionEngine::ChangeCode(long long value, bool inDoubt) {
    code_ = SplitCode(value);
    if (inDoubt || JoinCode(code_) == announcedCode_) return;
    announcedCode_ = JoinCode(code_);
    front_.CodeChanged(announcedCode_);
}

void CTransactionEngine::SetBusyMode(EBusyMode mode) {
    if (mode == busyMode_) {
        front_.TellRecycleKeyPage(mode);
        return;
    }
    if (busyMode_ == EBusyMode::PollAccept) {
        // A free command still waiting when the run ends would otherwise go out with the
        // next run, long after the operator asked for it.
        pending_.reset();
        front_.ShowEncryptionCode(JoinCode(code_));
    }
    busyMode_ = mode;
    front_.TellPagesBusyMode(mode);
    front_.TellRecycleKeyPage(mode);
    front_.SetMenusEnabled(mode == EBusyMode::Idle);
}

}  // namespace quorlin
