// Control lines and the command line of quorlin-sim.
#include "control.h"

#include <gtest/gtest.h>

#include <chrono>

#include "options.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

const SimTime kNow = SimTime{} + 1h;

// What a control line may change, to show that a refused line changes nothing.
struct SSnapshot {
    int counter;
    std::size_t events;
    bool escrow;
    EReplyMode mode;
    std::size_t devices;
    SLineFaults faults;
    bool operator==(const SSnapshot&) const = default;
};

SSnapshot Snapshot(CSimLine& line) {
    const CSimBus& bus = line.Bus();
    const CSimDevice& d = bus.Device(0);
    return {d.EventCounter(), d.Events().size(), d.Escrow().has_value(),
            bus.ReplyMode(),  bus.DeviceCount(), line.Faults()};
}

TEST(ControlLines, AcceptedLinesAreAcknowledgedAndAct) {
    CSimLine line(SSimConfig{});
    CSimBus& bus = line.Bus();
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
        {"jump 3", "ok jump 3 (counter 9)"},
        {"jump 250", "ok jump 250 (counter 4)"},  // 9 + 250 runs past 255 to 1, then 4
        {"reply corrupt", "ok reply corrupt"},
        {"late 250", "ok late 250"},
        {"lose", "ok lose"},
        {"damage", "ok damage"},
        {"ignore 60000", "ok ignore 60000"},
        {"add 41", "ok add 41 (2 devices)"},
    };
    for (const SCase& c : cases) {
        const SControlResult r = ApplyControlLine(line, c.line, kNow);
        EXPECT_EQ(r.status, EControlStatus::Accepted) << c.line;
        EXPECT_EQ(r.message, c.ack);
    }
    EXPECT_EQ(bus.Device(0).Escrow(), 3);
    EXPECT_EQ(bus.Device(0).BillsStacked(), 1u) << "refused and escrowed bills are not stacked";
    EXPECT_NE(ApplyControlLine(line, "status", kNow).message.find("; 1 bills stacked; escrow 3)"),
              std::string::npos);
    EXPECT_EQ(bus.Device(0).Events().size(), 5u) << "a jump adds no events";
    EXPECT_EQ(bus.ReplyMode(), EReplyMode::Corrupt);
    EXPECT_EQ(bus.Device(1).Address(), 41u);
    EXPECT_EQ(line.Faults(), (SLineFaults{250ms, true, true, kNow + 60s}));

    // "reply normal" ends every fault, those still waiting included; "reset" empties the device.
    EXPECT_EQ(ApplyControlLine(line, "reply normal", kNow).message, "ok reply normal");
    EXPECT_EQ(line.Faults(), SLineFaults{});
    EXPECT_EQ(ApplyControlLine(line, "reset", kNow).message, "ok reset (counter 0)");
    EXPECT_TRUE(bus.Device(0).Events().empty());
    EXPECT_FALSE(bus.Device(0).Escrow());

    EXPECT_EQ(ApplyControlLine(line, "quit", kNow).status, EControlStatus::Quit);
    EXPECT_EQ(ApplyControlLine(line, "", kNow).status, EControlStatus::Ignored);
    EXPECT_EQ(ApplyControlLine(line, "   # a note", kNow).status, EControlStatus::Ignored);
}

TEST(ControlLines, BadLinesAreRefusedAndChangeNothing) {
    CSimLine line(SSimConfig{});
    ASSERT_EQ(ApplyControlLine(line, "escrow 2", kNow).status, EControlStatus::Accepted);
    const SSnapshot before = Snapshot(line);
    const char* refused[] = {
        "credit",      "credit 0", "credit 17",  "credit x",     "credit 1 2", "credit -1",
        "escrow 5",  // the escrow is taken
        "event 21",    "event",    "barcode",    "barcode \x01", "reply loud", "reply",
        "late",        "late 0",   "late 60001", "late 1.5",     "late -5",    "lose 1",
        "damage echo", "ignore",   "ignore 0",   "ignore 99999", "reset now",  "jump",
        "jump 0",      "jump 256", "add 1",      "add 0",        "add 256",    "add 4000",
        "quit now",    "dance",    "Credit 1",
        "add 40",  // a device is there already: the second could never be reached
    };
    for (const char* text : refused) {
        const SControlResult r = ApplyControlLine(line, text, kNow);
        EXPECT_EQ(r.status, EControlStatus::Refused) << text;
        EXPECT_EQ(r.message.rfind("error: ", 0), 0u) << r.message;
        EXPECT_GT(r.message.size(), 12u) << "says why";
        EXPECT_EQ(Snapshot(line), before) << text;
    }
}

