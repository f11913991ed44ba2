// Control lines and the command line of quorlin-sim.
#include "control.h"

#include <gtest/gtest.h>

#include "options.h"

namespace quorlin::test {
namespace {

// What a control line may change, to show that a refused line changes nothing.
struct SSnapshot {
    int counter;
    std::size_t events;
    bool escrow;
    EReplyMode mode;
    std::size_t devices;
    bool operator==(const SSnapshot&) const = default;
};

SSnapshot Snapshot(CSimBus& bus) {
    const CSimDevice& d = bus.Device(0);
    return {d.EventCounter(), d.Events().size(), d.Escrow().has_value(), bus.ReplyMode(),
            bus.DeviceCount()};
}

TEST(ControlLines, AcceptedLinesAreAcknowledgedAndAct) {
    CSimBus bus(SSimConfig{});
    struct SCase {
        const char* line;
        const char* ack;
    };
    const SCase cases[] = {
        {"credit 1", "ok credit 1 (event 1,0; counter 1)"},
        {"  credit 16\r",
         "ok credit 16 (bill refused: bill type not in use; event 0,2; counter 2)"},
        {"escrow 3", "ok escrow 3 (event 3,1; counter 3)"},
        {"event 0", "ok event 0 (event 0,0; counter 4)"},
        {"event 20", "ok event 20 (event 0,20; counter 5)"},
        {"barcode ABC 123", "ok barcode ABC 123 (event 0,20; counter 6)"},
        {"reply corrupt", "ok reply corrupt"},
        {"add 41", "ok add 41 (2 devices)"},
    };
    for (const SCase& c : cases) {
        const SControlResult r = ApplyControlLine(bus, c.line);
        EXPECT_EQ(r.status, EControlStatus::Accepted) << c.line;
        EXPECT_EQ(r.message, c.ack);
    }
    EXPECT_EQ(bus.Device(0).Escrow(), 3);
    EXPECT_EQ(bus.ReplyMode(), EReplyMode::Corrupt);
    EXPECT_EQ(bus.Device(1).Address(), 41u);

    EXPECT_EQ(ApplyControlLine(bus, "quit").status, EControlStatus::Quit);
    EXPECT_EQ(ApplyControlLine(bus, "").status, EControlStatus::Ignored);
    EXPECT_EQ(ApplyControlLine(bus, "   # a note").status, EControlStatus::Ignored);
}

TEST(ControlLines, BadLinesAreRefusedAndChangeNothing) {
    CSimBus bus(SSimConfig{});
    ASSERT_EQ(ApplyControlLine(bus, "escrow 2").status, EControlStatus::Accepted);
    const SSnapshot before = Snapshot(bus);
    const char* refused[] = {
        "credit",   "credit 0", "credit 17", "credit x",     "credit 1 2", "credit -1",
        "escrow 5",  // the escrow is taken
        "event 21", "event",    "barcode",   "barcode \x01", "reply loud", "reply",     "add 1",
        "add 0",    "add 256",  "add 4000",  "quit now",     "dance",      "Credit 1",
    };
    for (const char* line : refused) {
        const SControlResult r = ApplyControlLine(bus, line);
        EXPECT_EQ(r.status, EControlStatus::Refused) << line;
        EXPECT_EQ(r.message.rfind("error: ", 0), 0u) << r.message;
        EXPECT_GT(r.message.size(), 12u) << "says why";
        EXPECT_EQ(Snapshot(bus), before) << line;
    }
}

TEST(SimOptions, ParsesAndRefuses) {
    struct SCase {
        std::vector<std::string> args;
        bool ok;
        std::vector<unsigned> addresses;
        bool encrypt;
        int code;
    };
    const SCase cases[] = {
        {{}, true, {40}, true, 581736},
        {{"--address", "3", "--address=41"}, true, {3, 41}, true, 581736},
        {{"--encrypt", "0", "--code", "012345"}, true, {40}, false, 12345},
        {{"--encrypt=1", "--code=999999"}, true, {40}, true, 999999},
        {{"--address"}, false, {}, true, 0},
        {{"--address", "1"}, false, {}, true, 0},
        {{"--address", "256"}, false, {}, true, 0},
        {{"--encrypt", "2"}, false, {}, true, 0},
        {{"--code", "12345"}, false, {}, true, 0},
        {{"--code", "12345x"}, false, {}, true, 0},
        {{"--speed", "9600"}, false, {}, true, 0},
        {{"40"}, false, {}, true, 0},
    };
    for (const SCase& c : cases) {
        SSimOptions options;
        std::string error;
        const bool ok = ParseSimOptions(c.args, options, error);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.args);
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.config.addresses, c.addresses);
        EXPECT_EQ(options.config.encrypt, c.encrypt);
        EXPECT_EQ(options.config.code, c.code);
    }
    SSimOptions options;
    std::string error;
    const std::vector<std::string> help{"--help"};
    EXPECT_TRUE(ParseSimOptions(help, options, error));
    EXPECT_TRUE(options.help);
}

}  // namespace
}  // namespace quorlin::test
