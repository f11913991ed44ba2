#include "finder/finder.h"

#include <algorithm>

namespace quorlin {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr unsigned kUsualFirstAddress = 40;
constexpr unsigned kUsualAddressCount = 8;
constexpr unsigned kHighestAddress = 255;
// More than this many bytes for one probe is a line full of noise, not an answer.
constexpr std::size_t kMaxHeard = 4 * kMaxMessage;
// Rank kinds, best first.
constexpr int kKindCrc16 = 0;
constexpr int kKindSum8 = 1;
constexpr int kKindUnreadable = 2;

template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

EReplyKind KindOf(const Bytes& reply) {
    if (reply[3] == 0) return EReplyKind::Ack;
    if (reply[3] == 5) return EReplyKind::Nak;
    return EReplyKind::Other;
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

milliseconds CeilMs(microseconds span) {
    return std::chrono::ceil<milliseconds>(span);
}

// The framings a simple poll may take, in the order a device is most likely to use them.
std::vector<std::pair<EChecksum, bool>> Framings(bool configuredEncrypt) {
    return {{EChecksum::Crc16, configuredEncrypt},
            {EChecksum::Crc16, !configuredEncrypt},
            {EChecksum::Sum8, configuredEncrypt},
            {EChecksum::Sum8, !configuredEncrypt}};
}

}  // namespace

std::vector<unsigned> UsualValidatorAddresses() {
    std::vector<unsigned> addresses;
    for (unsigned i = 0; i < kUsualAddressCount; ++i) addresses.push_back(kUsualFirstAddress + i);
    return addresses;
}

std::vector<unsigned> FindLineSpeeds() {
    return {4800, 9600, 19200};
}

bool InGoodOrder(EReplyKind kind) {
    return kind == EReplyKind::Ack || kind == EReplyKind::Nak || kind == EReplyKind::Other;
}

microseconds ByteTimeAt(unsigned baud) {
    constexpr long long kBitsPerByte = 10;
    const long long rate = std::max(1u, baud);
    return microseconds((kBitsPerByte * 1'000'000 + rate - 1) / rate);
}

milliseconds ProbeWindow(unsigned baud, std::size_t requestBytes, milliseconds latency) {
    // The request's own wire time, the device's start, the first byte of its reply.
    const microseconds wire = ByteTimeAt(baud) * static_cast<long long>(requestBytes + 1);
    return CeilMs(wire) + milliseconds(kReplyStartMs + kHostSlackMs) + latency;
}

milliseconds AddressPollWindow(unsigned baud, milliseconds latency) {
    // The last framing's request is through, and the highest address has had its slot.
    const std::size_t requestBytes = AddressPollFramings(true).size() * kMessageOverhead;
    return ProbeWindow(baud, requestBytes, latency) +
           milliseconds(kAddressAnswerSlotMs * static_cast<int>(kHighestAddress));
}

SFindPlan MakeFindPlan(const SFindSettings& settings, const std::vector<std::string>& ports,
                       const std::vector<unsigned>& bauds) {
    SFindPlan plan;
    plan.settings = settings;
    plan.settings.destination &= 0xFF;
    std::vector<std::string> portList{settings.port};
    for (const std::string& port : ports) AddOnce(portList, port);
    std::vector<unsigned> baudList{settings.baud};
    for (unsigned baud : bauds) AddOnce(baudList, baud);
    for (const std::string& port : portList) {
        for (unsigned baud : baudList) plan.lines.push_back({port, baud});
    }
    plan.addresses.push_back(plan.settings.destination);
    for (unsigned address : UsualValidatorAddresses()) AddOnce(plan.addresses, address);
    return plan;
}

void CDeviceFinder::Start(SFindPlan plan) {
    if (Running()) Cancel();
    plan_ = std::move(plan);
    report_ = {};
    code_ = SplitCode(plan_.settings.code);
    lineIndex_ = 0;
    done_ = 0;
    phase_ = EPhase::Gap;
    OpenNextLine();
}

void CDeviceFinder::Cancel() {
    if (!Running()) return;
    link_.StopTimer();
    if (!report_.lines.empty() && report_.lines.back().opened) link_.CloseLine();
    report_.cancelled = true;
    Finish();
}

void CDeviceFinder::OpenNextLine() {
    while (lineIndex_ < plan_.lines.size()) {
        const SFindLine& line = plan_.lines[lineIndex_++];
        report_.lines.emplace_back();
        report_.lines.back().line = line;
        std::string reason;
        if (link_.OpenLine(line, reason)) {
            report_.lines.back().opened = true;
            PlanLine();
            NextStep();
            return;
        }
        report_.lines.back().error = reason.empty() ? "cannot be opened" : reason;
    }
    Finish();
}

// The configured settings first: when they work, nothing can be better advice.
void CDeviceFinder::PlanLine() {
    steps_.clear();
    sent_.clear();
    latency_ = milliseconds(0);
    lineFirstDevice_ = report_.devices.size();
    stage_ = EStage::Configured;
    const unsigned destination = plan_.settings.destination;
    const bool encrypt = plan_.settings.encrypt;
    for (bool enciphered : {encrypt, !encrypt})
        steps_.emplace_back(SProbe{destination, kProbeSimplePoll, EChecksum::Crc16, enciphered});
}

// The next stage's steps, once the current one has none left; false when the line is done.
bool CDeviceFinder::NextStage() {
    switch (stage_) {
        case EStage::Configured:
            stage_ = EStage::AddressPoll;
            if (!FoundOnLine()) steps_.emplace_back(AddressPollFramings(plan_.settings.encrypt));
            return true;
        case EStage::AddressPoll:
            stage_ = EStage::FollowUp;  // its steps come from the address poll's answers
            return true;
        case EStage::FollowUp:
            // Devices that do not take part in the address poll, or cannot read it (another
            // code, which any poll to their address shows): at the usual addresses, in the
            // checksum bill validators use, the configured encryption first. A device on the
            // 8-bit checksum that also ignores the address poll is left out: a second rarity
            // is not worth doubling the wait of every silent line.
            stage_ = EStage::UsualAddresses;
            if (FoundOnLine()) return true;
            for (const auto& [checksum, encrypt] : Framings(plan_.settings.encrypt)) {
                if (checksum != EChecksum::Crc16) continue;
                for (unsigned address : plan_.addresses)
                    steps_.emplace_back(SProbe{address, kProbeSimplePoll, checksum, encrypt});
            }
            return true;
        case EStage::UsualAddresses:
            stage_ = EStage::Identify;
            QueueIdentification();
            return true;
        case EStage::Identify:
        case EStage::Done:
            stage_ = EStage::Done;
            return false;
    }
    return false;
}

bool CDeviceFinder::Worth(const SStep& step) const {
    const SProbe& probe = step.probes.front();
    if (probe.header != kProbeSimplePoll) return true;
    const SRank best = BestOnLine();
    if (!step.firstFrame.empty()) return best.kind > kKindUnreadable;
    if (std::find(sent_.begin(), sent_.end(), probe) != sent_.end()) return false;
    const int kind = probe.checksum == EChecksum::Crc16 ? kKindCrc16 : kKindSum8;
    return RankOf(probe, kind) < best;
}

void CDeviceFinder::NextStep() {
    for (;;) {
        while (steps_.empty()) {
            if (!NextStage()) {
                EndLine();
                return;
            }
        }
        SStep step = std::move(steps_.front());
        steps_.pop_front();
        if (Worth(step)) {
            Send(std::move(step));
            return;
        }
    }
}

void CDeviceFinder::Send(SStep step) {
    current_ = std::move(step);
    ++done_;
    front_.FindProgress(Describe(current_), done_, done_ + StepsLeftEstimate());
    if (!Running()) return;  // cancelled from the progress report
    wire_.clear();
    for (const SProbe& probe : current_.probes) {
        const Bytes part = ProbeWire(probe, code_);
        wire_.insert(wire_.end(), part.begin(), part.end());
        if (probe.header == kProbeSimplePoll) sent_.push_back(probe);
    }
    heard_.clear();
    heardAt_.clear();
    wroteAt_ = link_.Now();
    std::string reason;
    if (!link_.WriteLine(wire_, reason)) {
        report_.lines.back().error = reason.empty() ? "cannot be written to" : reason;
        steps_.clear();
        stage_ = EStage::Done;
        EndLine();
        return;
    }
    phase_ = EPhase::Probing;
    const unsigned baud = report_.lines.back().line.baud;
    const milliseconds window = current_.probes.size() > 1
                                    ? AddressPollWindow(baud, latency_)
                                    : ProbeWindow(baud, wire_.size(), latency_);
    // The write waited for the bytes to leave; the window runs from before it.
    const auto spent = duration_cast<milliseconds>(link_.Now() - wroteAt_);
    link_.StartTimer(std::max(milliseconds(1), window - spent));
}

void CDeviceFinder::BytesReceived(const Bytes& bytes, FindTime at) {
    if (phase_ != EPhase::Probing) return;  // late bytes of a probe that has ended
    const std::optional<std::size_t> echoBefore = EchoAt(wire_, heard_);
    const bool echoDone = echoBefore && heard_.size() >= *echoBefore + wire_.size();
    heard_.insert(heard_.end(), bytes.begin(), bytes.end());
    heardAt_.insert(heardAt_.end(), bytes.size(), at);
    if (heard_.size() > kMaxHeard) {
        EndProbe();
        return;
    }
    const SProbe& probe = current_.probes.front();
    const SProbeResult result =
        current_.probes.size() > 1 ? SProbeResult{} : ReadProbe(probe, wire_, heard_, code_);
    const std::optional<std::size_t> echoAt = EchoAt(wire_, heard_);
    if (!echoDone && echoAt && heard_.size() >= *echoAt + wire_.size()) {
        // The echo's round trip beyond its wire time: what a remote port, an adapter or a busy
        // machine adds.
        const auto wire = ByteTimeAt(report_.lines.back().line.baud) *
                          static_cast<long long>(wire_.size());
        const auto beyond = CeilMs(
            duration_cast<microseconds>(heardAt_[*echoAt + wire_.size() - 1] - wroteAt_) - wire);
        latency_ = std::clamp(beyond, latency_, milliseconds(kAddressPollDeafMs));
    }
    if (result.complete) {
        EndProbe();
    } else if (result.inProgress) {
        // A message on its way: its next byte comes within the gap a device may leave.
        link_.StartTimer(CeilMs(ByteTimeAt(report_.lines.back().line.baud)) +
                         milliseconds(kInterByteMs + kHostSlackMs) + latency_);
    }
}

void CDeviceFinder::TimerExpired() {
    if (phase_ == EPhase::Probing) {
        EndProbe();
    } else if (phase_ == EPhase::Gap) {
        NextStep();
    }
}

void CDeviceFinder::EndProbe() {
    link_.StopTimer();
    phase_ = EPhase::Gap;
    const SProbe& probe = current_.probes.front();
    const SProbeResult result =
        current_.probes.size() > 1 ? SProbeResult{} : ReadProbe(probe, wire_, heard_, code_);
    TakeResult(current_);
    // Bytes that made no frame may still be arriving, or have left a device with half a
    // message: the gap a device's inter-byte time-out needs lets them pass.
    milliseconds gap{0};
    if (current_.probes.size() > 1 && !steps_.empty()) {
        // The devices that answered listen again only when the address poll's time is over.
        const auto over = wroteAt_ + milliseconds(kAddressPollDeafMs) + latency_ +
                          CeilMs(ByteTimeAt(report_.lines.back().line.baud) *
                                 static_cast<long long>(wire_.size()));
        gap = std::max(milliseconds(0), duration_cast<milliseconds>(over - link_.Now()));
    } else if (result.heard == EHeard::Noise) {
        gap = milliseconds(kInterByteMs);
    }
    if (gap.count() > 0) {
        link_.StartTimer(gap);
    } else {
        NextStep();
    }
}

void CDeviceFinder::TakeResult(const SStep& step) {
    if (step.probes.size() > 1) {
        TakeAddresses();
        return;
    }
    const SProbe& probe = step.probes.front();
    const SProbeResult result = ReadProbe(probe, wire_, heard_, code_);
    SLineOutcome& line = report_.lines.back();
    line.echo = line.echo || result.echo;
    line.noise = line.noise || result.heard == EHeard::Noise;
    if (probe.header == kProbeSimplePoll) {
        TakePoll(step, result);
        return;
    }
    // Identification.
    if (result.heard != EHeard::Answer || result.reply[3] != 0) return;
    SFoundDevice& device = report_.devices[step.device];
    const std::string text = ReplyDataText(result.reply);
    if (probe.header == kProbeManufacturer) device.manufacturer = text;
    if (probe.header == kProbeCategory) device.category = text;
    if (probe.header == kProbeProductCode) device.productCode = text;
}

// The bytes after the requests are addresses, each in its time slot; a byte out of every slot
// its value could have is noise. The addresses that came up are polled in every framing, in the
// order their advice would rank.
void CDeviceFinder::TakeAddresses() {
    SLineOutcome& line = report_.lines.back();
    std::size_t first = 0;
    const std::optional<std::size_t> echoAt = EchoAt(wire_, heard_);
    if (echoAt && heard_.size() >= *echoAt + wire_.size()) {
        line.echo = true;
        first = *echoAt + wire_.size();
    } else if (line.echo && !heard_.empty()) {
        // The interface returns the host's bytes, but not these: a collision or noise.
        line.noise = true;
        first = std::min(heard_.size(), wire_.size());
    }
    const microseconds byte = ByteTimeAt(line.line.baud);
    const microseconds firstEnd = byte * static_cast<long long>(kMessageOverhead);
    const microseconds lastEnd = byte * static_cast<long long>(wire_.size());
    std::vector<unsigned> addresses;
    for (std::size_t i = first; i < heard_.size(); ++i) {
        const unsigned address = heard_[i];
        const auto at = duration_cast<microseconds>(heardAt_[i] - wroteAt_);
        // A device's clock may run a quarter fast; its start may take the reply's time.
        const microseconds slot = milliseconds(kAddressAnswerSlotMs) * static_cast<long long>(address);
        const microseconds earliest = firstEnd + slot * 3 / 4;
        const microseconds latest = lastEnd + slot * 5 / 4 + byte + milliseconds(kReplyStartMs) +
                                    milliseconds(kHostSlackMs) + latency_;
        if (address == 0 || at < earliest || at > latest) {
            line.noise = true;
            continue;
        }
        AddOnce(addresses, address);
    }
    if (addresses.size() > kMaxFollowedAddresses) {
        line.noise = true;
        return;
    }
    std::vector<SStep> polls;
    for (unsigned address : addresses) {
        for (const auto& [checksum, encrypt] : Framings(plan_.settings.encrypt))
            polls.emplace_back(SProbe{address, kProbeSimplePoll, checksum, encrypt});
    }
    auto rank = [this](const SStep& s) {
        const SProbe& p = s.probes.front();
        return RankOf(p, p.checksum == EChecksum::Crc16 ? kKindCrc16 : kKindSum8);
    };
    std::stable_sort(polls.begin(), polls.end(),
                     [&](const SStep& a, const SStep& b) { return rank(a) < rank(b); });
    for (SStep& poll : polls) steps_.push_back(std::move(poll));
}

void CDeviceFinder::TakePoll(const SStep& step, const SProbeResult& result) {
    const SProbe& probe = step.probes.front();
    if (!result.echo && (result.heard == EHeard::Nothing || result.heard == EHeard::Noise)) {
        // Not even its echo within the window: the line may be slower than it looked (a remote
        // port, a busy machine), so the poll may go out again once the echo's round trip is
        // known.
        const auto sent = std::find(sent_.begin(), sent_.end(), probe);
        if (sent != sent_.end()) sent_.erase(sent);
    }
    if (result.heard == EHeard::Answer) {
        AddDevice(probe, result.echo, KindOf(result.reply));
    } else if (result.heard == EHeard::Unreadable) {
        if (step.firstFrame.empty()) {
            // Once may be noise that looked like a frame; the same frame twice is a device.
            steps_.emplace_front(probe, 0, result.frame);
        } else if (result.frame == step.firstFrame) {
            AddDevice(probe, result.echo, EReplyKind::Unreadable);
        } else {
            report_.lines.back().noise = true;
        }
    } else if (!step.firstFrame.empty()) {
        report_.lines.back().noise = true;
    }
}

// One row an address: an answer in good order takes the place of an unreadable one (a device
// with encryption refuses, unreadably, a plain request addressed to it).
void CDeviceFinder::AddDevice(const SProbe& probe, bool echo, EReplyKind kind) {
    SFoundDevice* row = nullptr;
    for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i) {
        if (report_.devices[i].address != probe.address) continue;
        if (InGoodOrder(report_.devices[i].reply) || !InGoodOrder(kind)) return;
        row = &report_.devices[i];
    }
    SFoundDevice& device = row != nullptr ? *row : report_.devices.emplace_back();
    device.line = report_.lines.back().line;
    device.echo = echo;
    device.address = probe.address;
    device.checksum = probe.checksum;
    device.encrypt = probe.encrypt;
    device.reply = kind;
}

