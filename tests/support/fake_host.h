// An engine host for tests: records what the engine writes, logs and tells the pages, and
// keeps its timers on a virtual clock that the test advances.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "transaction/engine.h"

namespace quorlin::test {

// After a time-out the engine writes nothing until the line has been quiet this long.
inline constexpr long kSettle = 100;
// While the line may be out of step a reply is taken once the line has been quiet this long.
inline constexpr long kGuard = kReplyGuard;

class CFakeHost : public CEngineHost {
  public:
    // Port
    // A closed port (portOpen false) takes nothing.
    bool WritePort(const Bytes& bytes) override {
        if (!portOpen) return false;
        written.push_back(bytes);
        return writeFailure.empty();
    }
    std::string WriteFailure() override { return writeFailure; }
    void SetRawMode(bool raw) override { rawMode = raw; }
    void SetResetFraming() override { ++resetFramingCount; }

    // Timers on the virtual clock: deadline per running timer id.
    void StartTimer(int id, int ms) override {
        timers[id] = now + ms;
        timerPeriods.push_back({id, ms});
    }
    void StopTimer(int id) override { timers.erase(id); }
    std::uint64_t BytesReceived() override { return bytesReceived; }
    std::size_t DiscardReceived() override { return std::exchange(staleBytes, 0); }
    std::size_t BytesWaiting() override { return bytesWaiting + staleBytes; }
    Bytes TakeHalfFrame() override { return std::exchange(halfFrame, {}); }
    bool TimerRunning(int id) const { return timers.count(id) != 0; }

    // Moves the clock forward by `ms`, firing timers in deadline order.
    void Advance(CTransactionEngine& engine, long ms) {
        const long end = now + ms;
        for (;;) {
            auto next = std::min_element(timers.begin(), timers.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
            if (next == timers.end() || next->second > end) break;
            now = next->second;
            const int id = next->first;
            engine.TimerExpired(id);
        }
        now = end;
    }

    // Log
    void AppendLog(const std::wstring& text) override { log += text; }
    LogForm GetLogForm() override { return logForm; }

    // Settings
    int Destination() override { return destination; }
    int ComTimeout() override { return comTimeout; }
    bool Encrypt() override { return encrypt; }
    bool Echo() override { return echo; }

    // Pages
    void TellPagesBusyMode(EBusyMode mode) override { pageModes.push_back(mode); }
    void TellRecycleKeyPage(EBusyMode mode) override { recycleKeyModes.push_back(mode); }
    void SetMenusEnabled(bool enabled) override { menusEnabled = enabled; }
    void ShowEncryptionCode(int code) override { shownCodes.push_back(code); }
    void CodeChanged(int code) override { changedCodes.push_back(code); }
    void ToggleBusyLamp() override { ++lampToggles; }

    // Operator side. A question is only noted, as the window does; the test answers it later.
    void AskOperator(const SOperatorQuestion& question) override {
        offeredMasks.push_back(question.inhibitMask);
        questionOpen = true;
    }
    // The operator closes the inhibit dialog: with OK and `inhibitAnswer`, or cancelled.
    void AnswerQuestion(CTransactionEngine& engine) {
        questionOpen = false;
        engine.OperatorAnswered(inhibitOk ? OperatorAnswer{inhibitAnswer} : std::nullopt);
    }
    void ShowCipherKey(const EightBytes& key) override { cipherKeys.push_back(key); }
    void DeviceAnswered(ELinkOutcome outcome) override { answers.push_back(outcome); }
    void EventsLost(int count) override { lostEvents.push_back(count); }
    void AddressChanged(int address) override { changedAddresses.push_back(address); }
    void ShowRecyclerStatus(const RecyclerStatus& status) override { statuses.push_back(status); }

    // Recorded
    std::vector<Bytes> written;
    bool rawMode = false;
    int resetFramingCount = 0;
    std::map<int, long> timers;
    std::uint64_t bytesReceived = 0;  // what the port has read, frames or parts of frames
    std::size_t staleBytes = 0;       // waiting in the port, dropped before the next request
    std::size_t bytesWaiting = 0;     // more of a frame on its way, not dropped
    Bytes halfFrame;                  // a frame begun and not ended, taken at a time-out
    std::vector<std::pair<int, int>> timerPeriods;
    long now = 0;
    std::wstring log;
    std::vector<EBusyMode> pageModes, recycleKeyModes;
    std::vector<int> shownCodes;
    std::vector<int> changedCodes;  // CodeChanged, in order
    std::vector<int> changedAddresses;  // AddressChanged, in order
    bool menusEnabled = true;
    int lampToggles = 0;
    std::vector<std::uint16_t> offeredMasks;
    bool questionOpen = false;
    std::vector<EightBytes> cipherKeys;
    std::vector<RecyclerStatus> statuses;
    std::vector<ELinkOutcome> answers;  // DeviceAnswered, one per transaction
    std::vector<int> lostEvents;

    // Settings and answers the test sets
    LogForm logForm = LogForm::Translate;
    int destination = 40;
    int comTimeout = 1000;
    bool encrypt = false;
    bool echo = true;
    bool portOpen = true;
    bool inhibitOk = true;
    std::string writeFailure;  // what WritePort answers: why a write could not finish
    std::uint16_t inhibitAnswer = 0;
};

// A plain ccTalk reply to the host (destination 1).
inline Bytes Reply(std::initializer_list<std::uint8_t> data, std::uint8_t header = 0) {
    return BuildMessage(1, header, {data.begin(), data.size()});
}

// A message as the other side of the wire sees it: enciphered from offset 2 when the host's
// encryption is on (ToWire), or read back to plain (FromWire), under the engine's active code.
inline Bytes ToWire(const CFakeHost& host, const CTransactionEngine& engine, Bytes message) {
    if (host.encrypt && message.size() >= 3)
        Encipher(engine.ActiveCode(), std::span(message).subspan(2));
    return message;
}
inline Bytes FromWire(const CFakeHost& host, const CTransactionEngine& engine, Bytes message) {
    if (host.encrypt && message.size() >= 3)
        Decipher(engine.ActiveCode(), std::span(message).subspan(2));
    return message;
}

// Runs one single transaction of `command` against canned echo and reply: the engine's own
// path is exercised (send, echo = the request as written when the interface echoes, reply,
// completion).
inline std::wstring Exchange(CTransactionEngine& engine, CFakeHost& host,
                             const SCommandRequest& request, const Bytes& reply) {
    host.log.clear();
    const std::size_t before = host.written.size();
    engine.CommandRequest(request);
    if (host.written.size() == before) return host.log;
    if (host.echo) engine.FrameReceived(host.written.back());
    engine.FrameReceived(ToWire(host, engine, reply));
    return host.log;
}
inline std::wstring Exchange(CTransactionEngine& engine, CFakeHost& host, int code, long argument,
                             const Bytes& reply) {
    return Exchange(engine, host, SCommandRequest{code, argument}, reply);
}

}  // namespace quorlin::test
