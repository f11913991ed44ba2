#include "commands/polls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <random>

#include "commands/addressing.h"
#include "commands/bill_events.h"
#include "commands/bill_handling.h"
#include "commands/maintenance.h"
#include "link/device_text.h"

namespace quorlin {
namespace {

enum RunState {
    kIdentification = 0,
    kScaling = 1,
    kPolling = 2,
    kEscrowRouting = 3,
    kKeyChange = 4,
    kBarcodeReading = 5,
    kInjectedCommand = 6,
};

constexpr int kNotSynchronised = -1;  // "Enter Bills..." still to be shown
constexpr int kAnnounced = -2;        // shown, first good poll still to come
constexpr unsigned kRouteAccept = 1;
constexpr int kEscrowEvent = 1;    // result B of a bill held in escrow
constexpr int kBarcodeEvent = 20;  // result B of the status event "Barcode detected"

const Bytes& NoRequest() {
    static const Bytes empty;
    return empty;
}

bool IsUsableName(const std::wstring& name) {
    return !name.empty() && name != L"???";
}

// The key-change codes come from a generator of their own, seeded once from the system's
// entropy, so that they differ from run to run; a seed from the clock elsewhere (the Recycle Key
// page's random bytes) does not steer them.
std::minstd_rand& KeyChangeGenerator() {
    static std::minstd_rand generator = [] {
        try {
            return std::minstd_rand(std::random_device{}());
        } catch (const std::exception&) {
            // No entropy source: the clock is the next best thing.
            return std::minstd_rand(static_cast<std::minstd_rand::result_type>(
                std::chrono::steady_clock::now().time_since_epoch().count()));
        }
    }();
    return generator;
}

// A new six-digit encryption code from two 15-bit draws, first draw in the high part.
std::uint32_t RandomCode() {
    std::uniform_int_distribution<std::uint32_t> draw(0, 0x7fff);
    const std::uint32_t first = draw(KeyChangeGenerator());
    const std::uint32_t second = draw(KeyChangeGenerator());
    return (first * 32768 + second) % 1000000;
}

// Six digits, leading zeros kept, as the Encryption page shows a code.
std::wstring CodeText(int code) {
    wchar_t digits[8];
    std::swprintf(digits, 8, L"%06d", code);
    return digits;
}

std::wstring CodesInDoubtLine(int one, int other) {
    return L"Key change not confirmed: code " + CodeText(one) + L" or " + CodeText(other) +
           kLineEnd;
}

// After Abort with the device's code in doubt, this many more polls (alternating between the
// two codes) try to learn it before the run ends.
constexpr int kPollsAfterStopInDoubt = 6;

std::wstring BillLine(int type, const std::wstring& name) {
    return L"Bill " + std::to_wstring(type) + L" = " + DeviceText(name) + kLineEnd;
}

}  // namespace

CccTalkH159::CccTalkH159(unsigned destination) {
    BuildRequest(destination, EHeader::ReadBufferedBillEvents);
}

ReplyResult CccTalkH159::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty() || reply[1] != 11) return ReplyFailed;
    eventCounter_ = reply[4];
    for (std::size_t k = 0; k < 5; ++k) events_[k] = reply[5 + 2 * k] * 256 + reply[6 + 2 * k];
    return ReplyOk;
}

CccTalkPollAccept::CccTalkPollAccept(unsigned destination, int decode, int verbose, int keyChange,
                                     int currentCode, std::unique_ptr<CccTalkHeader>& pendingSlot,
                                     std::wstring& text)
    : destination_(destination),
      decode_(decode),
      verbose_(verbose),
      keyChange_(keyChange),
      inner_(std::make_unique<CccTalkH157>(destination, 1)),  // the probing request
      currentCode_(currentCode),
      pendingSlot_(pendingSlot) {
    text = std::wstring(L"Reading bill identifiers...") + kLineEnd;
}

// A free command still in the pending slot when the run ends is not ours: the engine empties
// the slot when the run's busy mode ends, so it never goes out with a later run.
CccTalkPollAccept::~CccTalkPollAccept() = default;

const Bytes& CccTalkPollAccept::GetRequest() const {
    return inner_ ? inner_->GetRequest() : NoRequest();
}

std::wstring CccTalkPollAccept::EventLine(int value) const {
    const int a = value >> 8;
    const bool named = decode_ && a >= 1 && a <= kBillTypes;
    return BillEventText(value, named ? BillName(a) : std::wstring{}) + kLineEnd;
}

