// The device finder on a hostile line: bytes of any value in pieces of any size (often the
// echo of the last request, or a reply built for it in one framing or another), timer expiries
// when they are due and when they are not, ports that will not open, writes that fail, and a
// cancel at any moment.
//
// Promises: nothing is written while no port is open, and every write is a simple poll, an
// address poll or an identification request, with no data, in one of the framings; the search
// ends exactly once and then writes nothing more and leaves no timer running; every row of the
// report belongs to a line that was opened, and only a row that answered is identified; the
// table and the advice come out for every report.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "finder/find_report.h"
#include "finder/finder.h"
#include "fuzz_check.h"

namespace quorlin {
namespace {

using fuzz::Check;
using fuzz::Fail;

constexpr int kMaxEvents = 4000;

bool HarmlessMessage(const Bytes& wire, const CodeDigits& code) {
    static const std::uint8_t kAllowed[] = {kProbeSimplePoll, kProbeAddressPoll, kProbeManufacturer,
                                            kProbeCategory, kProbeProductCode};
    Bytes deciphered = wire;
    if (deciphered.size() >= 3) Decipher(code, std::span(deciphered).subspan(2));
    for (const Bytes& m : {wire, deciphered}) {
        for (EChecksum checksum : {EChecksum::Crc16, EChecksum::Sum8}) {
            if (HasValidChecksum(m, checksum) && m[1] == 0 &&
                std::find(std::begin(kAllowed), std::end(kAllowed), m[3]) != std::end(kAllowed))
                return true;
        }
    }
    return false;
}

// One write may carry several probes back to back (the address poll in every framing): each
// is cut by its length byte, which the cipher leaves as it is, and each must be harmless.
bool Harmless(const Bytes& wire, const CodeDigits& code) {
    std::size_t at = 0;
    while (at < wire.size()) {
        if (wire.size() - at < kMessageOverhead) return false;
        const std::size_t length = std::size_t{wire[at + 1]} + kMessageOverhead;
        if (wire.size() - at < length) return false;
        const auto begin = wire.begin() + static_cast<std::ptrdiff_t>(at);
        if (!HarmlessMessage(Bytes(begin, begin + static_cast<std::ptrdiff_t>(length)), code))
            return false;
        at += length;
    }
    return !wire.empty();
}

class CHarness : public CFinderLink, public CFinderFront {
  public:
    explicit CHarness(FuzzedDataProvider& in) : in_(in) {}

    void Run() {
        SFindSettings settings;
        settings.port = "p0";
        settings.baud = in_.ConsumeBool() ? 9600 : in_.ConsumeIntegralInRange<unsigned>(1, 4000000);
        settings.destination = in_.ConsumeIntegral<std::uint8_t>();
        settings.encrypt = in_.ConsumeBool();
        settings.echo = in_.ConsumeBool();
        settings.code = in_.ConsumeIntegralInRange(0, 999999);
        settings.timeoutMs = in_.ConsumeIntegralInRange(1, 5000);
        code_ = SplitCode(settings.code);
        std::vector<std::string> ports;
        for (int i = in_.ConsumeIntegralInRange(0, 2); i > 0; --i)
            ports.push_back("p" + std::to_string(in_.ConsumeIntegralInRange(0, 3)));
        std::vector<unsigned> bauds;
        if (in_.ConsumeBool()) bauds = FindLineSpeeds();
        plan_ = MakeFindPlan(settings, ports, bauds);

        finder_.Start(plan_);
        for (int k = 0; k < kMaxEvents && finder_.Running() && in_.remaining_bytes() > 0; ++k)
            OneEvent();
        if (finder_.Running()) finder_.Cancel();
        Check(finished_ == 1);
        Check(!open_);
        Check(!timer_);
        // Late events change nothing.
        const std::size_t writes = writes_;
        finder_.TimerExpired();
        finder_.BytesReceived(Bytes{1, 0, 48, 0, 55}, now_);
        Check(writes_ == writes && finished_ == 1);

        const SFindReport& report = finder_.Report();
        for (const SFoundDevice& device : report.devices) {
            Check(std::any_of(report.lines.begin(), report.lines.end(), [&](const SLineOutcome& l) {
                return l.opened && l.line == device.line;
            }));
            const bool answered = device.reply == EReplyKind::Ack ||
                                  device.reply == EReplyKind::Nak ||
                                  device.reply == EReplyKind::Other;
            if (!answered)
                Check(device.manufacturer.empty() && device.category.empty() &&
                      device.productCode.empty());
            Check(device.manufacturer.size() <= 255);
        }
        const std::string table = FormatFindTable(report);
        const std::string advice = FindAdvice(report, plan_.settings);
        Check(!table.empty() && !advice.empty());
        // A device heard only in doubt (under another code) is listed, yet the search did not
        // find one that answers in good order.
        Check(!FindAnswered(report) || !report.devices.empty());
    }