// Each device in good order is asked who it is, in the framing it answered in.
void CDeviceFinder::QueueIdentification() {
    for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i) {
        const SFoundDevice& device = report_.devices[i];
        if (!InGoodOrder(device.reply)) continue;
        for (std::uint8_t header : {kProbeManufacturer, kProbeCategory, kProbeProductCode}) {
            steps_.emplace_back(SProbe{device.address, header, device.checksum, device.encrypt}, i);
        }
    }
}

// A line where a device answered in good order ends the search: the advice is about it.
void CDeviceFinder::EndLine() {
    link_.CloseLine();
    if (FoundOnLine()) {
        Finish();
    } else {
        OpenNextLine();
    }
}

void CDeviceFinder::Finish() {
    phase_ = EPhase::Idle;
    stage_ = EStage::Done;
    front_.FindFinished();
}

CDeviceFinder::SRank CDeviceFinder::RankOf(const SProbe& probe, int kind) const {
    const bool otherAddress = probe.address != plan_.settings.destination;
    const bool otherEncrypt = kind != kKindUnreadable && probe.encrypt != plan_.settings.encrypt;
    return {kind, (otherAddress ? 1 : 0) + (otherEncrypt ? 1 : 0), otherAddress, probe.address};
}

CDeviceFinder::SRank CDeviceFinder::BestOnLine() const {
    SRank best;
    for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i) {
        const SFoundDevice& d = report_.devices[i];
        const int kind = !InGoodOrder(d.reply)               ? kKindUnreadable
                         : d.checksum == EChecksum::Crc16 ? kKindCrc16
                                                          : kKindSum8;
        best = std::min(best, RankOf(SProbe{d.address, kProbeSimplePoll, d.checksum, d.encrypt},
                                     kind));
    }
    return best;
}

