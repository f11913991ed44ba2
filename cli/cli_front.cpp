#include "cli_front.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>

#include "commands/bill_events.h"
#include "commands/header.h"
#include "link/utf8.h"
#include "transaction/code_line.h"
#include "transaction/command_codes.h"
#include "transaction/command_names.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// {"run": "poll-accept"}: a run by the name of the command that starts it.
QJsonObject RunValues(EBusyMode mode) {
    constexpr std::pair<EBusyMode, int> kRunCodes[] = {{EBusyMode::PollAccept, kCodePollAccept},
                                                       {EBusyMode::PollRepeat, kCodePollRepeat},
                                                       {EBusyMode::Dispense, kCodeDispense},
                                                       {EBusyMode::Store, kCodeStore}};
    for (const auto& [run, code] : kRunCodes) {
        if (run == mode) return {{QStringLiteral("run"), QString::fromStdString(CommandName(code))}};
    }
    return {};
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int follow = b < 0x80         ? 0
                           : (b >> 5) == 6  ? 1
                           : (b >> 4) == 14 ? 2
                           : (b >> 3) == 30 ? 3
                                            : -1;
        const auto extra = static_cast<std::size_t>(follow);
        if (follow < 0 || i + extra >= text.size()) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        std::uint32_t c = extra == 0 ? b : b & (0x3Fu >> extra);
        bool valid = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (n & 0x3F);
        }
        out.push_back(valid ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD));
        i += valid ? extra + 1 : 1;
    }
    return out;
}

void CCliFront::Print(const std::wstring& text) {
    std::wstring unix;
    unix.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        unix.push_back(text[i]);
    }
    const std::string bytes = ToUtf8(unix);
    transactions_.Log(unix);
    if (!settings_.json) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    Record(bytes);
}

void CCliFront::Record(const std::string& bytes) {
    if (record_ != nullptr) {
        record_->AppendLog(bytes);
        CheckRecord();
    }
}

// A record that stops (a full disk) is told at once, while the operator can still act, and
// the session fails: its record is not whole.
void CCliFront::CheckRecord() {
    if (record_ == nullptr || record_->Error().empty() || recordFailureTold_) return;
    recordFailureTold_ = true;
    anyFailed_ = true;
    std::cerr << "quorlin-cli: session log stopped: " << record_->Error() << std::endl;
}

void CCliFront::AppendLog(const std::wstring& text) {
    Print(text);
}

std::string CCliFront::FillPageFields(SCommandRequest& request) const {
    request.recycleUnit = settings_.unit;
    request.keySetting = settings_.keyEnable;
    request.dispenseCount = settings_.count;
    request.stopMode = settings_.stopMode;
    if (request.code != 22) return {};
    if (settings_.randomPump) {
        // Seeded with the clock in seconds, as the Recycle Key page does.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (auto& b : request.pumpRng) b = static_cast<std::uint8_t>(std::rand() & 0xFF);
        return {};
    }
    if (!settings_.pump) return "Invalid data (give --pump \"HEX ...\" or --random-pump)";
    request.pumpRng = *settings_.pump;
    return {};
}

void CCliFront::AskOperator(const SOperatorQuestion& question) {
    // Without --mask the mask is only read: show it, as request-inhibit-status (230) would.
    if (!settings_.mask) {
        Print(question.readText);
        if (!question.maskRead) anyFailed_ = true;
    }
    if (answers_) answers_(settings_.mask);
}

void CCliFront::ShowCipherKey(const EightBytes& key) {
    Print(L"[Recycle Key] cipher key = " + FormatEightBytes(key) + L"\n");
}

void CCliFront::ShowRecyclerStatus(const RecyclerStatus& s) {
    wchar_t text[128];
    std::swprintf(text, 128,
                  L"[Recycle] flag = %02x  event %02x  remain %02x  paid %02x  unpaid %02x  "
                  L"stored %02x  store %02x\n",
                  s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
    Print(text);
}

void CCliFront::TransactionOpened(const Bytes& request) {
    if (engine_ != nullptr) doubtsAtOpen_ = engine_->Tally().Doubts();
    request_ = request;
    transactions_.Opened(request);
}

void CCliFront::CommandCompleted(ReplyResult result) {
    if (result != ReplyOk) anyFailed_ = true;
    transactions_.Completed(result == ReplyOk);
}

void CCliFront::EventsLost(int count) {
    anyFailed_ = true;
    transactions_.Event("events-lost", {{QStringLiteral("count"), count}},
                        ToUtf8(LostEventsText(count)));
}

void CCliFront::PortLost(const std::string& port, const std::string& why) {
    transactions_.Event("port-lost", {{QStringLiteral("port"), QString::fromStdString(port)}},
                        why);
    transactions_.Flush(true);
}

void CCliFront::ShowEncryptionCode(int code) {
    if (code == shownCode_) return;
    shownCode_ = code;
    if (!settings_.json) {
        Print(CodeLine(code) + L"\n");
        return;
    }
    const std::string line = ToUtf8(CodeLine(code));
    transactions_.Event("code-changed",
                        {{QStringLiteral("code"), QString::fromStdString(line.substr(7))}}, line);
    Record(line + "\n");
}

void CCliFront::DeviceAnswered(ELinkOutcome outcome) {
    if (outcome == ELinkOutcome::Good) runAnswered_ = true;
    if (engine_ == nullptr) return;
    health_.Transaction(engine_->EchoBuffer(), engine_->ReplyBuffer(),
                        std::exchange(request_, {}));
    transactions_.Ended(outcome, engine_->EchoBuffer(), engine_->ReplyBuffer(),
                        engine_->Tally().Doubts() != doubtsAtOpen_);
    doubtsTold_ = engine_->Tally().Doubts();
}

void CCliFront::Flush(bool end) {
    if (engine_ != nullptr && engine_->Tally().Doubts() > doubtsTold_) {
        const int readings = engine_->Tally().Doubts() - doubtsTold_;
        doubtsTold_ = engine_->Tally().Doubts();
        transactions_.Event("in-doubt", {{QStringLiteral("readings"), readings}},
                            "bytes came after the last reply was taken: it may belong to an "
                            "earlier request");
    }
    transactions_.Flush(end);
}

// A run never fails by itself: it polls on through every fault. One that never got a good
// reply talked to nobody, and a script must hear of it.
void CCliFront::TellPagesBusyMode(EBusyMode mode) {
    if (run_ != EBusyMode::Idle && !runAnswered_) {
        anyFailed_ = true;
        std::cerr << "quorlin-cli: the device gave no good reply during " << RunName(run_) << "\n";
    }
    if (run_ != EBusyMode::Idle) transactions_.Event("run-ended", RunValues(run_), RunName(run_));
    if (mode != EBusyMode::Idle) {
        if (mode == EBusyMode::PollAccept) transactions_.RunStarted();
        transactions_.Event("run-started", RunValues(mode), RunName(mode));
    }
    run_ = mode;
    runAnswered_ = false;
}

std::string RunName(EBusyMode mode) {
    switch (mode) {
        case EBusyMode::Idle:
            break;
        case EBusyMode::PollAccept:
            return "the bill-acceptance run";
        case EBusyMode::PollRepeat:
            return "the repeated poll";
        case EBusyMode::Dispense:
            return "the dispense sequence";
        case EBusyMode::Store:
            return "the store sequence";
    }
    return {};
}

}  // namespace quorlin