void CccTalkPollAccept::HandleIdentification(ReplyResult result, std::wstring& text) {
    text.clear();
    if (cursor_ != 0) {
        BillName(cursor_) = dynamic_cast<const CccTalkH157&>(*inner_).BillId();
        if (verbose_) text = BillLine(cursor_, BillName(cursor_));
    } else if (result != ReplyOk) {
        // No good answer to the probe: the device does not name its bills; poll at once.
        state_ = kPolling;
        cursor_ = kNotSynchronised;
        return;
    }
    if (++cursor_ > kBillTypes) {
        text += std::wstring(L"Reading Scaling factors...") + kLineEnd;
        state_ = kScaling;
        cursor_ = 0;
    }
}

void CccTalkPollAccept::HandleScaling(ReplyResult result, std::wstring& text) {
    text.clear();
    if (result != ReplyOk) {
        state_ = kPolling;
        cursor_ = kNotSynchronised;
        return;
    }
    const auto& scaling = dynamic_cast<const CccTalkH156&>(*inner_);
    std::wstring& name = BillName(cursor_ + 1);
    if (scaling.DecimalPlaces() != 0)
        name = ScaledBillName(name, static_cast<std::uint32_t>(scaling.ScalingFactor()),
                              scaling.DecimalPlaces());
    if (verbose_) text = BillLine(cursor_ + 1, name);
    if (++cursor_ == kBillTypes) {
        state_ = kPolling;
        cursor_ = kNotSynchronised;
    }
}

void CccTalkPollAccept::HandlePoll(ReplyResult result, const Bytes& reply, std::wstring& text) {
    text.clear();
    if (result != ReplyOk) {
        // With the code in doubt the next poll tries the other one.
        if (CodeInDoubt()) std::swap(currentCode_, unconfirmedCode_);
        if (verbose_) {
            text = IsBusyReply(reply) ? L"<<< Acceptor busy >>>" : L"<<< poll comms fail >>>";
            text += kLineEnd;
        }
        return;
    }
    if (CodeInDoubt()) {
        text += L"Key change resolved: code " + CodeText(currentCode_) + kLineEnd;
        unconfirmedCode_ = -1;
    }
    const auto& poll = dynamic_cast<const CccTalkH159&>(*inner_);
    const int counter = poll.EventCounter();
    const int last = cursor_;
    // The first good poll only synchronises; a counter of 0 (after the device's power-up or
    // reset) holds nothing new, old credits among its entries. A counter that both a wrap and
    // a reset explain is told as both, and the loss the wrap would mean counts as lost.
    const NewBillEvents news = CountNewBillEvents(last, counter);
    lostEvents_ += news.lost;
    text += LostOrInDoubtText(last, counter, news);
    for (int k = news.fresh - 1; k >= 0; --k) {
        const int value = poll.EventValues()[static_cast<std::size_t>(k)];
        text += EventLine(value);
        const int a = value >> 8;
        const int b = value & 0xFF;
        int followUp = -1;
        if (a != 0 && b == kEscrowEvent) followUp = kEscrowRouting;
        if (a == 0 && b == kBarcodeEvent) followUp = kBarcodeReading;
        if (followUp >= 0 &&
            std::find(followUps_.begin(), followUps_.end(), followUp) == followUps_.end())
            followUps_.push_back(followUp);
    }
    cursor_ = counter;  // the first good poll only synchronises
    NextStep();
}

void CccTalkPollAccept::NextStep() {
    if (!followUps_.empty()) {
        state_ = followUps_.front();
        followUps_.pop_front();
    } else {
        state_ = keyChange_ ? kKeyChange : kPolling;
    }
}

void CccTalkPollAccept::HandleKeyChange(const Bytes& reply, std::wstring& text) {
    text.clear();
    const auto newCode = static_cast<int>(dynamic_cast<const CccTalkH137&>(*inner_).NewCode());
    switch (CccTalkH137::Outcome(reply)) {
        case ESwitchOutcome::Switched:
            currentCode_ = newCode;
            break;
        case ESwitchOutcome::Kept:
            break;
        case ESwitchOutcome::Unknown:
            // The device may have switched: polls try both codes until one is answered.
            unconfirmedCode_ = newCode;
            text = CodesInDoubtLine(currentCode_, newCode);
            break;
    }
    state_ = kPolling;
}

