#include "monitor/wire_reading.h"

#include <memory>
#include <span>

#include "commands/bill_events.h"
#include "commands/header.h"
#include "commands/inhibit.h"
#include "commands/maintenance.h"
#include "commands/polls.h"
#include "recycler/recycler_commands.h"
#include "transaction/command_table.h"
#include "transaction/quiet_front.h"

namespace quorlin {
namespace {

constexpr wchar_t kBusyReading[] = L"Device busy\r\n";

// The data bytes of a request; 0 beyond its end.
class CRequestData {
  public:
    explicit CRequestData(const Bytes& request)
        : data_(request.size() >= kMessageOverhead ? std::span(request).subspan(4, request[1])
                                                   : std::span<const std::uint8_t>{}) {}
    std::uint8_t operator[](std::size_t i) const { return i < data_.size() ? data_[i] : 0; }
    std::size_t size() const { return data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
};

// The settings and displays a command object may reach while it is built and reads its reply.
// Nobody is there to see a display or answer a question.
std::unique_ptr<CQuietFront> WireFront(bool encrypt) {
    auto front = std::make_unique<CQuietFront>();
    front->destination = 0;
    front->comTimeout = 0;
    front->encrypt = encrypt;
    return front;
}

long FirstByte(const CRequestData& d) {
    return d[0];
}

// First letter in the high byte, as the pages post a country; none at all is 0.
long Country(const CRequestData& d) {
    return d.size() < 2 ? 0 : d[0] * 256L + d[1];
}

// Six digits, two to a byte, the earlier digit of each pair in the low half.
long SwitchCode(const CRequestData& d) {
    long code = 0;
    for (std::size_t i = 0; i < 3; ++i) code = code * 100 + (d[i] & 0x0F) * 10 + (d[i] >> 4);
    return code;
}

// The argument a page posted, read back from the request it led to. Headers not listed take
// no argument.
struct ArgumentRule {
    std::uint8_t header;
    long (*argument)(const CRequestData&);
};

constexpr ArgumentRule kArguments[] = {
    {27, &FirstByte}, {137, &SwitchCode}, {145, &Country},   {153, &FirstByte}, {154, &FirstByte},
    {155, &Country},  {156, &Country},    {157, &FirstByte}, {228, &FirstByte}, {251, &FirstByte},
};

// The request the operator would have made for this message: its argument and page fields
// read back from the data bytes. Recycler requests carry the unit first; modify variable set
// the key setting next; pump RNG its eight bytes; a dispense the unit, eight key bytes and the
// count; an emergency stop the unit and the stop mode.
SCommandRequest RequestFromWire(std::uint8_t header, const CRequestData& data) {
    SCommandRequest request;
    request.code = header;
    for (const ArgumentRule& rule : kArguments)
        if (rule.header == header) request.argument = rule.argument(data);
    request.recycleUnit = data[0];
    request.keySetting = data[1];
    for (std::size_t i = 0; i < request.pumpRng.size(); ++i) request.pumpRng[i] = data[i];
    request.dispenseCount = data[9];
    request.stopMode = data[1];
    return request;
}

// Headers that the command table reaches only as a step of a longer command, or by a code of
// its own: the single command of that step reads the reply.
struct StepRule {
    std::uint8_t header;
    std::unique_ptr<CccTalkHeader> (*build)(unsigned destination, const CRequestData&);
};

constexpr StepRule kSteps[] = {
    {30,
     [](unsigned destination, const CRequestData& d) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH30>(destination, d[0], d[1]);
     }},
    {159,
     [](unsigned destination, const CRequestData&) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH159>(destination);
     }},
    {231,
     [](unsigned destination, const CRequestData& d) -> std::unique_ptr<CccTalkHeader> {
         return std::make_unique<CccTalkH231>(static_cast<std::uint16_t>(d[0] | d[1] << 8),
                                              destination);
     }},
};

std::unique_ptr<CccTalkHeader> BuildStep(std::uint8_t header, unsigned destination,
                                         const CRequestData& data) {
    for (const StepRule& rule : kSteps)
        if (rule.header == header) return rule.build(destination, data);
    return nullptr;
}

bool Sends(const std::unique_ptr<CccTalkHeader>& command, const Bytes& request) {
    return command != nullptr && command->GetRequest() == request;
}

}  // namespace

CWireReader::CWireReader(bool encrypt) : front_(WireFront(encrypt)) {}
CWireReader::~CWireReader() = default;

WireReading CWireReader::Read(const Bytes& request, const Bytes& reply,
                              const CodeDigits& activeCode) {
    WireReading reading;
    if (request.size() < kMessageOverhead) return reading;
    if (IsBusyReply(reply)) {
        reading.read = true;
        reading.text = kBusyReading;
        reading.result = ReplyFailed;
        return reading;
    }
    const std::uint8_t header = request[3];
    const unsigned destination = request[0];
    const CRequestData data(request);
    const SCommandRequest asked = RequestFromWire(header, data);

    std::unique_ptr<CccTalkHeader> command;
    if (const CommandEntry* entry = FindCommand(header)) {
        std::unique_ptr<CccTalkHeader> pendingSlot;
        CBuildContext context{destination,          asked.argument, asked,     *front_,
                              JoinCode(activeCode), pendingSlot,    recycler_, {}};
        command = entry->build(context);
    }
    if (!Sends(command, request)) command = BuildStep(header, destination, data);
    if (!Sends(command, request)) return reading;

    reading.read = true;
    reading.result = command->ProcessReply(request, reply, reading.text);
    reading.text += bills_.Heard(destination, *command, reading.result);
    if (const auto* switchCode = dynamic_cast<const CccTalkH137*>(command.get());
        switchCode != nullptr && reading.result == ReplyOk) {
        reading.newCode = static_cast<int>(switchCode->NewCode());
    }
    return reading;
}

}  // namespace quorlin
