// The names the command line takes for the command codes.
#include "transaction/command_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transaction/command_table.h"

namespace quorlin {
namespace {

TEST(CommandNames, EveryKnownCodeHasOneNameThatLeadsBack) {
    std::set<std::string> names;
    for (int code : KnownCommandCodes()) {
        const std::string name = CommandName(code);
        ASSERT_FALSE(name.empty()) << code;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string::npos)
            << name;
        EXPECT_NE(name.front(), '-') << name;
        EXPECT_NE(name.back(), '-') << name;
        EXPECT_EQ(name.find("--"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << "two codes named " << name;
        EXPECT_EQ(CommandByName(name), code) << name;
    }
}

TEST(CommandNames, HeadersByTheirStandardNamesLocalCodesByTheirOwn) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {254, "simple-poll"},
        {246, "request-manufacturer-id"},
        {232, "perform-self-check"},
        {231, "modify-inhibit-status"},
        {1, "reset-device"},
        {28, "recycler-dispense"},
        {30, "recycler-emergency-stop"},
        {256, "poll-accept"},
        {257, "poll-repeat"},
        {259, "abort"},
        {261, "free-command"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandName(c.code), c.name);
        EXPECT_EQ(CommandByName(c.name), c.code);
    }
    for (int unknown : {0, 2, 159, 229, 255, 262, -1, 1000}) EXPECT_EQ(CommandName(unknown), "");
    for (const char* wrong : {"", "Simple-Poll", "simple poll", "simple_poll", "simple-poll ",
                              "read-buffered-bill-events", "254"})
        EXPECT_EQ(CommandByName(wrong), std::nullopt) << wrong;
}

}  // namespace
}  // namespace quorlin
