// Listens, as the bus monitor does, to a stream of good frames (enciphered or not, with the
// 16-bit CRC or the 8-bit sum, the monitor told which or deciding) with arbitrary noise, address
// polls and their raw answers, and pauses between them, cut into reads of any size; the monitor
// is asked to look at the clock now and then, as the live loop does when nothing arrives.
//
// Checked: every byte heard comes out exactly once and in order, as a frame, an address answer
// or in a skipped run; a frame is as long as its length byte says, an address answer one byte,
// a skipped run at most 256 bytes; never more
// than two longest messages are held; and replaying the capture the monitor wrote gives the
// very lines and summary it printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/sum8.h"
#include "monitor/bus_monitor.h"
#include "monitor/capture.h"

namespace quorlin {
namespace {

using fuzz::Check;

constexpr unsigned kBauds[] = {1200, 9600, 19200, 115200};
constexpr MonitorChecksum kChecksums[] = {MonitorChecksum::Crc16, MonitorChecksum::Sum8,
                                          MonitorChecksum::Auto};

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider in(data, size);
    MonitorSettings settings;
    settings.baud = in.PickValueInArray(kBauds);
    settings.encrypt = in.ConsumeBool();
    settings.code = in.ConsumeIntegralInRange(0, 999999);
    settings.checksum = in.PickValueInArray(kChecksums);
    // The bus's own checksum: the monitor's, or either when it is to decide.
    const bool sum8 = settings.checksum == MonitorChecksum::Sum8 ||
                      (settings.checksum == MonitorChecksum::Auto && in.ConsumeBool());
    const MonitorTime character = CharacterTime(settings.baud);

    Bytes heard;
    Bytes out;
    std::vector<std::wstring> lines;
    std::string capture = CaptureHeader(settings);
    CBusMonitor monitor(settings, [&](const WireEvent& e, const DecodedEvent& read) {
        if (e.kind == WireEvent::Kind::Frame) {
            Check(e.bytes.size() >= kMessageOverhead && e.bytes.size() <= kMaxMessage &&
                  e.bytes.size() == e.bytes[1] + kMessageOverhead);
        } else if (e.kind == WireEvent::Kind::AddressAnswer) {
            Check(e.bytes.size() == 1);
        } else {
            Check(!e.bytes.empty() && e.bytes.size() <= 256);
        }
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        capture += CaptureLine(e);
        lines.push_back(MonitorLine(read));
    });

    MonitorTime now{0};
    auto feed = [&](const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
            now += character * static_cast<MonitorTime::rep>(k);
            monitor.Feed(std::span(bytes).subspan(at, k), now);
            heard.insert(heard.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + k));
            at += k;
        }
        Check(monitor.Held() <= 2 * kMaxMessage);
    };

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0: {  // a good frame
                const auto destination =
                    in.ConsumeBool() ? kHostAddress : in.ConsumeIntegral<std::uint8_t>();
                const auto header = in.ConsumeIntegral<std::uint8_t>();
                const Bytes body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
                Bytes frame = sum8 ? BuildSum8Message(destination, kHostAddress, header, body)
                                   : BuildMessage(destination, header, body);
                if (settings.encrypt)
                    Encipher(SplitCode(settings.code), std::span(frame).subspan(2));
                feed(frame);
                break;
            }
            case 1:  // noise
                feed(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 300)));
                break;
            case 2:  // a pause
                now += character * in.ConsumeIntegralInRange(0, 20);
                break;
            case 3: {  // an address poll and a few raw answers, each after a pause
                feed(sum8 ? BuildSum8Message(0, kHostAddress, 253) : BuildMessage(0, 253));
                for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
                    now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 1100));
                    monitor.Idle(now);
                    feed(Bytes{in.ConsumeIntegral<std::uint8_t>()});
                }
                break;
            }
            default:  // the live loop looks at the clock
                monitor.Idle(now);
                break;
        }
    }
    const std::vector<std::wstring> summary = monitor.Finish();
    Check(out == heard);

    std::istringstream file(capture);
    std::vector<std::wstring> replayed;
    const ReplayOutcome replay = ReplayCapture(
        file, {},
        [&](const WireEvent&, const DecodedEvent& read) { replayed.push_back(MonitorLine(read)); });
    Check(replay.ok && replayed == lines && replay.summary == summary);
    return 0;
}