TEST(SimOptions, ParsesAndRefuses) {
    struct SCase {
        std::vector<std::string> args;
        bool ok;
        std::vector<unsigned> addresses;
        bool encrypt;
        int code;
        bool fast = false;
        unsigned baud = 0;
        int turnaroundMs = kSimDefaultTurnaroundMs;
        bool echo = true;
    };
    const SCase cases[] = {
        {{}, true, {40}, true, 581736},
        {{"--address", "3", "--address=41"}, true, {3, 41}, true, 581736},
        {{"--encrypt", "0", "--code", "012345"}, true, {40}, false, 12345},
        {{"--encrypt=1", "--code=999999"}, true, {40}, true, 999999},
        {{"--fast"}, true, {40}, true, 581736, true},
        {{"--baud", "19200", "--turnaround=0"}, true, {40}, true, 581736, false, 19200, 0},
        {{"--baud=300", "--turnaround", "2000"}, true, {40}, true, 581736, false, 300, 2000},
        {{"--address"}, false, {}, true, 0},
        {{"--address", "1"}, false, {}, true, 0},
        {{"--address", "256"}, false, {}, true, 0},
        {{"--encrypt", "2"}, false, {}, true, 0},
        {{"--code", "12345"}, false, {}, true, 0},
        {{"--code", "12345x"}, false, {}, true, 0},
        {{"--speed", "9600"}, false, {}, true, 0},
        {{"--baud", "299"}, false, {}, true, 0},
        {{"--baud", "230401"}, false, {}, true, 0},
        {{"--baud"}, false, {}, true, 0},
        {{"--turnaround", "2001"}, false, {}, true, 0},
        {{"--turnaround", "-1"}, false, {}, true, 0},
        {{"--fast=1"}, false, {}, true, 0},
        {{"--fast", "--baud", "9600"}, false, {}, true, 0},
        {{"--turnaround", "5", "--fast"}, false, {}, true, 0},
        {{"--no-echo", "--fast"}, true, {40}, true, 581736, true, 0, 5, false},
        {{"--no-echo=1"}, false, {}, true, 0},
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
        EXPECT_EQ(options.config.fast, c.fast);
        EXPECT_EQ(options.config.baud, c.baud);
        EXPECT_EQ(options.config.turnaroundMs, c.turnaroundMs);
        EXPECT_EQ(options.config.echo, c.echo);
    }
    SSimOptions options;
    std::string error;
    const std::vector<std::string> help{"--help"};
    EXPECT_TRUE(ParseSimOptions(help, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_FALSE(options.tap);
    const std::vector<std::string> tap{"--code", "123456", "--tap"};
    EXPECT_TRUE(ParseSimOptions(tap, options, error));
    EXPECT_TRUE(options.tap);
    EXPECT_EQ(options.config.code, 123456);
}

// Device files add devices after those of --address (and take the default's place), the checksum
// is chosen by name, and the refusals read as getopt's own.
TEST(SimOptions, DevicesChecksumVersionAndGetoptMessages) {
    const std::string device = QUORLIN_EXAMPLES_DIR "/validator-41.txt";
    {
        SSimOptions options;
        std::string error;
        const std::vector<std::string> args{"--device=" + device, "--checksum", "sum8",
                                            "--version"};
        ASSERT_TRUE(ParseSimOptions(args, options, error)) << error;
        EXPECT_TRUE(options.config.addresses.empty());
        ASSERT_EQ(options.config.profiles.size(), 1u);
        EXPECT_EQ(options.config.profiles[0].address, 41u);
        EXPECT_EQ(options.config.checksum, EChecksum::Sum8);
        EXPECT_TRUE(options.version);
    }
    {
        SSimOptions options;
        std::string error;
        const std::vector<std::string> args{"--dev", device, "--addr=40"};
        ASSERT_TRUE(ParseSimOptions(args, options, error)) << error;
        EXPECT_EQ(options.config.addresses, std::vector<unsigned>{40});
        EXPECT_EQ(options.config.profiles.size(), 1u);
        EXPECT_EQ(options.config.checksum, EChecksum::Crc16);
    }
    // Two devices at one address: the second could never be reached.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dev", device, "--addr=40", "--device", device},
          std::vector<std::string>{"--address", "41", "--device", device},
          std::vector<std::string>{"--address", "40", "--address", "40"}}) {
        SSimOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimOptions(args, options, error));
        EXPECT_NE(error.find("two devices at address 4"), std::string::npos) << error;
    }
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--speed", "9600"}, "unrecognized option '--speed'"},
        {{"--address"}, "option '--address' requires an argument"},
        {{"--fast=1"}, "option '--fast' doesn't allow an argument"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--c", "1"}, "option '--c' is ambiguous"},
        {{"--", "40"}, "unexpected argument '40'"},
        {{"--checksum", "crc8"}, "--checksum: expected crc16 or sum8, got 'crc8'"},
        {{"--device", "/nonexistent/device.txt"}, "--device: /nonexistent/device.txt: "},
    };
    for (const auto& r : refused) {
        SSimOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimOptions(r.args, options, error)) << r.error;
        EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace quorlin::test
