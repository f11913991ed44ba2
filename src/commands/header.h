// The command object model: one object per ccTalk transaction (or per run of transactions for
// composite and repeating commands). The engine builds an object, sends GetRequest(), gathers
// the echo and the reply, and hands both to ProcessReply(), which writes the log text.
//
// Command objects live on the user-interface thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "commands/header_id.h"
#include "commands/operator_side.h"
#include "commands/reply_fault.h"
#include "link/message.h"

namespace quorlin {

// ReplyAskOperator: the step is over and the command waits for the operator's answer to its
// Question(); it stays in front of the queue and nothing is sent until Answer() has been called.
enum class ReplyResult { ReplyOk, ReplyFailed, ReplySendNext, ReplyRepeat, ReplyAskOperator };
using enum ReplyResult;

struct SCodeInUse {
    long long code = 0;
    bool inDoubt = false;
};

class CccTalkHeader {
  public:
    CccTalkHeader() = default;
    CccTalkHeader(const CccTalkHeader&) = delete;
    CccTalkHeader& operator=(const CccTalkHeader&) = delete;
    virtual ~CccTalkHeader() = default;

    // The complete message to send now. Composite commands return their inner command's.
    virtual const Bytes& GetRequest() const { return request_; }

    // Writes the whole log text for this transaction into `text` (replacing it) and says
    // what the engine does next. Called exactly once per sent request, also after a
    // time-out, when echo and reply may be short or empty.
    virtual ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) = 0;

    // Abort ("Abort", "Emergency Stop"): commands without a stop flag ignore it. `stopMode` is
    // what a recycler sequence's emergency stop does (0 "Still", 1 "to BOX"); a repeating poll
    // just finishes.
    virtual void SetStopFlag(int /*stopMode*/) {}

    // After ReplyAskOperator: what the operator is asked, and the answer handed back, which
    // writes the log text like ProcessReply and says what the engine does next. Commands that
    // never ask have nothing to answer.
    virtual SOperatorQuestion Question() const { return {}; }
    virtual ReplyResult Answer(const OperatorAnswer& /*answer*/, std::wstring& text) {
        text.clear();
        return ReplyFailed;
    }

    // What the engine needs to know of a command beyond its request and its reading; each
    // command that differs says so by overriding, so the engine never asks for a type.
    //
    // The devices answer with bare address bytes, collected unframed, not with a message.
    virtual bool AnsweredByAddressBytes() const { return false; }
    // After ReplyRepeat: how long before the next round, in milliseconds.
    virtual int GetRepeatPeriod() const { return 0; }
    // The code the device uses after this round of a run, and whether it may be using either
    // of two codes; nothing for a command that never changes it while running.
    virtual std::optional<SCodeInUse> RunCodeInUse() const { return std::nullopt; }
    // The code the device switched to on this reply, if it did.
    virtual std::optional<long long> CodeSwitchedBy(const Bytes& /*reply*/) const {
        return std::nullopt;
    }
    // Events the device counted beyond what its replies could hold, since the last call.
    virtual int TakeLostEvents() { return 0; }
    // The address the device answers at once it has acknowledged this command (Address
    // Change); nothing for a command that leaves its address alone.
    virtual std::optional<int> AddressTaken() const { return std::nullopt; }

  protected:
    void BuildRequest(unsigned destination, EHeader header,
                      std::span<const std::uint8_t> data = {}) {
        request_ = BuildMessage(destination, HeaderByte(header), data);
    }
    void BuildRequest(unsigned destination, EHeader header,
                      std::initializer_list<std::uint8_t> data) {
        request_ = BuildMessage(destination, HeaderByte(header), {data.begin(), data.size()});
    }

    Bytes request_;
};

// A command that repeats itself after a period (the bill-acceptance run, the repeated poll).
class CccTalkPollHeader : public CccTalkHeader {
  public:
    int GetRepeatPeriod() const override = 0;
    void SetStopFlag(int /*stopMode*/) override { stop_ = 1; }

  protected:
    int stop_ = 0;
};

// The log text of a fault: "Error : " + its reason + "\r\n", empty for none.
std::wstring FaultText(EReplyFault fault);

// The shared checks of echo and reply (ReplyFault) as log text. Reads only the request of
// `command`; safe for any lengths.
std::wstring ValidateReply(const Bytes& echo, const Bytes& reply, const CccTalkHeader& command);

// The echo checks alone (EchoFault) as log text; used where the answer is raw bytes.
std::wstring ValidateEcho(const Bytes& echo, const CccTalkHeader& command);

// label " = " "OK" for a bare acknowledge (ReplyOk), "???" for one with data (ReplyFailed).
ReplyResult ReplyAckOnly(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                         const CccTalkHeader& command, std::wstring& text);

// label " = " then the data bytes as device text (ReplyOk, also with no data).
ReplyResult ReplyText(const wchar_t* label, const Bytes& echo, const Bytes& reply,
                      const CccTalkHeader& command, std::wstring& text);

// The data bytes of a validated reply, and each byte as one character (Latin-1), raw: for
// reading, never for the log (DeviceText is for that).
std::span<const std::uint8_t> ReplyData(const Bytes& reply);
std::wstring BytesAsText(std::span<const std::uint8_t> bytes);

inline constexpr const wchar_t* kLineEnd = L"\r\n";

}  // namespace quorlin