    // CFinderLink
    bool OpenLine(const SFindLine& line, std::string& reason) override {
        Check(!open_);
        Check(std::find(plan_.lines.begin(), plan_.lines.end(), line) != plan_.lines.end());
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
            reason = "no such port";
            return false;
        }
        open_ = true;
        return true;
    }
    void CloseLine() override {
        Check(open_);
        open_ = false;
    }
    bool WriteLine(const Bytes& bytes, std::string& reason) override {
        Check(open_);
        Check(finished_ == 0);
        Check(Harmless(bytes, code_));
        ++writes_;
        last_ = bytes;
        if (in_.ConsumeIntegralInRange(0, 63) == 0) {
            reason = "lost";
            return false;
        }
        return true;
    }
    void StartTimer(std::chrono::milliseconds span) override {
        Check(finished_ == 0);
        Check(span.count() > 0);
        timer_ = true;
        timerSpan_ = span;
    }
    void StopTimer() override { timer_ = false; }
    FindTime Now() const override { return now_; }

    // CFinderFront
    void FindProgress(const std::string& text, int step, int steps) override {
        Check(!text.empty() && step >= 1 && step <= steps);
        if (in_.ConsumeIntegralInRange(0, 255) == 0) finder_.Cancel();
    }
    void FindFinished() override { ++finished_; }

  private:
    // A reply shaped for the last request: in either framing, enciphered or not, under the
    // code or another one, with data of any length; sometimes damaged or cut.
    Bytes Reply() {
        const std::uint8_t address = last_.empty() ? 40 : last_[0];
        const std::uint8_t header = in_.ConsumeIntegralInRange(0, 3) == 0
                                        ? in_.ConsumeIntegral<std::uint8_t>()
                                        : static_cast<std::uint8_t>(in_.ConsumeBool() ? 0 : 5);
        Bytes data = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 20));
        Bytes reply = in_.ConsumeBool() ? BuildMessage(1, header, data)
                                        : BuildSum8Message(1, address, header, data);
        if (in_.ConsumeBool()) {
            const CodeDigits code =
                in_.ConsumeBool() ? code_ : SplitCode(in_.ConsumeIntegralInRange(0, 999999));
            Encipher(code, std::span(reply).subspan(2));
        }
        if (in_.ConsumeIntegralInRange(0, 7) == 0 && !reply.empty())
            reply.resize(in_.ConsumeIntegralInRange<std::size_t>(0, reply.size() - 1));
        return reply;
    }

    void Arrive(const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t k =
                std::min(bytes.size() - at, in_.ConsumeIntegralInRange<std::size_t>(1, 300));
            // Pieces come a little apart, as a line delivers them.
            now_ += std::chrono::microseconds(in_.ConsumeIntegralInRange(0, 20000));
            finder_.BytesReceived(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at + k)),
                                  now_);
            at += k;
        }
    }

    void OneEvent() {
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0:
                Arrive(last_);  // the interface returns the request
                break;
            case 1:
            case 2:
                Arrive(Reply());
                break;
            case 3: {
                Bytes both = last_;
                const Bytes reply = Reply();
                both.insert(both.end(), reply.begin(), reply.end());
                Arrive(both);
                break;
            }
            case 4:
                Arrive(in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(
                    0, 1200)));  // noise, address bytes, a flood
                break;
            case 5:
                if (in_.ConsumeIntegralInRange(0, 63) == 0) {
                    finder_.Cancel();
                    break;
                }
                [[fallthrough]];
            default:
                if (timer_ || in_.ConsumeIntegralInRange(0, 15) == 0) {
                    if (timer_) now_ += timerSpan_;
                    timer_ = false;
                    finder_.TimerExpired();
                }
                break;
        }
    }

    FuzzedDataProvider& in_;
    CDeviceFinder finder_{*this, *this};
    SFindPlan plan_;
    CodeDigits code_{};
    Bytes last_;
    std::size_t writes_ = 0;
    int finished_ = 0;
    bool open_ = false;
    bool timer_ = false;
    std::chrono::milliseconds timerSpan_{0};
    FindTime now_{};
};

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quorlin::CHarness(in).Run();
    return 0;
}
