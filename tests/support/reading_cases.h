// Table-driven checks of reply handlers: a command, the reply its device gives, and the
// reading and result expected. The echo is the command's own request.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "commands/header.h"

namespace quorlin::test {

struct CReadingCase {
    std::unique_ptr<CccTalkHeader> command;
    Bytes reply;
    std::wstring text;
    ReplyResult result;
};

inline void ExpectReadings(std::span<CReadingCase> cases) {
    for (auto& c : cases) {
        std::wstring text;
        EXPECT_EQ(c.command->ProcessReply(c.command->GetRequest(), c.reply, text), c.result)
            << text;
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace quorlin::test
