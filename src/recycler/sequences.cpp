#include "recycler/sequences.h"

#include "recycler/recycler_commands.h"

namespace quorlin {

CRecyclerSequence::CRecyclerSequence(unsigned destination, std::uint8_t unit, COperatorSide& page,
                                     const wchar_t* startLine, const wchar_t* finishLine)
    : destination_(destination),
      unit_(unit),
      page_(page),
      startLine_(startLine),
      finishLine_(finishLine) {}

ReplyResult CRecyclerSequence::ProcessReply(const Bytes& echo, const Bytes& reply,
                                            std::wstring& text) {
    // A failed step ends the sequence with that step's own reading; no stop goes out after it.
    // The inner command is kept so that the object stays whole until the engine destroys it.
    const ReplyResult result = inner_->ProcessReply(echo, reply, text);
    if (result != ReplyOk) return result;

    switch (step_) {
        case kStarted:
            text = std::wstring(startLine_) + kLineEnd;
            step_ = kStatusPolled;
            break;
        case kStatusPolled:
            // The status poll has already updated the Recycle page; its line is not logged.
            text.clear();
            if (statusPoll_->RemainCounter() == 0) {
                text = std::wstring(finishLine_) + kLineEnd;
                return ReplyOk;
            }
            break;
        case kStopSent:
            step_ = kStatusPolled;  // the stop's own acknowledge line stays in the log
            break;
    }

    if (stop_) {
        stop_ = 0;
        step_ = kStopSent;
        statusPoll_ = nullptr;
        inner_ =
            std::make_unique<CccTalkH30>(destination_, unit_, static_cast<std::uint8_t>(stopMode_));
    } else {
        auto poll = std::make_unique<CccTalkH29>(destination_, unit_, page_);
        statusPoll_ = poll.get();
        inner_ = std::move(poll);
    }
    return ReplySendNext;
}

CccTalkDispenceRecycle::CccTalkDispenceRecycle(std::uint8_t unit, unsigned destination,
                                               std::uint8_t count, const EightBytes& pumpRng,
                                               const EightBytes& cipherKey, EightBytes& dispenseKey,
                                               COperatorSide& page, bool encrypt)
    : CRecyclerSequence(destination, unit, page, L"Dispence Recycle start",
                        L"Dispence Recycle Finish") {
    Start(std::make_unique<CccTalkH28>(destination, unit, count, pumpRng, cipherKey, dispenseKey,
                                       encrypt));
}

CccTalkStoreRecycle::CccTalkStoreRecycle(std::uint8_t unit, COperatorSide& page,
                                         unsigned destination)
    : CRecyclerSequence(destination, unit, page, L"Store Recycle Start", L"Store Recycle Finish") {
    Start(std::make_unique<CccTalkH31>(destination, unit));
}

}  // namespace quorlin
