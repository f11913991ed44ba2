// Hands arbitrary echo and reply bytes to the reply handlers of the command classes.
//
// Device bytes are untrusted: whatever arrives, a handler must produce a text and a result
// code without reading outside a buffer, and a composite must keep its next request a valid
// message. The input chooses the command class, the operator's answer to the inhibit dialog,
// and for each step the echo (usually the command's own request, so that validation passes and
// the decoding is reached) and the reply (usually a correctly framed message, since random
// bytes almost never carry a valid checksum).
//
// To cover another class, add one row to kTargets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/addressing.h"
#include "commands/bill_handling.h"
#include "commands/capabilities.h"
#include "commands/free_command.h"
#include "commands/identification.h"
#include "commands/inhibit.h"
#include "commands/maintenance.h"
#include "commands/polls.h"
#include "recycler/recycler_commands.h"
#include "recycler/sequences.h"

namespace quorlin {
namespace {

constexpr unsigned kDestination = 40;
constexpr int kMaxSteps = 3;  // composites take two steps; a third catches one that never ends

// The recycler pages' displays, and the operator's answer to the inhibit dialog as the input
// says.
class CFuzzOperator : public COperatorSide {
  public:
    void ShowCipherKey(const EightBytes&) override {}
    void ShowRecyclerStatus(const RecyclerStatus&) override {}

    OperatorAnswer answer;
};

using Factory = std::unique_ptr<CccTalkHeader> (*)(CFuzzOperator&);

template <typename Command>
std::unique_ptr<CccTalkHeader> Plain(CFuzzOperator&) {
    return std::make_unique<Command>(kDestination);
}

constexpr long kGB = 'G' * 256 + 'B';

// The recycler values the engine keeps, shared by the recycler commands as the engine's are.
EightBytes gPumpRng{1, 2, 3, 4, 5, 6, 7, 8};
EightBytes gCipherKey{};
EightBytes gDispenseKey{};

const Factory kTargets[] = {
    // Maintenance and addressing.
    &Plain<CccTalkH001>,
    &Plain<CccTalkH004>,
    &Plain<CccTalkH129>,
    &Plain<CccTalkH136>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH137>(581736, kDestination);
    },
    &Plain<CccTalkH141>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH145>(kDestination, kGB);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH250>();
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH251>(kDestination, 41);
    },
    &Plain<CccTalkH252>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH253>();
    },
    &Plain<CccTalkH254>,
    &Plain<CccTalkH159>,
    // Bill handling.
    &Plain<CccTalkH152>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH153>(kDestination, 3);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH154>(kDestination, 1);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH155>(kGB, kDestination);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH156>(kGB, kDestination);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH157>(kDestination, 1);
    },
    // Capabilities and identification.
    &Plain<CccTalkH192>,
    &Plain<CccTalkH213>,
    &Plain<CccTalkH216>,
    &Plain<CccTalkH232>,
    &Plain<CccTalkH241>,
    &Plain<CccTalkH242>,
    &Plain<CccTalkH244>,
    &Plain<CccTalkH245>,
    &Plain<CccTalkH246>,
    &Plain<CccTalkH247>,
    &Plain<CccTalkH249>,
    // Inhibits, with the two composites.
    &Plain<CccTalkH227>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH228>(kDestination, 1);
    },
    &Plain<CccTalkH230>,
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH231>(0xFFFF, kDestination);
    },
    &Plain<CccTalkSetInhibitStatus>,
    &Plain<CccTalkEnableAll>,
    // The free command.
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkHFree>(L"231 255 255", kDestination);
    },
    // The recycler's headers and its two sequences.
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH22>(kDestination, gPumpRng);
    },
    [](CFuzzOperator& side) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH23>(kDestination, gCipherKey, side);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH24>(kDestination, 1);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH25>(kDestination, 1, 1);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH26>(kDestination, 1);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH27>(kDestination, 0x5A);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH28>(kDestination, 1, 3, gPumpRng, gCipherKey, gDispenseKey,
                                            false);
    },
    [](CFuzzOperator& side) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH29>(kDestination, 1, side);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH30>(kDestination, 1, 1);
    },
    [](CFuzzOperator&) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkH31>(kDestination, 1);
    },
    [](CFuzzOperator& side) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkDispenceRecycle>(1, kDestination, 3, gPumpRng, gCipherKey,
                                                        gDispenseKey, side, true);
    },
    [](CFuzzOperator& side) -> std::unique_ptr<CccTalkHeader> {
        return std::make_unique<CccTalkStoreRecycle>(1, side, kDestination);
    },
};

Bytes MakeEcho(FuzzedDataProvider& in, const Bytes& request) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1:
            return request;
        case 2: {  // the request with one byte changed or the length cut
            Bytes echo = request;
            if (echo.empty()) return echo;
            const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, echo.size() - 1);
            if (in.ConsumeBool()) {
                echo.resize(at);
            } else {
                echo[at] ^= in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
            }
            return echo;
        }
        default:
            return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    }
}

Bytes MakeReply(FuzzedDataProvider& in) {
    const int mode = in.ConsumeIntegralInRange(0, 3);
    if (mode == 3) {
        return in.ConsumeBytes<std::uint8_t>(
            in.ConsumeIntegralInRange<std::size_t>(0, kMaxMessage + 8));
    }
    const std::uint8_t destination = in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t header = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint8_t>();
    const Bytes data =
        in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 255));
    Bytes reply = BuildMessage(destination, header, data);
    if (mode == 2) {  // a framed reply with one byte damaged
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, reply.size() - 1);
        reply[at] ^= in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    }
    return reply;
}

bool EndsItsLine(const std::wstring& text) {
    // The manufacturer's "???" reading is the one text written without a line end.
    return text.empty() || text == L"Manufacturer = ???" ||
           (text.size() >= 2 && text.compare(text.size() - 2, 2, kLineEnd) == 0);
}

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider in(data, size);
    CFuzzOperator side;
    const std::size_t which = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTargets) - 1);
    if (in.ConsumeBool()) side.answer = in.ConsumeIntegral<std::uint16_t>();
    std::unique_ptr<CccTalkHeader> command = kTargets[which](side);

    for (int step = 0; step < kMaxSteps; ++step) {
        const Bytes echo = MakeEcho(in, command->GetRequest());
        const Bytes reply = MakeReply(in);
        std::wstring text = L"left over from the last step";
        ReplyResult result = command->ProcessReply(echo, reply, text);
        if (result == ReplyAskOperator) {
            if (!text.empty()) __builtin_trap();
            result = command->Answer(side.answer, text);
        }
        if (result < ReplyOk || result > ReplyRepeat) __builtin_trap();
        if (!EndsItsLine(text)) __builtin_trap();
        if (result != ReplySendNext) break;
        if (!HasValidLengthAndCrc(command->GetRequest())) __builtin_trap();
    }
    return 0;
}
