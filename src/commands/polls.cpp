#include "commands/polls.h"

#include "commands/addressing.h"

namespace quorlin {

CccTalkH159::CccTalkH159(unsigned destination) { BuildRequest(destination, 159); }

int CccTalkH159::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty() || reply[1] != 11) return ReplyFailed;
    eventCounter_ = reply[4];
    for (int k = 0; k < 5; ++k) events_[k] = reply[5 + 2 * k] * 256 + reply[6 + 2 * k];
    return ReplyOk;
}

CccTalkPollAccept::CccTalkPollAccept(unsigned destination, int decode, int verbose, int keyChange,
                                     int currentCode, std::unique_ptr<CccTalkHeader>& pendingSlot,
                                     std::wstring& text)
    : destination_(destination),
      decode_(decode),
      verbose_(verbose),
      keyChange_(keyChange),
      currentCode_(currentCode),
      pendingSlot_(pendingSlot) {
    inner_ = std::make_unique<CccTalkH254>(destination);  // TODO(run): bill id requests
    text = L"Reading bill identifiers...\r\n";
}

CccTalkPollAccept::~CccTalkPollAccept() = default;

const Bytes& CccTalkPollAccept::GetRequest() const { return inner_->GetRequest(); }

int CccTalkPollAccept::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    inner_->ProcessReply(echo, reply, text);
    if (stop_) {
        text += L"Finished\r\n";
        return ReplyOk;
    }
    inner_ = std::make_unique<CccTalkH254>(destination_);
    return ReplyRepeat;
}

CccTalkPollRepeat::CccTalkPollRepeat(unsigned destination, std::wstring& text)
    : destination_(destination), inner_(std::make_unique<CccTalkH254>(destination)) {
    text = L"Repeat poll every 200 ms...\r\n";
}

const Bytes& CccTalkPollRepeat::GetRequest() const { return inner_->GetRequest(); }

int CccTalkPollRepeat::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    inner_->ProcessReply(echo, reply, text);
    text.clear();
    inner_.reset();
    if (stop_) {
        text = L"Finished\r\n";
        return ReplyOk;
    }
    inner_ = std::make_unique<CccTalkH254>(destination_);
    return ReplyRepeat;
}

}  // namespace quorlin
