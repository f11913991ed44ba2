// The parts of quorlin-cli that need no port: how a script line becomes a request, how a refused
// line is shown, the command and port lists, and the hints about the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_front.h"
#include "did_you_mean.h"
#include "fake_machine.h"
#include "line_source.h"
#include "link/utf8.h"
#include "link_health.h"
#include "port_listing.h"
#include "request_parser.h"
#include "script_check.h"
#include "transaction/command_names.h"
#include "transaction/command_table.h"

namespace quorlin::test {
namespace {

CParsedRequest Parse(const std::wstring& line) {
    const auto parts = SplitScriptLine(line);
    if (!parts) return {};
    return ParseRequest(parts->first, parts->rest, parts->hasRest);
}

// Standard output is UTF-8: plain ASCII as it is, anything else in two to four bytes, what no
// character can be (a surrogate, beyond U+10FFFF) as U+FFFD; added behind what a buffer holds.
TEST(Utf8, EveryCharacterInItsBytesBehindWhatIsThere) {
    const struct {
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {L"", ""},
        {L"Credit = EU 5.00 (A)", "Credit = EU 5.00 (A)"},
        {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {L"ab\u20ac", "ab\xe2\x82\xac"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"x", "\xf0\x9f\x98\x80x"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xef\xbf\xbd"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)) + L"z", "\xef\xbf\xbdz"},
        {L"a" + std::wstring(1, static_cast<wchar_t>(-1)) + L"b", "a\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.text), c.bytes);
        std::string out = "held ";
        AppendUtf8(out, c.text);
        EXPECT_EQ(out, "held " + c.bytes);
    }
}

TEST(RequestParser, CodesNamesAndTheArgumentsTheirPagesAskFor) {
    const struct {
        const wchar_t* line;
        int code;
        long argument;
    } accepted[] = {
        {L"254", 254, 0},
        {L"simple-poll", 254, 0},
        {L"  254  ", 254, 0},
        {L"request-manufacturer-id", 246, 0},
        {L"poll-accept 7", 256, 7},
        {L"256 0", 256, 0},
        {L"137 012345", 137, 12345},
        {L"enter-encryption-code 581736", 260, 581736},
        {L"145", 145, 0},
        {L"145 GB", 145, 'G' * 256 + 'B'},
        {L"155 gb", 155, 'G' * 256 + 'B'},  // upper-cased, as the Accept page does
        {L"156 EU", 156, 'E' * 256 + 'U'},
        {L"157 1", 157, 1},
        {L"154 1", 154, 1},
        {L"228 0", 228, 0},
        {L"153 3", 153, 3},
        {L"157 16", 157, 16},
        {L"251 255", 251, 255},
        {L"27 ff", 27, 0xFF},
    };
    for (const auto& a : accepted) {
        const CParsedRequest r = Parse(a.line);
        EXPECT_TRUE(r.refusal.empty()) << std::wstring(a.line).size() << " " << r.refusal.size();
        EXPECT_EQ(r.code, a.code);
        EXPECT_EQ(r.argument, a.argument);
    }
    const CParsedRequest free = Parse(L"free-command 231 255  255");
    EXPECT_EQ(free.code, 261);
    EXPECT_EQ(free.freeText, L"231 255  255");

    // Each refusal names the argument as --list-commands shows it, with its range or form
    // where the words of its meaning do not already give it, and says what is wrong in words.
    const std::wstring notACommand =
        L"Not a command code or name (quorlin-cli --list-commands lists them)";
    const std::wstring flags =
        L"256 (poll-accept) needs FLAGS (0..7): 1 decode bill types, 2 verbose, 4 random key "
        L"change (add them)";
    const std::wstring billType = L"157 (request-bill-id) needs TYPE (1..16): the bill type";
    const std::wstring currency =
        L"145 (request-currency-revision) needs [CC] (two capital letters, or nothing): a "
        L"two-letter country, or none";
    const std::wstring position =
        L"155 (request-bill-position) needs CC (two letters): a two-letter country";
    const std::wstring code =
        L"137 (switch-encryption-code) needs NNNNNN: the device's new code, six digits";
    const std::wstring freeText =
        L"261 (free-command) needs \"HEADER [DATA...]\": decimal bytes, quoted as one argument; ";
    const struct {
        const wchar_t* line;
        std::wstring refusal;
    } refused[] = {
        {L"foo", notACommand},
        {L"Simple-Poll", notACommand + L"; did you mean simple-poll?"},
        {L"simple-pol", notACommand + L"; did you mean simple-poll?"},
        {L"request-manufacturer", notACommand + L"; did you mean request-manufacturer-id?"},
        {L"reqeust-bill-id", notACommand + L"; did you mean request-bill-id?"},
        {L"255", L"Unknown command code"},
        {L"99999999999", notACommand},
        {L"254 1", L"254 (simple-poll) takes no argument"},
        {L"256", flags},
        {L"256 8", flags},
        {L"154 2", L"154 (route-bill) needs 1|0: 1 stack the bill held in escrow, 0 return it"},
        {L"153 4",
         L"153 (modify-bill-operating-mode) needs BITS (0..3): 1 use the stacker, 2 use "
         L"the escrow (add them)"},
        {L"157", billType},
        {L"157 x", billType},
        {L"157 0", billType},
        {L"157 17", billType},
        {L"157 3x", billType},
        {L"145 G", currency},
        {L"145 gb", currency},
        {L"145 G1", currency},
        {L"155 G", position},
        {L"155", position},
        {L"155 G1", position},
        {L"155 GBR", position},
        {L"137 12345", code},
        {L"137 1234567", code},
        {L"260 12a456",
         L"260 (enter-encryption-code) needs NNNNNN (six digits): the code the tool uses from "
         L"now on"},
        {L"251 256", L"251 (address-change) needs ADDRESS: the new address, 0 to 255"},
        {L"27 zz", L"27 (recycler-enable) needs KEY: the enable key, one hexadecimal number"},
        {L"261", freeText + L"nothing to send: give at least the header"},
        {L"261 256", freeText + L"\"256\" is more than 255"},
        {L"261 1 0300", freeText + L"\"0300\" has more than three digits"},
        {L"261 254 x1", freeText +
                            L"\"x1\" is not a decimal number (blanks, and only blanks, between "
                            L"them)"},
        {L"261 254\t1", freeText + L"\"254\t1\" is not a decimal number (blanks, and only blanks, "
                                   L"between them)"},
    };
    for (const auto& r : refused) EXPECT_EQ(Parse(r.line).refusal, r.refusal) << r.line;

    std::wstring tooMany = L"261";
    for (int i = 0; i < 254; ++i) tooMany += L" 1";
    EXPECT_EQ(Parse(tooMany).refusal,
              freeText + L"more than 253 numbers (the header and 252 data bytes at most)");
}

// "Did you mean": a typing slip (a letter missed, added, changed, two swapped, another case)
// finds the word; a word far from every candidate finds nothing.
TEST(DidYouMean, TheNearestWordWithinAFewSlips) {
    const std::vector<std::string> words = {
        "mask", "unit", "script", "simple-poll", "request-bill-id", "request-build-code"};
    const struct {
        const char* typed;
        const char* nearest;  // null: none
    } cases[] = {
        {"mak", "mask"},
        {"masks", "mask"},
        {"msak", "mask"},
        {"MASK", "mask"},
        {"scirpt", "script"},
        {"simple-pol", "simple-poll"},
        {"request-bil-id", "request-bill-id"},
        {"request-build-cod", "request-build-code"},
        {"x", nullptr},
        {"un", nullptr},
        {"abort", nullptr},
        {"", nullptr},
        {"reset-device", nullptr},
    };
    for (const auto& c : cases) {
        const auto nearest = NearestWord(c.typed, words);
        if (c.nearest == nullptr) {
            EXPECT_FALSE(nearest) << c.typed << " -> " << *nearest;
        } else {
            EXPECT_EQ(nearest.value_or("(none)"), c.nearest) << c.typed;
        }
    }
}

// The options that stand for page fields apply only to the commands that read them.
TEST(RequestParser, PageFieldOptionsGoWithTheCommandsThatReadThem) {
    const std::vector<std::string> options = PageFieldOptions();
    for (const char* option :
         {"--pump", "--random-pump", "--unit", "--key-enable", "--count", "--stop-mode", "--mask"})
        EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;
    EXPECT_EQ(options.size(), 7u);

    const struct {
        const char* option;
        std::vector<int> codes;
        bool script;
        std::string refusal;  // empty: it applies
    } cases[] = {
        {"--mask", {231}, false, ""},
        {"--mask",
         {254},
         false,
         "--mask does not apply to 254 (simple-poll); it goes with 231 (modify-inhibit-status)"},
        {"--stop-mode", {28, 30}, true, ""},
        {"--count", {28}, false, ""},
        {"--count",
         {29},
         false,
         "--count does not apply to 29 (recycler-request-status); it goes with 28 "
         "(recycler-dispense)"},
        {"--random-pump", {22}, false, ""},
        {"--key-enable",
         {254, 246},
         true,
         "--key-enable applies to no command of the script; it goes with 25 "
         "(recycler-modify-variable-set)"},
        {"--unit",
         {},
         true,
         "--unit applies to no command of the script; it goes with 24 "
         "(recycler-request-variable-set), 25 (recycler-modify-variable-set), 26 "
         "(recycler-request-total-count), 28 (recycler-dispense), 29 (recycler-request-status), "
         "31 (recycler-store)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionOutOfPlace(c.option, c.codes, c.script), c.refusal) << c.option;
}

TEST(RequestParser, ARefusedLineIsShownShortAndEscaped) {
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"254 5", "\"254 5\""},
        {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"a\tb\x1b[31m\x7f", "\"a\\x09b\\x1b[31m\\x7f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                  // UTF-8 stays
        {"\xc3(\xff\xc2\x85", "\"\\xc3(\\xff\\xc2\\x85\""},  // broken UTF-8 and a C1 control
        {std::string(41, '7'), "\"" + std::string(40, '7') + "\"..."},
        {std::string(40, '7'), "\"" + std::string(40, '7') + "\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteLine(c.raw), c.shown);
}

// Script lines are cut as the bytes come, in pieces of any size: a line over the limit is one
// TooLong entry (its number still counts), the lines around it are whole, and what is held
// never grows past the limit however long the line.
TEST(LineCutter, LinesOverTheLimitAreRefusedWholeAndNothingLongIsHeld) {
    using Got = CLineSource::Got;
    const std::string atLimit(kMaxScriptLine, 'a');
    const std::string overLimit(kMaxScriptLine + 1, 'b');
    const std::string huge(3 * 1024 * 1024, 'c');
    struct Entry {
        Got got;
        std::string line;
    };
    const struct {
        std::string input;
        std::vector<Entry> lines;
    } cases[] = {
        {"254\n246\n", {{Got::Line, "254"}, {Got::Line, "246"}}},
        {"254\n246", {{Got::Line, "254"}, {Got::Line, "246"}}},  // no last line end
        {atLimit + "\n254\n", {{Got::Line, atLimit}, {Got::Line, "254"}}},
        {overLimit + "\n254\n", {{Got::TooLong, ""}, {Got::Line, "254"}}},
        {"1\n" + huge + "\n\n254",
         {{Got::Line, "1"}, {Got::TooLong, ""}, {Got::Line, ""}, {Got::Line, "254"}}},
        {"1\n" + huge, {{Got::Line, "1"}, {Got::TooLong, ""}}},  // cut off by the end
    };
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        for (const auto& c : cases) {
            if (piece == 1 && c.input.size() > 100000) continue;  // enough with 7
            CLineCutter cutter;
            std::vector<Entry> got;
            std::size_t mostHeld = 0;
            auto takeAll = [&] {
                std::string line;
                for (Got g; (g = cutter.Take(line)) != Got::NotYet;) got.push_back({g, line});
            };
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                cutter.Feed(std::string_view(c.input).substr(at, piece));
                mostHeld = std::max(mostHeld, cutter.Held());
                takeAll();
            }
            cutter.End();
            takeAll();
            ASSERT_EQ(got.size(), c.lines.size()) << c.input.size() << " bytes by " << piece;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].got, c.lines[i].got) << i;
                EXPECT_EQ(got[i].line, c.lines[i].line) << i;
            }
            EXPECT_LE(mostHeld, kMaxScriptLine);
        }
    }
}

std::vector<SScriptFault> Check(const std::string& script, const CCliFront& front) {
    std::istringstream in(script);
    const auto lines = CLineSource::FromStream(in);
    return CheckScript(*lines, front);
}

// A whole script file is checked before it runs: every line that cannot go as written, by its
// number, and nothing for good lines, blank lines and comments.
TEST(ScriptCheck, EveryBadLineByItsNumber) {
    const CCliFront front{CCliSettings{}};
    const struct {
        std::string script;
        std::vector<std::pair<int, std::string>> faults;  // line, the start of why
    } cases[] = {
        {"254\n# a comment\n\n  \nwait 0\n246\n145\n155 GB\n", {}},
        {"254\nsimple-pol\n246\n", {{2, "Not a command code or name"}}},
        {"wait\nwait -1\n254 5\n155 G\n22\n",
         {{1, "wait needs milliseconds"},
          {2, "wait needs milliseconds"},
          {3, "254 (simple-poll) takes no argument"},
          {4, "155 (request-bill-position) needs CC (two letters)"},
          {5, "Invalid data (give --pump"}}},
        {"254\r\n157 x", {{2, "157 (request-bill-id) needs TYPE"}}},  // CR LF, no last line end
        {"254\n" + std::string(kMaxScriptLine + 1, '9') + "\n254\n", {{2, ""}}},
    };
    for (const auto& c : cases) {
        const std::vector<SScriptFault> faults = Check(c.script, front);
        ASSERT_EQ(faults.size(), c.faults.size()) << c.script;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            EXPECT_EQ(faults[i].line, c.faults[i].first) << c.script;
            EXPECT_EQ(faults[i].why.rfind(c.faults[i].second, 0), 0u) << faults[i].why;
        }
    }
    CCliSettings pumped;
    pumped.randomPump = true;
    EXPECT_TRUE(Check("22\n", CCliFront(pumped)).empty());
    // The codes of the lines that can go, for the options that apply to them.
    std::istringstream in("254\nsimple-pol\n# 231\nwait 5\nmodify-inhibit-status\n28\n");
    const auto lines = CLineSource::FromStream(in);
    std::vector<int> codes;
    EXPECT_EQ(CheckScript(*lines, front, &codes).size(), 1u);
    EXPECT_EQ(codes, (std::vector<int>{254, 231, 28}));
    EXPECT_EQ(ScriptFaultMessage({7, "157\tx", "why"}), "script line 7: \"157\\x09x\": why");
    EXPECT_EQ(ScriptFaultMessage({7, "", "", true}),
              "script line 7 is longer than " + std::to_string(kMaxScriptLine) + " bytes; refused");
}

TEST(CommandList, OneLineForEveryCommandWithItsNameAndArgument) {
    std::istringstream list(CommandListText());
    std::string line;
    std::size_t lines = 0;
    for (int code : KnownCommandCodes()) {
        ASSERT_TRUE(std::getline(list, line));
        ++lines;
        std::istringstream words(line);
        int listedCode = 0;
        std::string name;
        words >> listedCode >> name;
        EXPECT_EQ(listedCode, code) << line;
        EXPECT_EQ(name, CommandName(code)) << line;
    }
    EXPECT_FALSE(std::getline(list, line)) << "more lines than commands: " << line;
    // The arguments line up in one column.
    const std::string text = CommandListText();
    const auto at = text.find("\n137  switch-encryption-code ");
    ASSERT_NE(at, std::string::npos) << text;
    const auto column = text.find("NNNNNN  the device's new code, six digits\n", at) - at;
    const auto dispense = text.find("\n 28  recycler-dispense ");
    ASSERT_NE(dispense, std::string::npos) << text;
    EXPECT_EQ(text.find("options: --unit, --count\n", dispense) - dispense, column) << text;
}

// The by-id name of an adapter is listed with the port it points at, the adapter's maker and
// model, and whether this user may open it.
TEST(PortListing, ByIdNamesPointAtTheirPorts) {
    FakeMachine m;
    m.Adapter({"ttyUSB0", "1-2", true, "0403", "6001", "FTDI", "FT232R USB UART", "188:0"});
    m.ById("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "ttyUSB0");
    m.Node("pts/7");
    const std::string text = PortListText(ListSerialPorts({m.Dev("pts/7")}, m.roots));
    const std::string byId =
        m.roots.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    EXPECT_EQ(text, m.Dev("ttyUSB0") + "\t" + byId + "\tFTDI FT232R USB UART\taccess\n" +
                        m.Dev("pts/7") + "\t-\t-\taccess\n");
    EXPECT_EQ(PortListText({}), "");
    CPortInfo closed;
    closed.path = "/dev/ttyS0";
    EXPECT_EQ(PortListText({closed}), "/dev/ttyS0\t-\t-\tno access\n");
}

// Replies that keep coming after the time-out: more than one request unanswered in time and
// late bytes dropped; the network's round trip is named when there is one.
TEST(LinkHealth, HintForRepliesThatKeepComingLate) {
    const Bytes request = BuildMessage(40, 254);
    const Bytes ack = BuildMessage(1, 0);
    CLinkHealth late;
    late.Transaction(request, {});
    EXPECT_TRUE(late.LateHints(10, 200, std::nullopt).empty()) << "once is no pattern";
    late.Transaction(request, {});
    EXPECT_TRUE(late.LateHints(0, 200, std::nullopt).empty()) << "nothing came late";
    const auto hints = late.LateHints(10, 200, std::chrono::microseconds(41500));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0],
              "hint: replies kept arriving just after the reply time-out (10 late bytes "
              "dropped, 2 requests unanswered in time): a longer --timeout than 200 ms would "
              "have had them (network round trip 41.50 ms at connect).");
    CLinkHealth answered;
    answered.Transaction(request, ack);
    answered.Transaction(request, ack);
    EXPECT_TRUE(answered.LateHints(10, 200, std::nullopt).empty());
}

TEST(LinkHealth, HintsForNoEchoAndForAnotherCode) {
    const Bytes request = BuildMessage(40, 254);
    const Bytes ack = BuildMessage(1, 0);
    Bytes spoiled = ack;
    spoiled[2] ^= 0x5A;

    CLinkHealth silent;
    silent.Transaction({}, {});
    silent.Transaction({}, {});
    ASSERT_EQ(silent.Hints(true, "/dev/ttyUSB0").size(), 1u);
    EXPECT_NE(silent.Hints(true, "/dev/ttyUSB0")[0].find("nothing came back from /dev/ttyUSB0"),
              std::string::npos);

    CLinkHealth otherCode;
    otherCode.Transaction(request, spoiled);
    otherCode.Transaction(request, spoiled);
    ASSERT_EQ(otherCode.Hints(true, "p").size(), 1u);
    EXPECT_NE(otherCode.Hints(true, "p")[0].find("--code"), std::string::npos);
    // In clear a code cannot be the cause: the device enciphers (link_hints_test.cpp).
    EXPECT_EQ(otherCode.Hints(false, "p").at(0).find("--code NNNNNN (a command"),
              std::string::npos);

    CLinkHealth mixed;  // one good reply: the code is right, the line is noisy
    mixed.Transaction(request, spoiled);
    mixed.Transaction(request, ack);
    mixed.Transaction(request, {});
    EXPECT_TRUE(mixed.Hints(true, "p").empty());

    CPortError permission;
    permission.fault = EPortFault::PermissionDenied;
    permission.group = "dialout";
    permission.joinHelps = true;
    EXPECT_NE(PortOpenHints(permission, "/dev/ttyUSB0")[0].find("id -nG"), std::string::npos);
    CPortError busy;
    busy.fault = EPortFault::Busy;
    EXPECT_NE(PortOpenHints(busy, "/dev/ttyUSB0")[0].find("fuser -v /dev/ttyUSB0"),
              std::string::npos);
    CPortError lost;
    lost.fault = EPortFault::Lost;
    EXPECT_TRUE(PortOpenHints(lost, "/dev/ttyUSB0").empty());
}

}  // namespace
}  // namespace quorlin::test
