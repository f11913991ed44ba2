#include "monitor/bus_monitor.h"

#include <istream>
#include <memory>

#include "monitor/capture.h"

namespace quorlin {

CBusMonitor::CBusMonitor(const MonitorSettings& settings, MonitorSink sink)
    : decoder_(settings),
      sink_(std::move(sink)),
      framer_(
          settings.baud,
          [this](std::span<const std::uint8_t> wire) { return decoder_.Readable(wire); },
          [this](WireEvent heard) {
              const DecodedEvent read = decoder_.Decode(heard);
              if (CBusDecoder::AsksForAddresses(read)) framer_.ExpectAddressAnswers();
              sink_(heard, read);
          }) {}

std::vector<std::wstring> CBusMonitor::Finish() {
    framer_.Finish();
    return decoder_.Finish();
}

ReplayOutcome ReplayCapture(std::istream& in, const ReplayOverrides& overrides,
                            const MonitorSink& sink) {
    ReplayOutcome outcome;
    MonitorSettings settings;
    std::unique_ptr<CBusDecoder> decoder;
    // The settings are complete once the first event is due: the code line comes before it.
    auto ready = [&]() -> CBusDecoder& {
        if (!decoder) {
            if (overrides.encrypt) settings.encrypt = *overrides.encrypt;
            if (overrides.code) settings.code = *overrides.code;
            if (overrides.checksum) settings.checksum = *overrides.checksum;
            decoder = std::make_unique<CBusDecoder>(settings);
        }
        return *decoder;
    };
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        CaptureLineContent content;
        std::string error;
        if (!ReadCaptureLine(line, content, error)) {
            outcome.error = "line " + std::to_string(number) + ": " + error;
            return outcome;
        }
        if (content.kind == CaptureLineContent::Kind::Code) {
            if (decoder) {
                outcome.error = "line " + std::to_string(number) +
                                ": the encryption code belongs before the first frame";
                return outcome;
            }
            settings.encrypt = true;
            settings.code = content.code;
        } else if (content.kind == CaptureLineContent::Kind::Checksum) {
            if (decoder) {
                outcome.error = "line " + std::to_string(number) +
                                ": the checksum belongs before the first frame";
                return outcome;
            }
            settings.checksum = content.checksum;
        } else if (content.kind == CaptureLineContent::Kind::Event) {
            sink(content.event, ready().Decode(content.event));
        }
    }
    outcome.summary = ready().Finish();
    outcome.ok = true;
    return outcome;
}

}  // namespace quorlin
