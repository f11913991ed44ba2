// A walk over the command registry: every command the tool knows has a name on the command
// line, a rule for what follows that name, a page whose button sends it (or the reason it has
// none), and an answer from the simulated device (or what it sends instead), so that a row
// added in one place and forgotten in another fails here.
#include "transaction/command_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "commands/header_id.h"
#include "device.h"
#include "transaction/command_names.h"
#include "transaction/command_table.h"

namespace quorlin::test {
namespace {

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

TEST(CommandRegistry, EveryCommandHasANameARuleAPageAndAnAnswer) {
    std::set<std::string> names;
    for (const SCommandInfo& row : kCommandRegistry) {
        SCOPED_TRACE(row.code);
        const std::string name = CommandName(row.code);
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << "two commands named " << name;

        // The rule: none, or what --list-commands shows with its words and a range that holds
        // a value.
        const SArgumentRule& rule = row.argument;
        if (rule.kind == EArgument::None) {
            EXPECT_TRUE(Empty(rule.shown));
        } else {
            EXPECT_FALSE(Empty(rule.shown));
            EXPECT_FALSE(Empty(rule.meaning));
            EXPECT_LE(rule.low, rule.high);
        }
        // Every option it names is one of the page field options.
        for (std::string_view rest = row.options; !rest.empty();) {
            const auto at = rest.find("--");
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at);
            const std::string_view option = rest.substr(0, rest.find_first_of(" ,("));
            EXPECT_TRUE(option == "--pump" || option == "--random-pump" || option == "--unit" ||
                        option == "--key-enable" || option == "--count" ||
                        option == "--stop-mode" || option == "--mask")
                << option;
            rest.remove_prefix(option.size());
        }

        EXPECT_NE(Empty(row.page), Empty(row.noPage)) << "a page, or why it has none";

        if (Empty(row.simulator)) {
            ASSERT_LE(row.code, 255) << "only a header's own code can be answered as itself";
            EXPECT_TRUE(CSimDevice::Knows(static_cast<EHeader>(row.code)));
        }
        if (row.starts != EBusyMode::Idle) {
            EXPECT_NE(FindCommand(row.code), nullptr);
        }
    }
}

// What the command table builds and what the registry lists are the same codes, the local
// actions included; a name that is not the header's own is only for a code the standard does
// not name for what it sends.
TEST(CommandRegistry, NamesAreTheStandardsWhereTheCodeIsAHeader) {
    EXPECT_EQ(KnownCommandCodes().size(), kRegisteredCommands);
    for (const SCommandInfo& row : kCommandRegistry) {
        if (row.name == nullptr) {
            ASSERT_LE(row.code, 255) << row.code;
            EXPECT_NE(std::wstring_view(FindHeaderName(RequestHeaderNames(),
                                                       static_cast<std::uint8_t>(row.code))),
                      kUnknownHeader)
                << row.code;
        }
    }
}

}  // namespace
}  // namespace quorlin::test
