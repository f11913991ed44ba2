// The device finder against simulated buses on a made-up clock: what it lists and what it
// advises for each usual cause of silence, what it sends, and how it ends.
#include "finder/finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "finder/find_report.h"
#include "line.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// One bench: ports, each with a simulated bus behind it (or none: a port that cannot be opened),
// timed at the speed the finder opens it with. A bus fixed to a speed (`baud`) garbles what a
// host at another speed says and reads; the interface still returns the host's bytes. A noisy
// port adds random bytes at random moments to whatever comes back.
class CBench : public CFinderLink, public CFinderFront {
  public:
    struct SPort {
        SSimConfig config;
        std::unique_ptr<CSimLine> line;
        std::chrono::microseconds noise{0};  // the longest gap between two bytes of noise
        std::chrono::milliseconds lag{0};    // bytes read reach the finder this much later
    };

    CSimLine& AddPort(const std::string& name, SSimConfig config, unsigned baud = 0,
                      std::chrono::microseconds noise = {},
                      std::chrono::milliseconds lag = {}) {
        config.fast = false;
        config.baud = baud;
        SPort& port = ports_[name];
        port.config = config;
        port.line = std::make_unique<CSimLine>(config);
        port.noise = noise;
        port.lag = lag;
        return *port.line;
    }

    // CFinderLink
    bool OpenLine(const SFindLine& line, std::string& reason) override {
        EXPECT_EQ(open_, nullptr) << "opened twice";
        const auto found = ports_.find(line.port);
        if (found == ports_.end()) {
            reason = "no such port";
            return false;
        }
        open_ = &found->second;
        open_->line->SetSpeed({line.baud, 10});
        opened.push_back(line);
        if (open_->noise.count() > 0) nextNoise_ = now + NoiseGap();
        return true;
    }
    void CloseLine() override {
        open_ = nullptr;
        nextNoise_.reset();
        ++closes;
    }
    bool WriteLine(const Bytes& bytes, std::string&) override {
        EXPECT_NE(open_, nullptr) << "a write with no port open";
        if (open_ == nullptr) return false;
        written.push_back(bytes);
        open_->line->HostWrote(bytes, now);
        return true;
    }
    void StartTimer(std::chrono::milliseconds span) override { timer_ = now + span; }
    void StopTimer() override { timer_.reset(); }
    FindTime Now() const override { return now; }

    // CFinderFront
    void FindProgress(const std::string& text, int step, int steps) override {
        progress.push_back(text);
        EXPECT_LE(step, steps);
        if (cancelAt && step == *cancelAt) finder.Cancel();
    }
    void FindFinished() override { ++finished; }

    // Runs the finder from `plan` until it has finished, in made-up time.
    void Run(const SFindPlan& plan) {
        started = now;
        finder.Start(plan);
        while (finished == 0) {
            std::optional<SimTime> next = timer_;
            auto consider = [&next](std::optional<SimTime> t) {
                if (t && (!next || *t < *next)) next = t;
            };
            if (open_ != nullptr) consider(open_->line->NextDue());
            consider(nextNoise_);
            if (!lagging_.empty()) consider(lagging_.front().first);
            ASSERT_TRUE(next) << "the finder waits for nothing";
            now = std::max(now, *next);
            Bytes bytes;
            if (!lagging_.empty() && lagging_.front().first <= now) {
                bytes = lagging_.front().second;
                lagging_.pop_front();
            } else if (nextNoise_ && *nextNoise_ <= now) {
                bytes.push_back(static_cast<std::uint8_t>(random_() & 0xFF));
                nextNoise_ = now + NoiseGap();
            } else if (open_ != nullptr) {
                bytes = open_->line->TakeDue(now);
                if (!bytes.empty() && open_->lag.count() > 0) {
                    lagging_.emplace_back(now + open_->lag, std::move(bytes));
                    continue;
                }
            }
            if (!bytes.empty()) {
                finder.BytesReceived(bytes, now);
            } else if (timer_ && *timer_ <= now) {
                timer_.reset();
                finder.TimerExpired();
            }
        }
    }

