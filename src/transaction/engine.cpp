#include "transaction/engine.h"

#include <cstdio>
#include <utility>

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

// Why a reading is in doubt, and its line in the log (%zu: the bytes that came).
enum EDoubt { kSecondReply, kBytesAfterReply, kBytesBeforeRequest };
constexpr const wchar_t* kDoubtTexts[] = {
    L"<<< In doubt: a second reply came, so the reply taken may belong to an earlier request "
    L">>>",
    L"<<< In doubt: %zu more bytes came after the reply, so the reply taken may belong to an "
    L"earlier request >>>",
    L"<<< In doubt: %zu bytes came before the request went out, so the reply taken may belong "
    L"to an earlier request >>>",
};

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
    // Bytes that came since the last transaction are told before anything of this request.
    if (state_ == TransactionState::Idle) {
        TakeStrayInput();
        FlushNotes();
    }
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
    const bool raw = command.AnsweredByAddressBytes();
    link_.SetRawMode(raw);
    link_.SetResetFraming();
    // Bytes that came before the request of a new transaction cannot be its echo; the line
    // talking now is not to be talked over: the request waits for the line to settle, unless
    // it has just waited as long as it may for a line that never went quiet.
    if (state_ == TransactionState::Idle) {
        const bool waitedEnough = std::exchange(lineNeverQuiet_, false);
        if (TakeStrayInput(!waitedEnough) && !waitedEnough) {
            state_ = TransactionState::AwaitQuiet;
            return;
        }
    }
    if (front_.Encrypt()) Encipher(code_, CipherSpan(message));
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
    guarding_ = false;
    extraBytes_ = 0;
    multiDropEchoWhole_ = false;
    front_.TransactionOpened(command.GetRequest());
    if (front_.Echo()) return;
    if (lastWriteOk_) echo_ = command.GetRequest();
    multiDropEchoWhole_ = !echo_.empty();  // the stand-in is whole and plain already
    if (!command.AnsweredByAddressBytes()) state_ = TransactionState::AwaitReply;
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
    if (state_ == TransactionState::AwaitEcho && queue_.front()->AnsweredByAddressBytes()) {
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
            if (guarding_) {  // more than one reply within the transaction
                extraBytes_ += frame.size();
                link_.StartTimer(kQuietTimer, kReplyGuard);
                break;
            }
            reply_ = std::move(frame);
            if (Guarded()) {
                guarding_ = true;
                link_.StartTimer(kQuietTimer, kReplyGuard);
                break;
            }
            link_.StopTimer(kReplyTimer);
            text = ComFinish();
            break;
        case TransactionState::Idle:
        case TransactionState::AwaitRepeat:
        case TransactionState::AwaitQuiet:
        case TransactionState::AwaitAnswer:
            // Late bytes of a request that timed out are dropped while the line settles; any
            // other frame came after a reply was taken and before the next request.
            if (settling_) {
                DropLateFrame(frame);
            } else {
                StrayBytes(frame.size());
            }
            break;
    }
    BusyModeFollowsState();
    LogTranslated(text);
    FlushNotes();
    ReleaseHeldRequests();
}

// A reply is held for the guard only while the line may be out of step, and only for a
// transaction of its own: a request written behind it has its echo and reply coming next.
bool CTransactionEngine::Guarded() const {
    return unsure_ && !settling_ && queue_.size() == 1 && !queue_.front()->AnsweredByAddressBytes();
}

// The line stayed quiet after the reply (or after the frames that followed it): the reply is
// taken. Bytes still coming in are waited for, within the reply time-out.
void CTransactionEngine::GuardExpired() {
    if (link_.BytesWaiting() > 0) {
        link_.StartTimer(kQuietTimer, kReplyGuard);
        return;
    }
    guarding_ = false;
    link_.StopTimer(kReplyTimer);
    const std::wstring text = ComFinish();
    BusyModeFollowsState();
    LogTranslated(text);
    FlushNotes();
    ReleaseHeldRequests();
}

