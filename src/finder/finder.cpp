#include "finder/finder.h"

#include <algorithm>

namespace quorlin {
namespace {

constexpr unsigned kUsualFirstAddress = 40;
constexpr unsigned kUsualAddressCount = 8;
// More than this many bytes for one probe is a line full of noise, not an answer.
constexpr std::size_t kMaxHeard = 4 * kMaxMessage;

template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

EReplyKind KindOf(const Bytes& reply) {
    if (reply[3] == 0) return EReplyKind::Ack;
    if (reply[3] == 5 && reply[1] == 0) return EReplyKind::Nak;
    return EReplyKind::Other;
}

bool Answered(EReplyKind kind) {
    return kind == EReplyKind::Ack || kind == EReplyKind::Nak || kind == EReplyKind::Other;
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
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

SFindPlan MakeFindPlan(const SFindSettings& settings, const std::vector<std::string>& ports,
                       const std::vector<unsigned>& bauds) {
    SFindPlan plan;
    plan.settings = settings;
    std::vector<std::string> portList{settings.port};
    for (const std::string& port : ports) AddOnce(portList, port);
    std::vector<unsigned> baudList{settings.baud};
    for (unsigned baud : bauds) AddOnce(baudList, baud);
    for (const std::string& port : portList) {
        for (unsigned baud : baudList) plan.lines.push_back({port, baud});
    }
    plan.addresses.push_back(settings.destination & 0xFF);
    for (unsigned address : UsualValidatorAddresses()) AddOnce(plan.addresses, address);
    plan.probeWindowMs = std::clamp(settings.timeoutMs, 1, kMaxProbeWindowMs);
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
    if (!report_.lines.empty() && report_.lines.back().opened) {
        EndLineRows();
        link_.CloseLine();
    }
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

// CRC-16 first, as the tool speaks it; the configured address and encryption before the rest.
void CDeviceFinder::PlanLine() {
    steps_.clear();
    polled_ = plan_.addresses;
    heardOnly_.clear();
    identified_ = false;
    lineFirstDevice_ = report_.devices.size();
    const bool encrypt = plan_.settings.encrypt;
    for (EChecksum checksum : {EChecksum::Crc16, EChecksum::Sum8}) {
        for (unsigned address : plan_.addresses) {
            for (bool enciphered : {encrypt, !encrypt})
                steps_.push_back({SProbe{address, kProbeSimplePoll, checksum, enciphered}});
        }
    }
    for (bool enciphered : {encrypt, !encrypt})
        steps_.push_back({SProbe{0, kProbeAddressPoll, EChecksum::Crc16, enciphered}});
}

void CDeviceFinder::NextStep() {
    if (steps_.empty() && !identified_) QueueIdentification();
    if (steps_.empty()) {
        EndLine();
        return;
    }
    current_ = steps_.front();
    steps_.pop_front();
    ++done_;
    front_.FindProgress(Describe(current_), done_, done_ + StepsLeftEstimate());
    if (!Running()) return;  // cancelled from the progress report
    wire_ = ProbeWire(current_.probe, code_);
    heard_.clear();
    std::string reason;
    if (!link_.WriteLine(wire_, reason)) {
        report_.lines.back().error = reason.empty() ? "cannot be written to" : reason;
        steps_.clear();
        identified_ = true;
        EndLine();
        return;
    }
    phase_ = EPhase::Probing;
    link_.StartTimer(current_.probe.header == kProbeAddressPoll ? plan_.addressPollWindowMs
                                                                : plan_.probeWindowMs);
}

void CDeviceFinder::BytesReceived(const Bytes& bytes) {
    if (phase_ != EPhase::Probing) return;  // late bytes of a probe that has ended
    heard_.insert(heard_.end(), bytes.begin(), bytes.end());
    if (heard_.size() > kMaxHeard || ReadProbe(current_.probe, wire_, heard_, code_).complete)
        EndProbe();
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
    TakeResult(current_, ReadProbe(current_.probe, wire_, heard_, code_));
    phase_ = EPhase::Gap;
    link_.StartTimer(kProbeGapMs);
}

void CDeviceFinder::TakeResult(const SStep& step, const SProbeResult& result) {
    SLineOutcome& line = report_.lines.back();
    line.echo = line.echo || result.echo;
    line.noise = line.noise || result.heard == EHeard::Noise;
    const SProbe& probe = step.probe;
    switch (probe.header) {
        case kProbeAddressPoll:
            for (unsigned address : result.addresses) {
                heardOnly_.push_back(
                    {address, result.echo, probe.encrypt, EReplyKind::AddressPollOnly});
                FollowUp(address);
            }
            break;
        case kProbeSimplePoll:
            if (result.heard == EHeard::Answer) {
                SFoundDevice& device = report_.devices.emplace_back();
                device.line = line.line;
                device.echo = result.echo;
                device.address = probe.address;
                device.checksum = probe.checksum;
                device.encrypt = probe.encrypt;
                device.reply = KindOf(result.reply);
            } else if (result.heard == EHeard::Unreadable) {
                heardOnly_.push_back(
                    {probe.address, result.echo, probe.encrypt, EReplyKind::Unreadable});
            }
            break;
        default: {  // identification
            if (result.heard != EHeard::Answer || result.reply[3] != 0) break;
            SFoundDevice& device = report_.devices[step.device];
            const std::string text = ReplyDataText(result.reply);
            if (probe.header == kProbeManufacturer) device.manufacturer = text;
            if (probe.header == kProbeCategory) device.category = text;
            if (probe.header == kProbeProductCode) device.productCode = text;
            break;
        }
    }
}

void CDeviceFinder::FollowUp(unsigned address) {
    if (std::find(polled_.begin(), polled_.end(), address) != polled_.end()) return;
    if (polled_.size() >= plan_.addresses.size() + kMaxFollowedAddresses) return;
    polled_.push_back(address);
    const bool encrypt = plan_.settings.encrypt;
    for (EChecksum checksum : {EChecksum::Crc16, EChecksum::Sum8}) {
        for (bool enciphered : {encrypt, !encrypt})
            steps_.push_back({SProbe{address, kProbeSimplePoll, checksum, enciphered}});
    }
}

// Each address that answered is asked who it is, once, in the framing it answered in.
void CDeviceFinder::QueueIdentification() {
    identified_ = true;
    std::vector<unsigned> asked;
    for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i) {
        const SFoundDevice& device = report_.devices[i];
        if (!Answered(device.reply)) continue;
        if (std::find(asked.begin(), asked.end(), device.address) != asked.end()) continue;
        asked.push_back(device.address);
        for (std::uint8_t header : {kProbeManufacturer, kProbeCategory, kProbeProductCode}) {
            steps_.push_back({SProbe{device.address, header, device.checksum, device.encrypt}, i});
        }
    }
}

// An address that gave no answer, but an unreadable frame or its address poll byte, is listed
// with that: something is there.
void CDeviceFinder::EndLineRows() {
    const SFindLine line = report_.lines.back().line;
    for (EReplyKind kind : {EReplyKind::Unreadable, EReplyKind::AddressPollOnly}) {
        for (const SHeardOnly& heard : heardOnly_) {
            if (heard.kind != kind) continue;
            const auto begin =
                report_.devices.begin() + static_cast<std::ptrdiff_t>(lineFirstDevice_);
            if (std::any_of(begin, report_.devices.end(),
                            [&](const SFoundDevice& d) { return d.address == heard.address; })) {
                continue;
            }
            SFoundDevice& device = report_.devices.emplace_back();
            device.line = line;
            device.echo = heard.echo;
            device.address = heard.address;
            device.encrypt = heard.encrypt;
            device.reply = heard.kind;
        }
    }
    heardOnly_.clear();
}

void CDeviceFinder::EndLine() {
    EndLineRows();
    link_.CloseLine();
    OpenNextLine();
}

void CDeviceFinder::Finish() {
    phase_ = EPhase::Idle;
    front_.FindFinished();
}

int CDeviceFinder::StepsLeftEstimate() const {
    std::size_t left = steps_.size();
    if (!identified_) {
        std::vector<unsigned> answered;
        for (std::size_t i = lineFirstDevice_; i < report_.devices.size(); ++i)
            AddOnce(answered, report_.devices[i].address);
        left += 3 * answered.size();
    }
    const std::size_t perLine = 4 * plan_.addresses.size() + 2;
    left += (plan_.lines.size() - lineIndex_) * perLine;
    return static_cast<int>(left);
}

std::string CDeviceFinder::Describe(const SStep& step) const {
    const SProbe& p = step.probe;
    const SFindLine& line = report_.lines.back().line;
    std::string text = line.port + " at " + std::to_string(line.baud) + " baud: ";
    const std::string framing =
        std::string(p.checksum == EChecksum::Sum8 ? "8-bit checksum" : "CRC-16") + ", encryption " +
        OnOff(p.encrypt);
    switch (p.header) {
        case kProbeSimplePoll:
            return text + "simple poll to " + std::to_string(p.address) + ", " + framing;
        case kProbeAddressPoll:
            return text + "address poll, encryption " + OnOff(p.encrypt);
        case kProbeManufacturer:
            return text + "asking " + std::to_string(p.address) + " for its manufacturer";
        case kProbeCategory:
            return text + "asking " + std::to_string(p.address) + " for its category";
        default:
            return text + "asking " + std::to_string(p.address) + " for its product code";
    }
}

}  // namespace quorlin
