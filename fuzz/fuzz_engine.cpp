// Drives the transaction engine with arbitrary events in arbitrary order: command requests
// with any code, argument and page fields, echoes, well-formed and damaged replies, noise, time
// passing on a virtual clock, stray timer expiries, settings changing between events, and
// events arriving while the inhibit dialog is open, which the operator answers or cancels
// whenever the input says. Bytes reach the engine the way the port's reader cuts them: through
// the frame assembler, honouring raw mode and reset framing as the engine sets them, in pieces
// the input chooses.
//
// After every event the engine must be able to move on by itself: while it holds a command, a
// timer is running that will complete or repeat it, or the operator has been asked, and then
// no timer runs and nothing is written until the answer. Every message written is a whole
// message with a good checksum under the active code. At the end, answers, "Abort" and
// "Emergency Stop" plus time must empty the queue and bring the busy mode back to 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_check.h"
#include "link/frame_assembler.h"
#include "transaction/command_table.h"

namespace quorlin {
namespace {

using fuzz::Fail;

constexpr int kMaxEvents = 400;

// The data length of a good answer to some headers, so that the input can give the reply
// handlers replies of the shape they decode (the bill-acceptance run's event poll above all).
struct CReplyShape {
    std::uint8_t header;
    std::uint8_t length;
};
constexpr CReplyShape kReplyShapes[] = {
    {4, 3},   {23, 8},   {24, 2},  {26, 9},   {28, 1},   {29, 7},  {31, 1},  {141, 1}, {152, 1},
    {155, 2}, {156, 3},  {157, 7}, {159, 11}, {192, 3},  {213, 1}, {216, 5}, {227, 1}, {230, 2},
    {232, 1}, {241, 10}, {242, 3}, {244, 10}, {245, 13}, {246, 3}, {247, 3}, {249, 2},
};
constexpr int kMaxTimeoutMs = 3000;
constexpr std::size_t kLogKeep = 4096;

std::vector<int> KnownCodes() {
    std::vector<int> codes;
    for (int code = 0; code <= 300; ++code) {
        if (IsKnownCommandCode(code)) codes.push_back(code);
    }
    return codes;
}

class CFuzzHost : public test::CFakeHost {
  public:
    void Attach(CTransactionEngine& engine, CFrameAssembler& assembler) {
        engine_ = &engine;
        assembler_ = &assembler;
    }

    bool WritePort(const Bytes& bytes) override {
        if (questionOpen) Fail();  // nothing goes out while the operator is asked
        Bytes plain = bytes;
        if (encrypt && plain.size() >= 3)
            Decipher(engine_->ActiveCode(), std::span(plain).subspan(2));
        if (!HasValidLengthAndCrc(plain)) Fail();
        lastHeader = plain[3];
        lastWritten = bytes;
        ++writes;
        return true;
    }

    void AppendLog(const std::wstring& text) override {
        if (text.empty()) Fail();
        log += text;
        if (log.size() > kLogKeep) log.erase(0, log.size() - kLogKeep / 2);
    }

    void AskOperator(const SOperatorQuestion& question) override {
        if (questionOpen) Fail();  // asked again before the answer
        test::CFakeHost::AskOperator(question);
    }

    // What the reader holds of a frame not yet ended: bytes behind a reply taken.
    std::size_t BytesWaiting() override { return assembler_->Held().size(); }

    // The frame the reader was cutting when the reply timed out, as the port hands it over.
    Bytes TakeHalfFrame() override {
        const auto held = assembler_->Held();
        Bytes half(held.begin(), held.end());
        assembler_->Reset();
        return half;
    }

    Bytes lastWritten;
    std::uint8_t lastHeader = 0;
    long writes = 0;

  private:
    CTransactionEngine* engine_ = nullptr;
    CFrameAssembler* assembler_ = nullptr;
};

class CHarness {
  public:
    explicit CHarness(FuzzedDataProvider& in) : in_(in), engine_(host_) {
        host_.Attach(engine_, assembler_);
        host_.encrypt = in_.ConsumeBool();
        if (in_.ConsumeBool()) engine_.PortOpened();  // replies guarded until the line is in step
    }

    void Run() {
        for (int k = 0; k < kMaxEvents && in_.remaining_bytes() > 0; ++k) {
            OneEvent();
            CheckCanMoveOn();
        }
        WindDown();
    }