// Takes what reached the port since the last transaction (or since the port was opened) and
// has not been handed over; true when there was any.
bool CTransactionEngine::TakeStrayInput(bool settle) {
    if (settling_) return false;
    const std::size_t stale = link_.DiscardReceived();
    if (stale == 0) return false;
    NoteDropped(stale);
    StrayBytes(stale, settle);
    return true;
}

// Bytes that no transaction waits for: the good reading taken last is in doubt when no request
// has gone out since, otherwise the next one is; the line settles before anything is written.
void CTransactionEngine::StrayBytes(std::size_t bytes, bool settle) {
    unsure_ = true;
    if (lastReadingOpen_) {
        lastReadingOpen_ = false;
        AddDoubt(kBytesAfterReply, bytes);
    } else {
        bytesBefore_ += bytes;
    }
    if (settle && !settling_) BeginSettle();
}

void CTransactionEngine::AddDoubt(int reason, std::size_t bytes) {
    tally_.InDoubt();
    wchar_t line[200];
    std::swprintf(line, 200, kDoubtTexts[reason], bytes);
    notes_ += line;
    notes_ += kLineEnd;
}

// Doubt lines follow the reading they are about, in either form of the log.
void CTransactionEngine::FlushNotes() {
    Log(std::exchange(notes_, {}));
}

// Decides, as a transaction ends, whether its reading is in doubt, and whether the line is in
// step again.
void CTransactionEngine::JudgeDoubt(ELinkOutcome outcome, bool multiDrop) {
    const bool taken = !reply_.empty();
    // Anything already behind the reply came after it; a multi-drop window's bytes are all
    // answers, and a request written behind this one has its own coming.
    const std::size_t behind = multiDrop || queue_.size() != 1 || !taken ? 0 : link_.BytesWaiting();
    bool doubt = false;
    if (taken && extraBytes_ > 0) {
        AddDoubt(kSecondReply, extraBytes_);
        doubt = true;
    } else if (taken && behind > 0) {
        AddDoubt(kBytesAfterReply, behind);
        doubt = true;
    } else if (taken && bytesBefore_ > 0) {
        AddDoubt(kBytesBeforeRequest, bytesBefore_);
        doubt = true;
    }
    if (taken || doubt) bytesBefore_ = 0;
    extraBytes_ = 0;
    lastReadingOpen_ = taken && outcome == ELinkOutcome::Good && !doubt;
    // One whole frame and nothing more answered this request, whatever it said (a refusal
    // included): the line is in step.
    const bool whole = outcome == ELinkOutcome::Good || outcome == ELinkOutcome::Nak ||
                       outcome == ELinkOutcome::Busy ||
                       outcome == ELinkOutcome::ReturnHeaderInvalid;
    unsure_ = !(taken && whole && !doubt);
    if (behind > 0 && !settling_) BeginSettle();  // the rest of what came is dropped
}