bool CDeviceFinder::FoundOnLine() const {
    for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i) {
        if (InGoodOrder(report_.devices[i].reply)) return true;
    }
    return false;
}

int CDeviceFinder::StepsLeftEstimate() const {
    std::size_t left = steps_.size();
    const std::size_t usual = 2 * plan_.addresses.size();
    if (stage_ < EStage::AddressPoll) left += 1;
    if (stage_ < EStage::UsualAddresses && !FoundOnLine()) left += usual;
    if (stage_ < EStage::Identify) left += 3;
    left += (plan_.lines.size() - lineIndex_) * (3 + usual);
    return static_cast<int>(left);
}

std::string CDeviceFinder::Describe(const SStep& step) const {
    const SProbe& p = step.probes.front();
    const SFindLine& line = report_.lines.back().line;
    std::string text = line.port + " at " + std::to_string(line.baud) + " baud: ";
    if (step.probes.size() > 1)
        return text + "address poll in CRC-16 and the 8-bit checksum, encryption on and off";
    const std::string framing =
        std::string(p.checksum == EChecksum::Sum8 ? "8-bit checksum" : "CRC-16") + ", encryption " +
        OnOff(p.encrypt);
    switch (p.header) {
        case kProbeSimplePoll:
            return text + (step.firstFrame.empty() ? "simple poll to " : "simple poll again to ") +
                   std::to_string(p.address) + ", " + framing;
        case kProbeManufacturer:
            return text + "asking " + std::to_string(p.address) + " for its manufacturer";
        case kProbeCategory:
            return text + "asking " + std::to_string(p.address) + " for its category";
        default:
            return text + "asking " + std::to_string(p.address) + " for its product code";
    }
}

}  // namespace quorlin
