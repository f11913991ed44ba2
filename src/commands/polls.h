// The conversations that span many transactions: buffered bill events (header 159), the
// bill-acceptance run and the repeated simple poll.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "commands/header.h"

namespace quorlin {

class CccTalkH159 : public CccTalkHeader {  // read buffered bill events
  public:
    explicit CccTalkH159(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;

    int EventCounter() const { return eventCounter_; }
    // Element 0 is the most recent event (result A * 256 + result B), element 4 the oldest.
    const std::array<int, 5>& EventValues() const { return events_; }

  private:
    int eventCounter_ = -1;
    std::array<int, 5> events_{};
};

// The bill-acceptance run: bill ids, scaling factors, then a poll of header 159 every 100 ms
// until stopped, with escrow routing, barcode reading, key changes and injected free commands.
class CccTalkPollAccept : public CccTalkPollHeader {
  public:
    CccTalkPollAccept(unsigned destination, int decode, int verbose, int keyChange, int currentCode,
                      std::unique_ptr<CccTalkHeader>& pendingSlot, std::wstring& text);
    ~CccTalkPollAccept() override;

    const Bytes& GetRequest() const override;
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    int GetRepeatPeriod() const override { return 100; }

    // The code the engine's encryption layer is to use after this round.
    int CurrentEncryptionCode() const { return currentCode_; }
    // Whether the device may be using either of two codes (a key change it did not confirm).
    bool CodeInDoubt() const { return unconfirmedCode_ >= 0; }
    std::optional<SCodeInUse> RunCodeInUse() const override {
        return SCodeInUse{CurrentEncryptionCode(), CodeInDoubt()};
    }
    // Events the device counted since the last good poll beyond the five a reply holds, since
    // the last call; they are gone for good.
    int TakeLostEvents() override { return std::exchange(lostEvents_, 0); }

  private:
    void HandleIdentification(ReplyResult result, std::wstring& text);
    void HandleScaling(ReplyResult result, std::wstring& text);
    void HandlePoll(ReplyResult result, const Bytes& reply, std::wstring& text);
    void HandleKeyChange(const Bytes& reply, std::wstring& text);
    // After a poll and after each step that follows it: the next follow-up, then the key
    // change when its flag is set, then polling.
    void NextStep();
    bool FinishAfterStop(std::wstring& text);
    std::wstring EventLine(int value) const;
    std::unique_ptr<CccTalkHeader> NextCommand();

    int state_ = 0;
    int cursor_ = 0;
    unsigned destination_;
    int decode_;
    int verbose_;
    int keyChange_;
    std::unique_ptr<CccTalkHeader> inner_;
    std::array<std::wstring, 17> billNames_;  // index 1..16
    std::wstring& BillName(int type) { return billNames_[static_cast<std::size_t>(type)]; }
    const std::wstring& BillName(int type) const {
        return billNames_[static_cast<std::size_t>(type)];
    }
    int currentCode_;
    // The code of a key change whose acknowledge was lost or damaged: the device may be using
    // it already. Polls that fail meanwhile alternate between it and the current code until
    // one is answered, so a lost acknowledge cannot cut the run off from the device.
    int unconfirmedCode_ = -1;
    // Polls made after Abort to learn which of two codes the device uses before the run ends.
    int pollsAfterStop_ = 0;
    // What a poll's events ask for (routing the escrowed bill, reading the barcode), in the
    // order the events came; each is done once.
    std::deque<int> followUps_;
    int lostEvents_ = 0;
    // The engine's slot for a free command issued during the run. We take its command (and
    // then own it) in place of a poll; one still waiting when the run ends is the engine's to
    // discard.
    std::unique_ptr<CccTalkHeader>& pendingSlot_;
};

// Simple poll every 200 ms until stopped.
class CccTalkPollRepeat : public CccTalkPollHeader {
  public:
    CccTalkPollRepeat(unsigned destination, std::wstring& text);
    const Bytes& GetRequest() const override;
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
    int GetRepeatPeriod() const override { return 200; }

  private:
    unsigned destination_;
    std::unique_ptr<CccTalkHeader> inner_;
};

}  // namespace quorlin