  private:
    // The bytes that arrive on the port, cut as the reader cuts them.
    void Arrive(const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t k =
                std::min(bytes.size() - at, in_.ConsumeIntegralInRange<std::size_t>(1, 300));
            const Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + k));
            at += k;
            if (host_.resetFramingCount != resetsSeen_) {
                resetsSeen_ = host_.resetFramingCount;
                assembler_.Reset();
            }
            if (host_.rawMode) {
                engine_.FrameReceived(piece);
            } else {
                std::vector<Bytes> frames;
                assembler_.Feed(piece, [&](Bytes frame) { frames.push_back(std::move(frame)); });
                for (Bytes& f : frames) engine_.FrameReceived(std::move(f));
            }
        }
    }

    // A reply as a device would send it: mostly an acknowledge or data under header 0.
    Bytes DeviceReply() {
        std::uint8_t header = 0;
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0:
                header = 5;
                break;
            case 1:
                header = in_.ConsumeIntegral<std::uint8_t>();
                break;
            default:
                break;
        }
        std::size_t length = 0;
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                length = in_.ConsumeIntegralInRange<std::size_t>(0, 255);
                break;
            case 1:
                length = in_.ConsumeIntegralInRange<std::size_t>(0, 12);
                break;
            default: {  // the shape a device gives for the last request
                const auto* shape = std::find_if(
                    std::begin(kReplyShapes), std::end(kReplyShapes),
                    [&](const CReplyShape& r) { return r.header == host_.lastHeader; });
                if (shape != std::end(kReplyShapes)) length = shape->length;
                break;
            }
        }
        Bytes data = in_.ConsumeBytes<std::uint8_t>(length);
        data.resize(length);  // the input may have run out
        Bytes reply =
            BuildMessage(in_.ConsumeBool() ? 1 : in_.ConsumeIntegral<std::uint8_t>(), header, data);
        if (host_.encrypt) {
            const CodeDigits code = in_.ConsumeIntegralInRange(0, 15) == 0
                                        ? SplitCode(in_.ConsumeIntegralInRange(0, 999999))
                                        : engine_.ActiveCode();
            Encipher(code, std::span(reply).subspan(2));
        }
        if (in_.ConsumeIntegralInRange(0, 15) == 0 && !reply.empty()) {
            const std::size_t at = in_.ConsumeIntegralInRange<std::size_t>(0, reply.size() - 1);
            if (in_.ConsumeBool()) {
                reply.resize(at);
            } else {
                reply[at] ^= in_.ConsumeIntegralInRange<std::uint8_t>(1, 255);
            }
        }
        return reply;
    }

    long Argument() {
        switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                return in_.ConsumeIntegralInRange<long>(0, 16);
            case 1:
                return in_.ConsumeIntegralInRange<long>(0, 999999);
            case 2:
                return -1;
            case 3:
                return 'G' * 256 + 'B';
            default:
                return in_.ConsumeIntegral<long>();
        }
    }

    std::wstring FreeText() {
        static const wchar_t* const kTexts[] = {L"254", L"231 255 255", L"",
                                                L"   ", L"159",         L"1 2 3 4 5 6 7 8 9 10"};
        if (in_.ConsumeBool())
            return kTexts[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
        const std::string raw = in_.ConsumeRandomLengthString(1200);
        return {raw.begin(), raw.end()};
    }

    // A request as a page or the command line posts it; the page fields are the page's
    // defaults, or anything at all.
    void Request() {
        SCommandRequest request;
        if (in_.ConsumeIntegralInRange(0, 15) == 0) {
            request.code = in_.ConsumeIntegral<int>();
        } else {
            request.code = codes_[in_.ConsumeIntegralInRange<std::size_t>(0, codes_.size() - 1)];
        }
        request.argument = Argument();
        if (in_.ConsumeBool()) {
            request.recycleUnit = in_.ConsumeIntegral<int>();
            request.keySetting = in_.ConsumeIntegral<int>();
            for (auto& b : request.pumpRng) b = in_.ConsumeIntegral<std::uint8_t>();
            request.dispenseCount = in_.ConsumeIntegral<int>();
            request.stopMode = in_.ConsumeIntegral<int>();
        }
        if (request.code == kCodeFreeCommand || in_.ConsumeIntegralInRange(0, 15) == 0)
            request.freeText = FreeText();
        ++requests_;
        engine_.CommandRequest(request);
    }

    void ChangeSettings() {
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0:
                host_.encrypt = !host_.encrypt;
                break;
            case 1:
                host_.logForm = in_.ConsumeBool() ? LogForm::Plane : LogForm::Translate;
                break;
            case 2:
                host_.destination = in_.ConsumeIntegral<int>();
                break;
            case 3:
                host_.comTimeout = in_.ConsumeIntegralInRange(1, kMaxTimeoutMs);
                break;
            case 4:
                host_.inhibitOk = in_.ConsumeBool();
                host_.inhibitAnswer = in_.ConsumeIntegral<std::uint16_t>();
                break;
            case 5:
                host_.echo = !host_.echo;  // an interface without echo
                break;
            case 6:
                host_.portOpen = !host_.portOpen;  // the port closed or lost, then back
                break;
            default:
                engine_.SetActiveCode(in_.ConsumeIntegral<long long>());
                break;
        }
    }

    void OneEvent() {
        switch (in_.ConsumeIntegralInRange(0, 10)) {
            case 0:
            case 1:
                Request();
                break;
            case 2:  // the bus gives the host its own bytes back
                Arrive(host_.lastWritten);
                break;
            case 3:
                Arrive(DeviceReply());
                break;
            case 4: {  // echo and answer in one go, as a healthy bus does
                Bytes both = host_.lastWritten;
                const Bytes reply = DeviceReply();
                both.insert(both.end(), reply.begin(), reply.end());
                Arrive(both);
                break;
            }
            case 5:
                Arrive(in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 300)));
                break;
            case 6:
                host_.Advance(engine_, in_.ConsumeIntegralInRange(0, 2 * kMaxTimeoutMs));
                break;
            case 7:  // a late expiry of a timer that was stopped meanwhile, or the front closing
                if (in_.ConsumeIntegralInRange(0, 7) == 0) {
                    engine_.CheckLineAtClose();
                } else {
                    engine_.TimerExpired(in_.ConsumeIntegralInRange(0, 3));
                }
                break;
            case 8:  // the operator closes the inhibit dialog, or a stray answer arrives
                if (host_.questionOpen || in_.ConsumeIntegralInRange(0, 7) == 0)
                    host_.AnswerQuestion(engine_);
                break;
            default:
                ChangeSettings();
                break;
        }
    }

    // A command held by the engine is moved on by a timer: the reply timer while echo and
    // reply are awaited (also while a reply taken waits for the line to stay quiet behind it),
    // the repeat timer between two rounds of a run, the quiet timer while the line settles
    // after a time-out or stray bytes (requests wait then, with or without a command). The
    // tally never counts more doubts than transactions it saw end.
    void CheckCanMoveOn() {
        const CSessionTally& tally = engine_.Tally();
        if (tally.Doubts() > tally.Transactions()) Fail();  // each reading once at most
        const TransactionState state = engine_.State();
        const bool settling = host_.TimerRunning(kQuietTimer);
        if (state == TransactionState::AwaitQuiet && !settling) Fail();
        if (state == TransactionState::Idle && settling) return;
        if (engine_.QueueEmpty()) {
            if (engine_.BusyMode() != EBusyMode::Idle || engine_.PendingCommandWaiting()) Fail();
            return;
        }
        const bool awaiting =
            state == TransactionState::AwaitEcho || state == TransactionState::AwaitReply;
        if (awaiting && !host_.TimerRunning(kReplyTimer)) Fail();
        const bool asking = state == TransactionState::AwaitAnswer;
        if (asking != host_.questionOpen) Fail();
        if (asking && (host_.TimerRunning(kReplyTimer) || host_.TimerRunning(kRepeatTimer))) Fail();
        if (state == TransactionState::AwaitRepeat && !host_.TimerRunning(kRepeatTimer)) Fail();
        if (state == TransactionState::Idle) Fail();
        if (engine_.PendingCommandWaiting() && engine_.BusyMode() != EBusyMode::PollAccept) Fail();
    }

    // The operator presses Abort and Emergency Stop until everything has ended; the device
    // has gone quiet, so every transaction from here ends at its time-out. Each press ends
    // the command in front; commands requested during a run (a script may post them) wait
    // behind it, each for its own press.
    void WindDown() {
        for (int round = 0; round < requests_ + 20 && !engine_.QueueEmpty(); ++round) {
            if (host_.questionOpen) host_.AnswerQuestion(engine_);
            engine_.CommandRequest({kCodeAbort, 0});
            engine_.CommandRequest({kCodeEmergencyStop, 0});
            host_.Advance(engine_, 4 * kMaxTimeoutMs);
            CheckCanMoveOn();
        }
        if (!engine_.QueueEmpty() || engine_.BusyMode() != EBusyMode::Idle) Fail();
    }

    FuzzedDataProvider& in_;
    CFuzzHost host_;
    CTransactionEngine engine_;
    CFrameAssembler assembler_;
    int resetsSeen_ = 0;
    int requests_ = 0;
    const std::vector<int> codes_ = KnownCodes();
};

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quorlin::CHarness harness(in);
    harness.Run();
    return 0;
}
