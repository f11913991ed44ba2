// The transaction engine: turns command requests into transactions on the wire, gathers echo
// and reply from the frames the reader posts, completes them on the reply or on a time-out,
// and logs the result. It runs on one thread (the window's), one event at a time, and owns the
// command objects, the echo and reply buffers, the active encryption code and the busy mode.
//
// No event re-enters it: a command that needs the operator between two steps (the inhibit
// dialog) ends its step with a question. The engine then waits in AwaitAnswer, with no timer
// running and nothing sent: frames are only shown in the plain log, timer expiries are ignored,
// and requests wait, in order, until the command that asked has ended, and are then handled as
// if they had just been posted. The front asks after the engine's call has returned and hands
// the answer back as an event of its own (OperatorAnswered), which continues the command.
//
// A time-out does not mean the device will stay silent: a reply a little late must never be
// taken for the reply of the next request. After a time-out the line settles: nothing is
// written until it has been quiet for kQuietPeriod (no frame handed over and no byte received;
// each one starts the wait again, up to kMaxSettle in all), requests wait as they do for the
// operator, and the frames that come meanwhile are dropped and counted (DroppedBytes; the
// plain log says so too). A request that follows a good reply goes out at once, as ever.
//
// A reply may also come later than any wait, and then a reply taken may belong to an earlier
// request. The engine never shows such a reading as good without a word. The evidence is a
// frame beyond one echo and one reply within a transaction, or bytes that come after a reply
// was taken and before the next request goes out (stray bytes, also those dropped just before
// a request is written, and those the port held when it was opened). Then the reading is in
// doubt: a line "<<< In doubt: ... >>>" follows it in either form of the log, the tally counts
// it, and the line settles before anything more is written. Stray bytes put in doubt the good
// reading taken last, when no request has gone out since; otherwise the next reading.
//
// While the line may be out of step (after a time-out, a faulty or doubtful reply, stray bytes,
// or a port just opened, when nothing is known of what was asked on it before) a reply is taken
// only once the line has stayed quiet for kReplyGuard after it: a second reply that follows
// within the transaction is then seen there. A transaction that ends with one good reply and
// nothing more puts the line back in step, and replies are taken at once again: back-to-back
// polls pay nothing for the guard.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "commands/header.h"
#include "link/cipher.h"
#include "recycler/recycler_values.h"
#include "transaction/busy_mode.h"
#include "transaction/engine_host.h"
#include "transaction/request.h"
#include "transaction/session_tally.h"

namespace quorlin {

// How long the line must stay quiet after a reply before it is taken while the line may be out
// of step; a front about to close listens this long after the last transaction, so that a reply
// on its way behind the last one is seen (CheckLineAtClose).
inline constexpr int kReplyGuard = 20;

enum class TransactionState {
    Idle = 0,
    AwaitEcho = 1,
    AwaitReply = 2,
    AwaitRepeat = 3,
    AwaitAnswer = 4,  // the front command has asked the operator
    AwaitQuiet = 5    // the front command's next request waits for the line to settle
};

class CTransactionEngine {
  public:
    CTransactionEngine(CEngineLink& link, CEngineFront& front);
    explicit CTransactionEngine(CEngineHost& host) : CTransactionEngine(host, host) {}
    ~CTransactionEngine();
    CTransactionEngine(const CTransactionEngine&) = delete;
    CTransactionEngine& operator=(const CTransactionEngine&) = delete;

    // The events of the window's queue.
    void CommandRequest(const SCommandRequest& request);
    void FrameReceived(Bytes frame);
    void TimerExpired(int id);
    void OperatorAnswered(const OperatorAnswer& answer);  // ignored when nothing was asked

    // A port has just been opened: what was asked on it before is unknown, so the first reply
    // is taken only after the guard (the engine driver calls it on every open).
    void PortOpened() { unsure_ = true; }
    // A front about to close calls it once it has listened kReplyGuard since the last
    // transaction ended: bytes still waiting then put the last reading in doubt.
    void CheckLineAtClose();

