// Device bytes are untrusted: for every reply handler of the bill handling, capability,
// identification, inhibit and free command families, any echo and reply give a text that ends
// its line and a result code, without a read past the end (the suite runs under the address
// sanitizer). The libFuzzer target in fuzz/ explores the same ground far more widely.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "commands/bill_handling.h"
#include "commands/capabilities.h"
#include "commands/free_command.h"
#include "commands/identification.h"
#include "commands/inhibit.h"

namespace quorlin {
namespace {

TEST(ReplyRobustness, ArbitraryRepliesToEveryFamily) {
    const std::function<std::unique_ptr<CccTalkHeader>()> makers[] = {
        [] { return std::make_unique<CccTalkH152>(40); },
        [] { return std::make_unique<CccTalkH153>(40, 3); },
        [] { return std::make_unique<CccTalkH154>(40, 1); },
        [] { return std::make_unique<CccTalkH155>('G' * 256 + 'B', 40); },
        [] { return std::make_unique<CccTalkH156>('G' * 256 + 'B', 40); },
        [] { return std::make_unique<CccTalkH157>(40, 1); },
        [] { return std::make_unique<CccTalkH192>(40); },
        [] { return std::make_unique<CccTalkH213>(40); },
        [] { return std::make_unique<CccTalkH216>(40); },
        [] { return std::make_unique<CccTalkH232>(40); },
        [] { return std::make_unique<CccTalkH241>(40); },
        [] { return std::make_unique<CccTalkH242>(40); },
        [] { return std::make_unique<CccTalkH244>(40); },
        [] { return std::make_unique<CccTalkH245>(40); },
        [] { return std::make_unique<CccTalkH246>(40); },
        [] { return std::make_unique<CccTalkH247>(40); },
        [] { return std::make_unique<CccTalkH249>(40); },
        [] { return std::make_unique<CccTalkH227>(40); },
        [] { return std::make_unique<CccTalkH228>(40, 1); },
        [] { return std::make_unique<CccTalkH230>(40); },
        [] { return std::make_unique<CccTalkH231>(0x00FF, 40); },
        [] { return std::make_unique<CccTalkSetInhibitStatus>(40); },
        [] { return std::make_unique<CccTalkEnableAll>(40); },
        [] { return std::make_unique<CccTalkHFree>(L"254 1 2", 40); },
    };
    std::mt19937 rng(2024);
    auto byte = [&rng] { return static_cast<std::uint8_t>(rng()); };
    for (int round = 0; round < 400; ++round) {
        for (const auto& make : makers) {
            auto command = make();
            for (int step = 0; step < 3; ++step) {
                Bytes echo = command->GetRequest();
                if (rng() % 4 == 0) echo.resize(rng() % 8);
                Bytes data(rng() % 12);
                for (auto& b : data) b = byte();
                Bytes reply = BuildMessage(byte(), rng() % 3 ? 0 : byte(), data);
                if (rng() % 4 == 0) reply.resize(rng() % (reply.size() + 1));
                std::wstring text = L"stale";
                ReplyResult result = command->ProcessReply(echo, reply, text);
                if (result == ReplyAskOperator) {  // the operator answers OK or cancels
                    ASSERT_TRUE(text.empty());
                    const OperatorAnswer answer =
                        rng() % 2 ? OperatorAnswer{static_cast<std::uint16_t>(rng())}
                                  : std::nullopt;
                    result = command->Answer(answer, text);
                }
                ASSERT_TRUE(result >= ReplyOk && result <= ReplySendNext) << static_cast<int>(result);
                ASSERT_TRUE(text.empty() || text == L"Manufacturer = ???" ||
                            text.ends_with(kLineEnd))
                    << std::string(text.begin(), text.end());
                if (result != ReplySendNext) break;
                ASSERT_TRUE(HasValidLengthAndCrc(command->GetRequest()));
            }
        }
    }
}

}  // namespace
}  // namespace quorlin