    std::chrono::milliseconds Took() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    }

    CDeviceFinder finder{*this, *this};
    SimTime now = SimTime{} + 1h;
    SimTime started = now;
    std::vector<SFindLine> opened;
    std::vector<Bytes> written;
    std::vector<std::string> progress;
    std::optional<int> cancelAt;
    int closes = 0;
    int finished = 0;

  private:
    // A byte of noise at a random moment, up to the port's longest gap after the one before.
    std::chrono::microseconds NoiseGap() {
        return std::chrono::microseconds(1 + random_() % static_cast<unsigned>(open_->noise.count()));
    }

    std::map<std::string, SPort> ports_;
    SPort* open_ = nullptr;
    std::optional<SimTime> timer_;
    std::optional<SimTime> nextNoise_;
    std::deque<std::pair<SimTime, Bytes>> lagging_;
    std::minstd_rand random_{2026};
};

SSimConfig Bus(std::vector<unsigned> addresses = {40}, bool encrypt = true, int code = kStartCode,
               bool echo = true, EChecksum checksum = EChecksum::Crc16) {
    SSimConfig config{std::move(addresses), encrypt, code};
    config.echo = echo;
    config.checksum = checksum;
    return config;
}

SFindSettings Settings(const std::string& port = "bench") {
    SFindSettings settings;
    settings.port = port;
    return settings;  // 9600 baud, address 40, encryption on, echo on, the start code
}

SFindSettings Settings(bool encrypt, bool echo) {
    SFindSettings settings = Settings();
    settings.encrypt = encrypt;
    settings.echo = echo;
    return settings;
}

struct SRow {
    unsigned address;
    bool echo;
    EChecksum checksum;
    bool encrypt;
    EReplyKind reply;
    bool identified;
};

void ExpectRows(const SFindReport& report, const std::vector<SRow>& rows) {
    ASSERT_EQ(report.devices.size(), rows.size()) << FormatFindTable(report);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SFoundDevice& d = report.devices[i];
        const SRow& r = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + "\n" + FormatFindTable(report));
        EXPECT_EQ(d.address, r.address);
        EXPECT_EQ(d.echo, r.echo);
        EXPECT_EQ(d.checksum, r.checksum);
        EXPECT_EQ(d.encrypt, r.encrypt);
        EXPECT_EQ(d.reply, r.reply);
        if (r.identified) {
            EXPECT_EQ(d.manufacturer, "ITL");
            EXPECT_EQ(d.category, "Bill Validator");
            EXPECT_EQ(d.productCode, "QV-16R");
        } else {
            EXPECT_TRUE(d.manufacturer.empty());
        }
    }
}