void CTransactionEngine::CheckLineAtClose() {
    if (state_ == TransactionState::Idle && !settling_) {
        if (const std::size_t waiting = link_.BytesWaiting(); waiting > 0) StrayBytes(waiting);
    }
    FlushNotes();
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
    if (guarding_) {
        GuardExpired();
        return;
    }
    if (!settling_) return;
    const std::uint64_t heard = link_.BytesReceived();
    if (heard != quietMark_ && ++settleWaits_ < kMaxSettle / kQuietPeriod) {
        quietMark_ = heard;  // bytes still coming in: wait for them to end
        link_.StartTimer(kQuietTimer, kQuietPeriod);
        return;
    }
    settling_ = false;
    // What is left of a frame that came while the line settled is as late as the rest of it.
    if (state_ != TransactionState::AwaitEcho && state_ != TransactionState::AwaitReply) {
        if (const std::size_t rest = link_.DiscardReceived(); rest > 0) NoteDropped(rest);
    }
    if (state_ == TransactionState::AwaitQuiet && !queue_.empty()) {
        state_ = TransactionState::Idle;
        lineNeverQuiet_ = heard != quietMark_;
        Send(*queue_.front());
        FlushNotes();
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
        if (guarding_) {
            // The reply came and the line has not gone quiet since: it is taken, in doubt,
            // with what followed it.
            link_.StopTimer(kQuietTimer);
            guarding_ = false;
            extraBytes_ += link_.BytesWaiting();
        } else {
            link_.SetResetFraming();
            // The window of a multi-drop request is its normal end, not a time-out.
            if (!queue_.empty() && !queue_.front()->AnsweredByAddressBytes()) {
                TakeHalfFrame();
                BeginSettle();
            }
        }
        const std::wstring text = ComFinish();
        LogTranslated(text);
        FlushNotes();
        BusyModeFollowsState();
        ReleaseHeldRequests();
    } else if (id == kRepeatTimer) {
        link_.StopTimer(kRepeatTimer);
        if (state_ == TransactionState::AwaitRepeat && !queue_.empty()) {
            state_ = TransactionState::Idle;
            Send(*queue_.front());
            if (busyMode_ == EBusyMode::PollAccept) front_.ToggleBusyLamp();
        }
        FlushNotes();
        BusyModeFollowsState();
    }
}

std::wstring CTransactionEngine::ComFinish() {
    state_ = TransactionState::Idle;
    std::wstring text;
    if (queue_.empty()) return text;
    CccTalkHeader& command = *queue_.front();

    // An echo that never came back whole is shown as it came.
    if (command.AnsweredByAddressBytes() && !multiDropEchoWhole_ && !echo_.empty() &&
        front_.GetLogForm() == LogForm::Plane)
        Log(PlainFrameLine(echo_));
    if (command.AnsweredByAddressBytes() && multiDropEchoWhole_) {
        const auto split = echo_.begin() + (echo_[1] + kMessageOverhead);
        reply_.insert(reply_.begin(), split, echo_.end());
        echo_.erase(split, echo_.end());
    }

    // Judged before the reply is handed over: a composite's request is its next step's after.
    // The devices answer a multi-drop poll with bare address bytes, not with a message.
    const ELinkOutcome outcome = command.AnsweredByAddressBytes()
                                     ? MultiDropOutcome(echo_, reply_, command.GetRequest())
                                     : LinkOutcome(echo_, reply_, command.GetRequest());
    const ReplyResult result = command.ProcessReply(echo_, reply_, text);
    tally_.Transaction(outcome);
    JudgeDoubt(outcome, command.AnsweredByAddressBytes());
    front_.DeviceAnswered(outcome);
    if (const auto code = command.RunCodeInUse(); code && busyMode_ == EBusyMode::PollAccept)
        ChangeCode(code->code, code->inDoubt);
    if (const int lost = command.TakeLostEvents(); lost > 0) {
        tally_.EventsLost(lost);
        front_.EventsLost(lost);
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
    FlushNotes();
    ReleaseHeldRequests();
}

void CTransactionEngine::MoveOn(ReplyResult result) {
    CccTalkHeader& command = *queue_.front();
    if (result == ReplySendNext) {
        Send(command);
        return;
    }
    if (result == ReplyRepeat) {
        link_.StartTimer(kRepeatTimer, command.GetRepeatPeriod());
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
        if (const auto switched = command.CodeSwitchedBy(reply_)) {
            ChangeCode(*switched);
            front_.ShowEncryptionCode(JoinCode(code_));
        }
    }
    if (const auto address = command.AddressTaken(); address && result == ReplyOk)
        front_.AddressChanged(*address);
    queue_.pop_front();
    frontAsked_ = false;
    if (result != ReplyOk) tally_.CommandFailed();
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
