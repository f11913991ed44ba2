#include "commands/inhibit.h"

namespace quorlin {
namespace {

constexpr std::uint16_t kEveryBillType = 0xFFFF;
constexpr unsigned kMasterInhibitOff = 1;  // bit 0 set: the validator accepts bills

}  // namespace

std::wstring SixteenBitsText(std::uint16_t value) {
    std::wstring bits;
    bits.reserve(17);
    for (int bit = 15; bit >= 0; --bit) {
        bits.push_back((value >> bit) & 1 ? L'1' : L'0');
        if (bit == 8) bits.push_back(L' ');
    }
    return bits;
}

CccTalkH227::CccTalkH227(unsigned destination) {
    BuildRequest(destination, EHeader::RequestMasterInhibitStatus);
}
ReplyResult CccTalkH227::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const bool known = reply[1] == 1;
    text = L"Master inhibit = ";
    text += known ? ((reply[4] & 1) ? L"Off" : L"On") : L"???";
    text += kLineEnd;
    return known ? ReplyOk : ReplyFailed;
}

CccTalkH230::CccTalkH230(unsigned destination) {
    BuildRequest(destination, EHeader::RequestInhibitStatus);
}
ReplyResult CccTalkH230::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Inhibits = ";
    ReplyResult result = ReplyFailed;
    if (reply[1] == 2) {
        mask_ = static_cast<std::uint16_t>(reply[4] | (reply[5] << 8));
        text += SixteenBitsText(mask_);
        result = ReplyOk;
    } else {
        text += L"???";
    }
    text += kLineEnd;
    return result;
}

const Bytes& CInhibitComposite::GetRequest() const {
    return inner_ ? inner_->GetRequest() : request_;  // request_ stays empty
}

ReplyResult CInhibitComposite::FinishLastStep(const Bytes& echo, const Bytes& reply,
                                              std::wstring& text) {
    const ReplyResult result = inner_->ProcessReply(echo, reply, text);
    inner_.reset();
    return result;
}

CccTalkSetInhibitStatus::CccTalkSetInhibitStatus(unsigned destination)
    : CInhibitComposite(destination) {
    inner_ = std::make_unique<CccTalkH230>(destination_);
}

ReplyResult CccTalkSetInhibitStatus::ProcessReply(const Bytes& echo, const Bytes& reply,
                                                  std::wstring& text) {
    if (!inner_) {  // asking, or already finished: there was no request to answer
        text.clear();
        return ReplyFailed;
    }
    if (step_ == 1) return FinishLastStep(echo, reply, text);

    // The read only fills the dialog; its line, or its failure, is not the operator's concern.
    auto& read = static_cast<CccTalkH230&>(*inner_);
    read_ = read.ProcessReply(echo, reply, text) == ReplyOk;
    readText_ = std::move(text);
    text.clear();
    current_ = read.InhibitMask();
    inner_.reset();
    asking_ = true;
    return ReplyAskOperator;
}

ReplyResult CccTalkSetInhibitStatus::Answer(const OperatorAnswer& answer, std::wstring& text) {
    text.clear();
    if (!asking_) return ReplyFailed;  // nothing was asked
    asking_ = false;
    if (!answer) return ReplyOk;  // cancelled: the command ends without a second request
    inner_ = std::make_unique<CccTalkH231>(*answer, destination_);
    step_ = 1;
    return ReplySendNext;
}

CccTalkEnableAll::CccTalkEnableAll(unsigned destination) : CInhibitComposite(destination) {
    inner_ = std::make_unique<CccTalkH231>(kEveryBillType, destination_);
}

ReplyResult CccTalkEnableAll::ProcessReply(const Bytes& echo, const Bytes& reply,
                                           std::wstring& text) {
    if (!inner_) {
        text.clear();
        return ReplyFailed;
    }
    if (step_ == 1) return FinishLastStep(echo, reply, text);

    inner_->ProcessReply(echo, reply, text);  // logged, whatever it says
    inner_ = std::make_unique<CccTalkH228>(destination_, kMasterInhibitOff);
    step_ = 1;
    return ReplySendNext;
}

}  // namespace quorlin