// The usual causes of silence, one bench each, and the one thing the finder says to change.
TEST(Finder, NamesTheFixForEachCause) {
    using E = EChecksum;
    using R = EReplyKind;
    const struct {
        const char* cause;
        SSimConfig bus;
        std::vector<SRow> rows;
        std::string advice;
        SFindSettings settings = Settings();
    } cases[] = {
        {"as configured",
         Bus(),
         {{40, true, E::Crc16, true, R::Ack, true}},
         "nothing to change: the device at address 40 answers with the current settings"},
        {"another address",
         Bus({2}),
         {{2, true, E::Crc16, true, R::Ack, true}},
         "set Destination to 2"},
        {"one of the usual addresses",
         Bus({43}),
         {{43, true, E::Crc16, true, R::Ack, true}},
         "set Destination to 43"},
        {"no echo",
         Bus({40}, true, kStartCode, false),
         {{40, false, E::Crc16, true, R::Ack, true}},
         "turn Echo off"},
        {"no echo, another address",
         Bus({7}, true, kStartCode, false),
         {{7, false, E::Crc16, true, R::Ack, true}},
         "set Destination to 7 and turn Echo off"},
        {"no encryption",
         Bus({40}, false),
         {{40, true, E::Crc16, false, R::Ack, true}},
         "turn Encryption off"},
        {"another code",
         Bus({40}, true, 123456),
         {{40, true, E::Crc16, true, R::Unreadable, false}},
         "the device did not answer under the current code: try Enter encryption code"},
        {"8-bit checksum",
         Bus({40}, false, kStartCode, true, E::Sum8),
         {{40, true, E::Sum8, false, R::Ack, true}},
         "the device at address 40 (bench at 9600 baud, encryption off) uses the 8-bit "
         "checksum, which this tool does not speak"},
        // The lower address answers as configured but for the address: nothing the other one
        // could say would be better advice, so it is not asked.
        {"two devices",
         Bus({3, 41}),
         {{3, true, E::Crc16, true, R::Ack, true}},
         "set Destination to 3"},
        {"two devices, the lower one plain",
         [] {
             SSimConfig bus = Bus({41});
             SSimDeviceProfile plain;
             plain.address = 3;
             plain.encrypt = false;
             bus.profiles.push_back(plain);
             return bus;
         }(),
         {{41, true, E::Crc16, true, R::Ack, true}},
         "set Destination to 41"},
        {"encryption off in the settings",
         Bus(),
         {{40, true, E::Crc16, true, R::Ack, true}},
         "turn Encryption on",
         Settings(false, true)},
        {"echo off in the settings",
         Bus(),
         {{40, true, E::Crc16, true, R::Ack, true}},
         "turn Echo on",
         Settings(true, false)},
        {"another code, encryption off in the settings",
         Bus({40}, true, 123456),
         {{40, true, E::Crc16, false, R::Unreadable, false}},
         "the device did not answer under the current code: try Enter encryption code; also "
         "turn Encryption on",
         Settings(false, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        CBench bench;
        bench.AddPort("bench", c.bus);
        const SFindPlan plan = MakeFindPlan(c.settings);
        bench.Run(plan);
        EXPECT_EQ(bench.finished, 1);
        ExpectRows(bench.finder.Report(), c.rows);
        EXPECT_EQ(FindAdvice(bench.finder.Report(), plan.settings), c.advice);
        // A device that cannot read the current code is listed, but is no device to talk to.
        EXPECT_EQ(FindAnswered(bench.finder.Report()), InGoodOrder(c.rows.front().reply));
    }
}

// A device at the lowest, the usual, a middling and the highest address, in either checksum,
// behind an interface with or without echo, with or without encryption, on the timed line: each
// is found as it is, with the advice it gets, and the search of the one port at the one speed
// is over within 3 s of the line's time (the made-up clock's, so the same on any machine).
TEST(FinderCases, EveryDeviceIsFoundWhereverItIs) {
    using E = EChecksum;
    const struct {
        unsigned address;
        EChecksum checksum;
        bool echo;
        bool encrypt;
        std::string advice;
    } cases[] = {
        {1, E::Crc16, true, true,
         "set Destination to 1"},
        {1, E::Crc16, true, false,
         "set Destination to 1 and turn Encryption off"},
        {1, E::Crc16, false, true,
         "set Destination to 1 and turn Echo off"},
        {1, E::Crc16, false, false,
         "set Destination to 1, turn Encryption off and turn Echo off"},
        {1, E::Sum8, true, true,
         "the device at address 1 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {1, E::Sum8, true, false,
         "the device at address 1 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {1, E::Sum8, false, true,
         "the device at address 1 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {1, E::Sum8, false, false,
         "the device at address 1 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {40, E::Crc16, true, true,
         "nothing to change: the device at address 40 answers with the current settings"},
        {40, E::Crc16, true, false,
         "turn Encryption off"},
        {40, E::Crc16, false, true,
         "turn Echo off"},
        {40, E::Crc16, false, false,
         "turn Encryption off and turn Echo off"},
        {40, E::Sum8, true, true,
         "the device at address 40 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {40, E::Sum8, true, false,
         "the device at address 40 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {40, E::Sum8, false, true,
         "the device at address 40 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {40, E::Sum8, false, false,
         "the device at address 40 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {100, E::Crc16, true, true,
         "set Destination to 100"},
        {100, E::Crc16, true, false,
         "set Destination to 100 and turn Encryption off"},
        {100, E::Crc16, false, true,
         "set Destination to 100 and turn Echo off"},
        {100, E::Crc16, false, false,
         "set Destination to 100, turn Encryption off and turn Echo off"},
        {100, E::Sum8, true, true,
         "the device at address 100 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {100, E::Sum8, true, false,
         "the device at address 100 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {100, E::Sum8, false, true,
         "the device at address 100 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {100, E::Sum8, false, false,
         "the device at address 100 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {255, E::Crc16, true, true,
         "set Destination to 255"},
        {255, E::Crc16, true, false,
         "set Destination to 255 and turn Encryption off"},
        {255, E::Crc16, false, true,
         "set Destination to 255 and turn Echo off"},
        {255, E::Crc16, false, false,
         "set Destination to 255, turn Encryption off and turn Echo off"},
        {255, E::Sum8, true, true,
         "the device at address 255 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {255, E::Sum8, true, false,
         "the device at address 255 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {255, E::Sum8, false, true,
         "the device at address 255 (bench at 9600 baud, encryption on)"
         " uses the 8-bit checksum, which this tool does not speak"},
        {255, E::Sum8, false, false,
         "the device at address 255 (bench at 9600 baud, encryption off)"
         " uses the 8-bit checksum, which this tool does not speak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("address " + std::to_string(c.address) +
                     (c.checksum == E::Sum8 ? ", 8-bit" : ", CRC-16") + ", echo " +
                     (c.echo ? "on" : "off") + ", encryption " + (c.encrypt ? "on" : "off"));
        CBench bench;
        bench.AddPort("bench", Bus({c.address}, c.encrypt, kStartCode, c.echo, c.checksum));
        const SFindPlan plan = MakeFindPlan(Settings());
        bench.Run(plan);
        ExpectRows(bench.finder.Report(),
                   {{c.address, c.echo, c.checksum, c.encrypt, EReplyKind::Ack, true}});
        EXPECT_EQ(FindAdvice(bench.finder.Report(), plan.settings), c.advice);
        EXPECT_TRUE(FindAnswered(bench.finder.Report()));
        EXPECT_LE(bench.Took(), std::chrono::seconds(3));
        if (c.address == 40 && c.checksum == E::Crc16 && c.encrypt) {
            // The configured settings answer: the poll and the three identification requests.
            EXPECT_EQ(bench.written.size(), 4u);
            EXPECT_LE(bench.Took(), std::chrono::milliseconds(300));
        }
    }
}

// What the line itself does wrong: the device at another speed (found when the speeds are
// searched, at the first one that answers), nothing attached, a line full of noise (never a
// device, whatever bytes it makes up), a device that cannot read the current code.
TEST(FinderCases, TheLineItselfIsNamed) {
    const struct {
        const char* cause;
        SSimConfig bus;
        unsigned baud = 0;  // the devices' own speed
        std::chrono::microseconds noise{};  // random bytes at random moments come back besides
        std::chrono::milliseconds lag{};    // a remote port, or a busy machine
        std::vector<unsigned> bauds{};
        std::size_t rows = 0;
        std::string advice;
    } cases[] = {
        {"wrong speed", Bus(), 19200, {}, {}, {}, 0,
         "nothing answered, though the interface returns the host's bytes: check the device's "
         "power and its connection to the bus, and search the other line speeds"},
        {"wrong speed, every speed searched", Bus(), 19200, {}, {}, FindLineSpeeds(), 1,
         "set Baudrate to 19200"},
        {"nothing attached", [] {
             SSimConfig dead = Bus();
             dead.addresses.clear();
             dead.echo = false;
             return dead;
         }(),
         0, {}, {}, {}, 0,
         "nothing answered, not even an echo: check the port, the interface and the device's "
         "power, and search the other line speeds"},
        {"noisy line", [] {
             SSimConfig empty = Bus();
             empty.addresses.clear();
             return empty;
         }(),
         0, std::chrono::milliseconds(4), {}, {}, 0,
         "only bytes that make no message came back: try another Baudrate, and check the "
         "wiring"},
        {"a byte of noise now and then, and a device", Bus(), 0, std::chrono::milliseconds(300),
         {}, {}, 1,
         "nothing to change: the device at address 40 answers with the current settings"},
        // The first probe's window closes before its echo is back: the late bytes are told
        // from the next probe's, and the windows grow by the round trip the echo took.
        {"every byte 150 ms late", Bus({40}, false), 0, {}, std::chrono::milliseconds(150), {}, 1,
         "turn Encryption off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        CBench bench;
        bench.AddPort("bench", c.bus, c.baud, c.noise, c.lag);
        const SFindPlan plan = MakeFindPlan(Settings(), {}, c.bauds);
        bench.Run(plan);
        const SFindReport& report = bench.finder.Report();
        EXPECT_EQ(report.devices.size(), c.rows) << FormatFindTable(report);
        EXPECT_EQ(FindAdvice(report, plan.settings), c.advice);
        EXPECT_EQ(FindAnswered(report), c.rows != 0);
        if (!c.bauds.empty()) {
            // The configured speed, then 4800, then 19200 where the device answers.
            EXPECT_EQ(report.lines.size(), 3u);
            ASSERT_EQ(report.devices.size(), 1u);
            EXPECT_EQ(report.devices[0].line.baud, 19200u);
        }
    }
}

// With nothing behind the port, or only an interface that echoes, the advice says what the
// silence means.
TEST(Finder, SilenceIsExplained) {
    const struct {
        const char* cause;
        bool echo;
        std::string advice;
    } cases[] = {
        {"dead port", false,
         "nothing answered, not even an echo: check the port, the interface and the device's "
         "power, and search the other line speeds"},
        {"interface without device", true,
         "nothing answered, though the interface returns the host's bytes: check the device's "
         "power and its connection to the bus, and search the other line speeds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        CBench bench;
        CSimLine& line = bench.AddPort("bench", Bus({40}, true, kStartCode, c.echo));
        line.Bus().SetReplyMode(EReplyMode::Silent);
        const SFindPlan plan = MakeFindPlan(Settings());
        bench.Run(plan);
        EXPECT_TRUE(bench.finder.Report().devices.empty());
        EXPECT_FALSE(FindAnswered(bench.finder.Report()));
        EXPECT_EQ(FindAdvice(bench.finder.Report(), plan.settings), c.advice);
        EXPECT_EQ(FormatFindTable(bench.finder.Report()), "Nothing answered.\n");
        // The configured address in CRC-16 both ways, the address poll, then every usual address
        // in CRC-16 both ways, each once; with no echo to show that the first two went out,
        // they go again.
        EXPECT_EQ(bench.written.size(), 2 + 1 + 2 * plan.addresses.size() - (c.echo ? 2 : 0));
    }
}

// Over ports and speeds: a port that cannot be opened is listed with its reason, the device is
// found where it is, and the advice names the port and the speed.
// The same findings in the words of each front: the window names its controls, the command
// line its options, each with the value to give.
TEST(Finder, AdviceInTheWordsOfEachFront) {
    SFindSettings settings;
    settings.port = "/dev/ttyUSB0";
    SFoundDevice elsewhere;
    elsewhere.line = {"/dev/ttyUSB1", 19200};
    elsewhere.address = 41;
    elsewhere.encrypt = false;
    elsewhere.echo = false;
    SFoundDevice unreadable;
    unreadable.line = {"/dev/ttyUSB0", 9600};
    unreadable.address = 40;
    unreadable.echo = true;
    unreadable.reply = EReplyKind::Unreadable;
    SLineOutcome closed;
    closed.line = {"/dev/ttyUSB0", 9600};
    closed.error = "no such port";
    SLineOutcome noisy;
    noisy.line = {"/dev/ttyUSB0", 9600};
    noisy.opened = true;
    noisy.noise = true;
    const struct {
        const char* findings;
        SFindReport report;
        bool encrypt;
        const char* window;
        const char* commandLine;
    } cases[] = {
        {"every setting differs", {{elsewhere}, {}, false}, true,
         "set Communication Port to /dev/ttyUSB1, set Baudrate to 19200, set Destination to 41, "
         "turn Encryption off and turn Echo off",
         "--port /dev/ttyUSB1, --baud 19200, --destination 41, --encrypt 0 and --echo off"},
        {"another code, encryption off", {{unreadable}, {}, false}, false,
         "the device did not answer under the current code: try Enter encryption code; also "
         "turn Encryption on",
         "the device did not answer under the current code: give its code with --code NNNNNN; "
         "also --encrypt 1"},
        {"a port that cannot be opened", {{}, {closed}, false}, true,
         "the port /dev/ttyUSB0 cannot be opened (no such port): set Communication Port to the "
         "one the interface is on",
         "the port /dev/ttyUSB0 cannot be opened (no such port): give --port the port the "
         "interface is on"},
        {"noise", {{}, {noisy}, false}, true,
         "only bytes that make no message came back: try another Baudrate, and check the wiring",
         "only bytes that make no message came back: try another --baud, and check the wiring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.findings);
        settings.encrypt = c.encrypt;
        EXPECT_EQ(FindAdvice(c.report, settings), c.window);
        EXPECT_EQ(FindAdvice(c.report, settings, EAdviceWords::Window), c.window);
        EXPECT_EQ(FindAdvice(c.report, settings, EAdviceWords::CommandLine), c.commandLine);
    }
}

TEST(Finder, SearchesPortsAndSpeeds) {
    CBench bench;
    bench.AddPort("/dev/ttyUSB0", Bus({40}, true, kStartCode, true), 19200);
    const SFindPlan plan =
        MakeFindPlan(Settings("/dev/ttyS0"), {"/dev/ttyS0", "/dev/ttyUSB0"}, FindLineSpeeds());
    ASSERT_EQ(plan.lines.size(), 6u);
    EXPECT_EQ(plan.lines.front(), (SFindLine{"/dev/ttyS0", 9600}));
    bench.Run(plan);
    const SFindReport& report = bench.finder.Report();
    ExpectRows(report, {{40, true, EChecksum::Crc16, true, EReplyKind::Ack, true}});
    EXPECT_EQ(report.devices[0].line, (SFindLine{"/dev/ttyUSB0", 19200}));
    EXPECT_EQ(FindAdvice(report, plan.settings),
              "set Communication Port to /dev/ttyUSB0 and set Baudrate to 19200");
    ASSERT_EQ(report.lines.size(), 6u);
    EXPECT_EQ(report.lines[0].error, "no such port");
    EXPECT_TRUE(report.lines[3].opened);
    EXPECT_TRUE(report.lines[3].echo) << "the interface echoes at every speed";
    const std::string table = FormatFindTable(report);
    EXPECT_NE(table.find("/dev/ttyS0 at 9600 baud: no such port\n"), std::string::npos) << table;
    EXPECT_EQ(bench.closes, 3) << "each port opened is closed again";

    CBench nowhere;
    const SFindPlan alone = MakeFindPlan(Settings("/dev/ttyS9"));
    nowhere.Run(alone);
    EXPECT_EQ(FindAdvice(nowhere.finder.Report(), alone.settings),
              "the port /dev/ttyS9 cannot be opened (no such port): set Communication Port to the "
              "one the interface is on");
}

// Whatever it meets, the finder sends simple polls, address polls and the three identification
// requests, nothing that changes a device; and the address poll brings up a device at an
// address no simple poll tried, which is then polled and identified.
TEST(Finder, SendsOnlyPollsAndIdentificationRequests) {
    CBench bench;
    bench.AddPort("bench", Bus({99}, false));
    const SFindPlan plan = MakeFindPlan(Settings());
    bench.Run(plan);
    ASSERT_FALSE(bench.written.empty());
    // The address poll goes out in every framing at once: each message on its own.
    std::vector<Bytes> messages;
    for (const Bytes& wire : bench.written) {
        for (std::size_t at = 0; at < wire.size(); at += kMessageOverhead)
            messages.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(at),
                                  wire.begin() + static_cast<std::ptrdiff_t>(at + kMessageOverhead));
    }
    // Each message read in plain and deciphered, in either checksum: one of the readings is
    // the request as meant.
    const CodeDigits code = SplitCode(kStartCode);
    const auto harmless = [](const Bytes& m, EChecksum checksum) {
        static const std::uint8_t kAllowed[] = {254, 253, 246, 245, 244};
        return HasValidChecksum(m, checksum) && m[1] == 0 &&
               std::find(std::begin(kAllowed), std::end(kAllowed), m[3]) != std::end(kAllowed);
    };
    for (const Bytes& wire : messages) {
        Bytes deciphered = wire;
        Decipher(code, std::span(deciphered).subspan(2));
        bool meant = false;
        for (const Bytes& m : {wire, deciphered}) {
            for (EChecksum checksum : {EChecksum::Crc16, EChecksum::Sum8})
                meant = meant || harmless(m, checksum);
        }
        EXPECT_TRUE(meant) << testing::PrintToString(wire);
    }
    ExpectRows(bench.finder.Report(), {{99, true, EChecksum::Crc16, false, EReplyKind::Ack, true}});
}

TEST(Finder, CancelEndsAtOnce) {
    CBench bench;
    bench.AddPort("bench", Bus({40}));
    bench.cancelAt = 2;
    bench.Run(MakeFindPlan(Settings()));
    EXPECT_EQ(bench.finished, 1);
    EXPECT_FALSE(bench.finder.Running());
    EXPECT_TRUE(bench.finder.Report().cancelled);
    EXPECT_EQ(bench.written.size(), 1u) << "the second probe never went out";
    EXPECT_EQ(bench.closes, 1);
    ExpectRows(bench.finder.Report(), {{40, true, EChecksum::Crc16, true, EReplyKind::Ack, false}});
    // Events that were on their way change nothing.
    bench.finder.TimerExpired();
    bench.finder.BytesReceived(Bytes{1, 0, 48, 0, 55}, bench.now);
    EXPECT_EQ(bench.finished, 1);
    EXPECT_NE(FormatFindTable(bench.finder.Report()).find("The search was cancelled.\n"),
              std::string::npos);
}

TEST(Finder, ProgressNamesEachTry) {
    CBench bench;
    bench.AddPort("bench", Bus({40}));
    bench.Run(MakeFindPlan(Settings()));
    ASSERT_GE(bench.progress.size(), 3u);
    EXPECT_EQ(bench.progress[0], "bench at 9600 baud: simple poll to 40, CRC-16, encryption on");
    EXPECT_EQ(bench.progress[1], "bench at 9600 baud: asking 40 for its manufacturer");
    EXPECT_EQ(bench.progress.back(), "bench at 9600 baud: asking 40 for its product code");

    CBench elsewhere;
    elsewhere.AddPort("bench", Bus({7}, false));
    elsewhere.Run(MakeFindPlan(Settings()));
    ASSERT_GE(elsewhere.progress.size(), 4u);
    EXPECT_EQ(elsewhere.progress[1], "bench at 9600 baud: simple poll to 40, CRC-16, encryption off");
    EXPECT_EQ(elsewhere.progress[2],
              "bench at 9600 baud: address poll in CRC-16 and the 8-bit checksum, encryption on "
              "and off");
}

TEST(FindPlan, ConfiguredFirstEachOnce) {
    SFindSettings settings = Settings("a");
    settings.destination = 42;
    settings.baud = 19200;
    settings.timeoutMs = 100;
    const SFindPlan plan = MakeFindPlan(settings, {"b", "a"}, {9600, 19200});
    EXPECT_EQ(plan.lines,
              (std::vector<SFindLine>{{"a", 19200}, {"a", 9600}, {"b", 19200}, {"b", 9600}}));
    EXPECT_EQ(plan.addresses, (std::vector<unsigned>{42, 40, 41, 43, 44, 45, 46, 47}));
}

// A probe waits for the request to cross, the device's 50 ms to start, the first reply byte and
// the host's own delays; at a slower speed the bytes take longer, and the line's measured round
// trip comes on top. The address poll waits for the highest address's 4 ms slots.
TEST(FindPlan, WindowsFollowTheLineSpeed) {
    using std::chrono::milliseconds;
    EXPECT_EQ(ProbeWindow(9600, 5), milliseconds(7 + kReplyStartMs + kHostSlackMs));
    EXPECT_GT(ProbeWindow(1200, 5), ProbeWindow(9600, 5));
    EXPECT_EQ(ProbeWindow(9600, 5, milliseconds(30)), ProbeWindow(9600, 5) + milliseconds(30));
    EXPECT_GT(AddressPollWindow(9600), milliseconds(4 * 255));
    EXPECT_LT(AddressPollWindow(9600), milliseconds(kAddressPollDeafMs));
}

}  // namespace
}  // namespace quorlin
