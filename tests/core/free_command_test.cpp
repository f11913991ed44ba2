#include "commands/free_command.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/inhibit.h"
#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Reply;

std::wstring Repeat(const std::wstring& token, std::size_t count) {
    std::wstring text;
    for (std::size_t k = 0; k < count; ++k) text += token + L" ";
    return text;
}

TEST(FreeCommand, BuildsTheTypedMessage) {
    const Bytes modifyInhibits = CccTalkH231(0xFFFF, 40).GetRequest();
    const struct {
        std::wstring text;
        Bytes request;
    } cases[] = {
        {L"254", {40, 0, 182, 254, 33}},
        {L"231 255 255", modifyInhibits},
        {L"231 255 255 ", modifyInhibits},
        {L"  231  255   255", modifyInhibits},
        {L"0", BuildMessage(40, 0)},
        {L"007 010", BuildMessage(40, 7, Bytes{10})},
        // Outside the page's limits the value is still cut to one byte, never widened.
        {L"300 256 1000", BuildMessage(40, 44, Bytes{0, 232})},
    };
    for (const auto& c : cases) {
        const CccTalkHFree command(c.text, 40);
        EXPECT_TRUE(command.HasRequest());
        EXPECT_EQ(command.GetRequest(), c.request) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(FreeCommand, NoMessageWithoutAHeaderOrBeyondWhatALengthByteCounts) {
    for (const std::wstring& text : {std::wstring(), std::wstring(L" "), std::wstring(L"    ")}) {
        EXPECT_FALSE(FreeCommandHasToken(text));
        const CccTalkHFree command(text, 40);
        EXPECT_FALSE(command.HasRequest());
        EXPECT_TRUE(command.GetRequest().empty());
    }
    EXPECT_TRUE(FreeCommandHasToken(L" 1 "));
    EXPECT_EQ(FreeCommandTokenCount(L" 1  2 3 "), 3u);

    const CccTalkHFree longest(Repeat(L"9", kFreeCommandMaxTokens), 40);
    ASSERT_TRUE(longest.HasRequest());
    EXPECT_EQ(longest.GetRequest()[1], 255);
    EXPECT_TRUE(HasValidLengthAndCrc(longest.GetRequest()));
    EXPECT_FALSE(CccTalkHFree(Repeat(L"9", kFreeCommandMaxTokens + 1), 40).HasRequest());
}

TEST(FreeCommand, ReadsOnlyWhetherTheReplyIsABareAcknowledge) {
    CccTalkHFree command(L"254", 40);
    std::wstring text;
    EXPECT_EQ(command.ProcessReply(command.GetRequest(), Reply({}), text), ReplyOk);
    EXPECT_EQ(text, L"Free Command = OK\r\n");
    EXPECT_EQ(command.ProcessReply(command.GetRequest(), Reply({1, 2}), text), ReplyFailed);
    EXPECT_EQ(text, L"Free Command = ???\r\n");
    EXPECT_EQ(command.ProcessReply(command.GetRequest(), Reply({}, 5), text), ReplyFailed);
    EXPECT_EQ(text, L"Error : Nak message\r\n");
}

TEST(FreeCommand, EngineSendsTheTextOrNothing) {
    CFakeHost host;
    CTransactionEngine engine{host};
    EXPECT_EQ(test::Exchange(engine, host, {.code = 261, .freeText = L"231 3 0"}, Reply({})),
              L"Free Command = OK\r\n");
    EXPECT_EQ(host.written.back(), CccTalkH231(3, 40).GetRequest());

    host.log.clear();
    const std::size_t writes = host.written.size();
    engine.CommandRequest({.code = 261, .freeText = L"   "});
    EXPECT_EQ(host.written.size(), writes);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(engine.QueueEmpty());
    EXPECT_EQ(engine.State(), TransactionState::Idle);
    EXPECT_FALSE(host.TimerRunning(kReplyTimer));

    // Nothing was queued in its place: the next command completes as usual.
    EXPECT_EQ(test::Exchange(engine, host, 254, 0, Reply({})), L"Poll = OK\r\n");
}

}  // namespace
}  // namespace quorlin
