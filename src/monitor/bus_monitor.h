// The bus monitor: listens to a bus that another host drives and never writes to it. Bytes go
// in with the time they were read; out comes one event per frame (or run of skipped bytes),
// as heard and as read, in order. A replay of a text capture gives the same events and so the
// same lines.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "monitor/bus_decoder.h"
#include "monitor/stream_framer.h"

namespace quorlin {

using MonitorSink = std::function<void(const WireEvent& heard, const DecodedEvent& read)>;

class CBusMonitor {
  public:
    CBusMonitor(const MonitorSettings& settings, MonitorSink sink);
    CBusMonitor(const CBusMonitor&) = delete;
    CBusMonitor& operator=(const CBusMonitor&) = delete;

    void Feed(std::span<const std::uint8_t> bytes, MonitorTime at) { framer_.Feed(bytes, at); }
    void Idle(MonitorTime now) { framer_.Idle(now); }
    // Decides what is still held, then gives the summary lines.
    std::vector<std::wstring> Finish();
    // The summary so far (CBusDecoder::Summary).
    std::vector<std::wstring> Summary() const { return decoder_.Summary(); }

    MonitorTime GapTime() const { return framer_.GapTime(); }
    std::size_t Held() const { return framer_.Held(); }

  private:
    CBusDecoder decoder_;
    MonitorSink sink_;
    CStreamFramer framer_;
};

// What a replay may set over what the capture records.
struct ReplayOverrides {
    std::optional<bool> encrypt;
    std::optional<int> code;
    std::optional<MonitorChecksum> checksum;
};

struct ReplayOutcome {
    bool ok = false;
    std::string error;  // "line N: reason" when not ok
    std::vector<std::wstring> summary;
};

// Reads a text capture to its end and hands every event to `sink`, read as the live monitor
// read it. Stops at the first line that is not a capture line.
ReplayOutcome ReplayCapture(std::istream& in, const ReplayOverrides& overrides,
                            const MonitorSink& sink);

}  // namespace quorlin