    void SetBusyMode(EBusyMode mode);
    EBusyMode BusyMode() const { return busyMode_; }
    TransactionState State() const { return state_; }
    // No command queued, none waiting for the line or the operator.
    bool QueueEmpty() const { return queue_.empty() && held_.empty(); }
    // Bytes dropped since the start: frames that came while the line settled after a time-out,
    // and bytes that came before a new transaction's request was written.
    std::uint64_t DroppedBytes() const { return droppedBytes_; }

    // Every transaction's outcome, readings in doubt, events lost and commands failed since
    // the engine was made: what an exit status or a summary is read from.
    const CSessionTally& Tally() const { return tally_; }

    const Bytes& EchoBuffer() const { return echo_; }
    const Bytes& ReplyBuffer() const { return reply_; }

    const CodeDigits& ActiveCode() const { return code_; }
    // The code to start from (the window's start value, the command line's --code): the front
    // knows it already, so it is not announced. Every later change is (CodeChanged).
    void SetActiveCode(long long value) {
        code_ = SplitCode(value);
        announcedCode_ = JoinCode(code_);
    }

    CRecyclerValues& Recycler() { return recycler_; }
    bool PendingCommandWaiting() const { return pending_ != nullptr; }

  private:
    // Takes `value` as the code in use and tells the front when it differs from the one last
    // told, unless the device's code is in doubt (a run then polls with either of two codes
    // and has logged both).
    void ChangeCode(long long value, bool inDoubt = false);
    void Send(CccTalkHeader& command);
    void OpenTransaction(const CccTalkHeader& command);
    std::wstring ComFinish();
    void MoveOn(ReplyResult result);  // what the front command's result asks for
    void Log(const std::wstring& text);
    void LogTranslated(const std::wstring& text);
    void BusyModeFollowsState();
    void ReleaseHeldRequests();
    void GatherMultiDrop(const Bytes& piece);
    void BeginSettle();
    void TakeHalfFrame();
    void QuietTimerExpired();
    void DropLateFrame(const Bytes& frame);
    void NoteDropped(std::size_t bytes);
    bool TakeStrayInput(bool settle = true);
    void StrayBytes(std::size_t bytes, bool settle = true);
    bool Guarded() const;
    void GuardExpired();
    void JudgeDoubt(ELinkOutcome outcome, bool multiDrop);
    void AddDoubt(int reason, std::size_t bytes);
    void FlushNotes();

    CEngineLink& link_;
    CEngineFront& front_;
    TransactionState state_ = TransactionState::Idle;
    EBusyMode busyMode_ = EBusyMode::Idle;
    std::deque<std::unique_ptr<CccTalkHeader>> queue_;
    std::unique_ptr<CccTalkHeader> pending_;  // a free command waiting for the running poll
    Bytes echo_;
    Bytes reply_;
    bool lastWriteOk_ = false;         // the last request reached the port
    bool multiDropEchoWhole_ = false;  // the echo of a multi-drop request is in and deciphered
    CodeDigits code_ = SplitCode(kStartCode);
    int announcedCode_ = kStartCode;
    CRecyclerValues recycler_;
    // The front command has asked the operator, or the line settles after a time-out:
    // requests wait here until it has ended.
    bool frontAsked_ = false;
    std::deque<SCommandRequest> held_;
    bool settling_ = false;
    std::uint64_t quietMark_ = 0;  // the port's byte count when the current quiet wait began
    int settleWaits_ = 0;
    std::uint64_t droppedBytes_ = 0;
    CSessionTally tally_;
    // Whether the line may be out of step with the requests (see above), and the guard after a
    // reply taken while it may.
    bool unsure_ = false;
    bool guarding_ = false;
    std::size_t extraBytes_ = 0;    // frames beyond the reply within this transaction
    std::size_t bytesBefore_ = 0;   // stray bytes that put this transaction's reading in doubt
    bool lastReadingOpen_ = false;  // a good reading, not in doubt, with no request since
    std::wstring notes_;            // doubt lines, logged once the reading itself is
    bool lineNeverQuiet_ = false;   // the settle gave up: the request goes out all the same
};

// " %03d " for every byte, then "\r\n": a frame as the plain log shows it.
std::wstring PlainFrameLine(const Bytes& frame);

}  // namespace quorlin