// After Abort: the run ends, unless the device's code is in doubt; then it polls on (the
// codes alternating) until the device answers, for a few polls at most, so that the tool does
// not stop on a code the device no longer uses. A doubt that stays is shown.
bool CccTalkPollAccept::FinishAfterStop(std::wstring& text) {
    if (CodeInDoubt() && pollsAfterStop_++ < kPollsAfterStopInDoubt) {
        state_ = kPolling;
        return false;
    }
    if (CodeInDoubt()) text += CodesInDoubtLine(currentCode_, unconfirmedCode_);
    text += std::wstring(L"Finished") + kLineEnd;
    return true;
}

std::unique_ptr<CccTalkHeader> CccTalkPollAccept::NextCommand() {
    switch (state_) {
        case kIdentification:
            return std::make_unique<CccTalkH157>(destination_, static_cast<unsigned>(cursor_));
        case kScaling:
            return std::make_unique<CccTalkH156>(CountryOf(BillName(cursor_ + 1)), destination_);
        case kEscrowRouting:
            return std::make_unique<CccTalkH154>(destination_, kRouteAccept);
        case kKeyChange:
            return std::make_unique<CccTalkH137>(RandomCode(), destination_);
        case kBarcodeReading:
            return std::make_unique<CccTalkH129>(destination_);
        case kInjectedCommand:
            // A command without a message (a free command text with no header) has nothing
            // to send; sending it would leave the run without a transaction, so it is dropped
            // and the poll goes out instead.
            if (pendingSlot_ && pendingSlot_->GetRequest().size() >= kMessageOverhead)
                return std::move(pendingSlot_);
            pendingSlot_.reset();
            state_ = kPolling;
            break;
    }
    return std::make_unique<CccTalkH159>(destination_);
}

ReplyResult CccTalkPollAccept::ProcessReply(const Bytes& echo, const Bytes& reply,
                                            std::wstring& text) {
    const ReplyResult result = inner_->ProcessReply(echo, reply, text);
    switch (state_) {
        case kIdentification:
            HandleIdentification(result, text);
            break;
        case kScaling:
            HandleScaling(result, text);
            break;
        case kPolling:
            HandlePoll(result, reply, text);
            break;
        case kKeyChange:
            HandleKeyChange(reply, text);
            break;
        default:  // routing, barcode, injected command: their own reading stays in the log
            NextStep();
            break;
    }
    inner_.reset();

    if (state_ == kScaling) {
        // Only bills with a usable identifier get a scaling request.
        while (cursor_ < kBillTypes && !IsUsableName(BillName(cursor_ + 1))) ++cursor_;
        if (cursor_ >= kBillTypes) {
            state_ = kPolling;
            cursor_ = kNotSynchronised;
        }
    }
    if (state_ == kPolling && cursor_ == kNotSynchronised) {
        text += std::wstring(L"Enter Bills...") + kLineEnd;
        cursor_ = kAnnounced;
    }
    // A free command waits while the device's code is in doubt: it would go out under a code
    // the device may not use, and fail.
    if (state_ == kPolling && pendingSlot_ && !CodeInDoubt()) state_ = kInjectedCommand;
    if (stop_ && FinishAfterStop(text)) return ReplyOk;
    inner_ = NextCommand();
    return state_ == kPolling ? ReplyRepeat : ReplySendNext;
}

CccTalkPollRepeat::CccTalkPollRepeat(unsigned destination, std::wstring& text)
    : destination_(destination), inner_(std::make_unique<CccTalkH254>(destination)) {
    text = std::wstring(L"Repeat poll every 200 ms...") + kLineEnd;
}

const Bytes& CccTalkPollRepeat::GetRequest() const {
    return inner_ ? inner_->GetRequest() : NoRequest();
}

ReplyResult CccTalkPollRepeat::ProcessReply(const Bytes& echo, const Bytes& reply,
                                            std::wstring& text) {
    inner_->ProcessReply(echo, reply, text);  // a failed simple poll is not shown either
    text.clear();
    inner_.reset();
    if (stop_) {
        text = std::wstring(L"Finished") + kLineEnd;
        return ReplyOk;
    }
    inner_ = std::make_unique<CccTalkH254>(destination_);
    return ReplyRepeat;
}

}  // namespace quorlin
