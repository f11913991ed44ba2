// Everything the transaction engine needs from outside, in two halves: the link (port owner
// and timers; the Qt adapter implements it for the window and the command-line front end) and
// the front (log, settings, what the pages show; the window, the command-line front end).
// Tests implement both with a byte recorder and a virtual clock. All calls come on the engine's
// thread. The operator's inputs never come through here: each request carries its own.
#pragma once

#include <cstdint>
#include <string>

#include "commands/operator_side.h"
#include "link/message.h"
#include "transaction/busy_mode.h"
#include "transaction/session_tally.h"

namespace quorlin {

enum class LogForm { Plane = 0, Translate = 1 };

inline constexpr int kReplyTimer = 1;
inline constexpr int kRepeatTimer = 2;
inline constexpr int kQuietTimer = 3;  // the line settling after a time-out

class CEngineLink {
  public:
    virtual ~CEngineLink() = default;

    // Port owner. A write to a closed (or lost) port writes nothing and returns false.
    virtual bool WritePort(const Bytes& bytes) = 0;
    // Why the last write could not finish though the port is open (it stalled, or failed
    // part-way; what was left of it is gone), in words; empty when it went out whole or the
    // port is closed.
    virtual std::string WriteFailure() { return {}; }
    virtual void SetRawMode(bool raw) = 0;
    virtual void SetResetFraming() = 0;

    // Timers by id (kReplyTimer, kRepeatTimer, kQuietTimer). Starting a running timer
    // restarts it.
    virtual void StartTimer(int id, int milliseconds) = 0;
    virtual void StopTimer(int id) = 0;

    // Every byte that has reached the port so far, whole frames or not, read or still waiting:
    // a count that moved shows the line busy even while a frame is still coming in. A link that
    // cannot tell answers 0; only the frames handed over then show the line busy.
    virtual std::uint64_t BytesReceived() { return 0; }

    // Drops every byte that has reached the port and has not been handed to the engine yet
    // (waiting to be read, in a half-cut frame, or cut and on its way); returns how many, with
    // those the port held when it was opened (dropped then, counted once). The engine calls it
    // just before it writes the request of a new transaction: nothing that came before can be
    // that request's echo.
    virtual std::size_t DiscardReceived() { return 0; }

    // Bytes that have reached the port and have not been handed to the engine yet: waiting to
    // be read, in a half-cut frame, or cut and on their way. Read when a reply has been taken,
    // to tell whether anything came behind it. A link that cannot tell answers 0.
    virtual std::size_t BytesWaiting() { return 0; }

    // Takes the bytes of a frame that began and never ended (an echo garbled by a device that
    // talked at the same time, a reply that stopped half-way); the next byte starts a new frame.
    // The engine calls it when a reply times out, so that a frame cut short is told as such,
    // not as silence.
    virtual Bytes TakeHalfFrame() { return {}; }
};

class CEngineFront : public COperatorSide {
  public:
    // Log. AppendLog is never called with an empty text. The form is read at each use.
    virtual void AppendLog(const std::wstring& text) = 0;
    virtual LogForm GetLogForm() = 0;

    // Settings, read at the moment of use.
    virtual int Destination() = 0;
    virtual int ComTimeout() = 0;
    virtual bool Encrypt() = 0;
    // Whether the interface returns the host's own bytes, as a one-wire bus does. When it does
    // not, the engine takes the request it wrote for the echo and validates the reply alone.
    virtual bool Echo() { return true; }

    // Pages and menus.
    virtual void TellPagesBusyMode(EBusyMode mode) = 0;   // all nine pages
    virtual void TellRecycleKeyPage(EBusyMode mode) = 0;  // the Recycle Key page alone
    virtual void SetMenusEnabled(bool enabled) = 0;       // "Options", "About", Close
    virtual void ShowEncryptionCode(int code) = 0;        // Encryption page
    // The code in use has changed (a code entered, a switch the device acknowledged, a key
    // change in a run): the new one, six digits read as a number. Once per change, as it is
    // taken, so a front can keep it where it outlives the run (the log, the session record).
    virtual void CodeChanged(int /*code*/) {}
    virtual void ToggleBusyLamp() = 0;  // Accept page, once per poll round

    // Puts the question of the front command to the operator (the inhibit dialog). Never
    // answers from inside this call: the answer comes later, as an OperatorAnswered event
    // posted behind everything already queued, so that no dialog runs while the engine is on
    // the stack.
    virtual void AskOperator(const SOperatorQuestion& question) = 0;

    // A transaction has opened with this request (plain, as built, before any enciphering):
    // written now, or just written behind the transaction before it. Its end is DeviceAnswered.
    virtual void TransactionOpened(const Bytes& /*request*/) {}

    // A command has ended (ReplyOk or ReplyFailed) and its object is gone. The window has no
    // use for it; the command-line front end turns it into its exit status.
    virtual void CommandCompleted(ReplyResult /*result*/) {}

    // Once per transaction on the wire, when it ends: how it ended (a good reply, a refusal,
    // silence, a damaged frame). Runs report every poll here, so a front can tell a device that
    // answers from one that refuses or has gone quiet without reading the log. The engine
    // counts the same outcomes in its tally (CTransactionEngine::Tally).
    virtual void DeviceAnswered(ELinkOutcome /*outcome*/) {}

    // An Address Change (header 251) was acknowledged: the device now answers at `address`.
    // The destination setting stays as it is (the engine never changes a setting); a front may
    // offer to follow the device there.
    virtual void AddressChanged(int /*address*/) {}

    // A bill-acceptance run found that the device counted more events since the last good poll
    // than a reply holds: `count` of them are lost (the log says so too). The command-line front
    // end counts that as a failure.
    virtual void EventsLost(int /*count*/) {}
};

// Both halves in one object, as tests like to have them.
class CEngineHost : public CEngineLink, public CEngineFront {};

}  // namespace quorlin
