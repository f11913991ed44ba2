// A serial line on a device server: the telnet and COM-PORT-OPTION codec byte by byte, port
// names, and CComThread against a fake RFC 2217 server on a loopback port of the kernel's
// choosing (never a fixed number that may be taken).
#include "link/net_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "link/com_thread.h"
#include "link/rfc2217.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using namespace telnet;

constexpr auto kPatience = 10s;  // generous: the machine may be busy

// Feeds `in` cut at every place into two pieces, and whole, and expects the same from each.
void ExpectSameWhereverCut(const Bytes& in, const Bytes& data,
                           const std::vector<STelnetCommand>& commands) {
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        CTelnetDecoder decoder;
        Bytes gotData;
        std::vector<STelnetCommand> got;
        decoder.Feed(std::span(in).first(cut), gotData, got);
        decoder.Feed(std::span(in).subspan(cut), gotData, got);
        EXPECT_EQ(gotData, data) << "cut at " << cut;
        ASSERT_EQ(got.size(), commands.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].verb, commands[i].verb) << "cut at " << cut;
            EXPECT_EQ(got[i].option, commands[i].option) << "cut at " << cut;
            EXPECT_EQ(got[i].sub, commands[i].sub) << "cut at " << cut;
        }
    }
}

TEST(TelnetDecoder, SplitsDataFromCommandsWhereverTheReadsCut) {
    const struct {
        const char* what;
        Bytes in;
        Bytes data;
        std::vector<STelnetCommand> commands;
    } cases[] = {
        {"plain bytes", {1, 2, 3}, {1, 2, 3}, {}},
        {"escaped 0xFF", {0x10, kIac, kIac, 0x11, kIac, kIac}, {0x10, 0xff, 0x11, 0xff}, {}},
        {"negotiation amid data",
         {0x01, kIac, kWill, kComPort, 0x02},
         {0x01, 0x02},
         {{kWill, kComPort, {}}}},
        {"baud confirmation holding 0xFF",
         {kIac, kSb, kComPort, 101, 0x00, 0x00, kIac, kIac, kIac, kIac, kIac, kSe, 0x05},
         {0x05},
         {{kSb, kComPort, {101, 0x00, 0x00, 0xff, 0xff}}}},
        {"modem state news between frame bytes",
         {0x28, 0x00, kIac, kSb, kComPort, 107, 0x30, kIac, kSe, 0x01, kIac, 241, 0x00},
         {0x28, 0x00, 0x01, 0x00},
         {{kSb, kComPort, {107, 0x30}}, {241, 0, {}}}},
        {"command inside an unfinished subnegotiation",
         {kIac, kSb, kComPort, 101, kIac, kDo, kBinary, 0x07},
         {0x07},
         {{kDo, kBinary, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSameWhereverCut(c.in, c.data, c.commands);
    }
}

TEST(TelnetDecoder, EveryByteValueSurvivesEscaping) {
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    all.push_back(0xff);
    const Bytes wire = EscapeIac(all);
    EXPECT_EQ(wire.size(), all.size() + 2);
    // One byte a read: every IAC pair is cut.
    CTelnetDecoder decoder;
    Bytes data;
    std::vector<STelnetCommand> commands;
    for (const std::uint8_t b : wire) decoder.Feed(std::span(&b, 1), data, commands);
    EXPECT_EQ(data, all);
    EXPECT_TRUE(commands.empty());
}

TEST(TelnetDecoder, AnOverlongSubnegotiationIsSkippedWithoutLosingData) {
    Bytes in{kIac, kSb, kComPort};
    in.insert(in.end(), 500, 0x41);
    in.insert(in.end(), {kIac, kSe, 0x99});
    CTelnetDecoder decoder;
    Bytes data;
    std::vector<STelnetCommand> commands;
    decoder.Feed(in, data, commands);
    EXPECT_EQ(data, Bytes{0x99});
    EXPECT_TRUE(commands.empty());
}

TEST(ComPortCommand, ValuesAreEscaped) {
    EXPECT_EQ(ComPortCommand(EComPort::SetBaudRate, BaudValue(9600)),
              (Bytes{kIac, kSb, kComPort, 1, 0x00, 0x00, 0x25, 0x80, kIac, kSe}));
    EXPECT_EQ(ComPortCommand(EComPort::SetBaudRate, BaudValue(0xffff)),
              (Bytes{kIac, kSb, kComPort, 1, 0x00, 0x00, kIac, kIac, kIac, kIac, kIac, kSe}));
    const STelnetCommand reply{kSb, kComPort, {112, 3}};
    const auto purge = ComPortReplyOf(reply);
    ASSERT_TRUE(purge);
    EXPECT_EQ(purge->command, EComPort::PurgeData);
    EXPECT_EQ(purge->value, Bytes{3});
    EXPECT_FALSE(ComPortReplyOf({kSb, kComPort, {1, 3}})) << "a client's command is no reply";
    EXPECT_FALSE(ComPortReplyOf({kSb, 24, {100}})) << "another option";
}

TEST(TelnetOptions, AnswersOnlyWhatChangesAndNeverEchoes) {
    CTelnetOptions options;
    const Bytes opening = options.Opening();
    EXPECT_EQ(opening,
              (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac,
                     kDo, kSuppressGoAhead, kIac, kWill, kComPort}));
    const struct {
        STelnetCommand from;
        Bytes answer;
    } steps[] = {
        {{kDo, kComPort, {}}, {}},  // the agreement asked for: no answer
        {{kDo, kBinary, {}}, {}},
        {{kWill, kBinary, {}}, {}},
        {{kWill, kEcho, {}}, {kIac, kDont, kEcho}},  // the host's bytes must not come back twice
        {{kDo, 24, {}}, {kIac, kWont, 24}},          // a terminal type: not ours to give
        {{kWont, kSuppressGoAhead, {}}, {kIac, kDont, kSuppressGoAhead}},
        {{kWont, kSuppressGoAhead, {}}, {}},  // told again: no loop
        {{kDont, kBinary, {}}, {kIac, kWont, kBinary}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(options.Answer(step.from), step.answer)
            << int(step.from.verb) << " " << int(step.from.option);
    }
    EXPECT_TRUE(options.ComPortAccepted());
    EXPECT_FALSE(options.ComPortRefused());
}

TEST(NetPortName, OnlyTheTwoFormsWithAHostAndAPort) {
    const struct {
        const char* name;
        bool good;
        SNetPortName::EKind kind;
        const char* host;
        unsigned port;
    } cases[] = {
        {"rfc2217://bench-7.lab:2217", true, SNetPortName::EKind::Rfc2217, "bench-7.lab", 2217},
        {"RFC2217://10.0.0.5:4001", true, SNetPortName::EKind::Rfc2217, "10.0.0.5", 4001},
        {"tcp://127.0.0.1:5000", true, SNetPortName::EKind::RawTcp, "127.0.0.1", 5000},
        {"tcp://[::1]:5000", true, SNetPortName::EKind::RawTcp, "::1", 5000},
        {"tcp://127.0.0.1", false, {}, "", 0},
        {"tcp://127.0.0.1:0", false, {}, "", 0},
        {"tcp://127.0.0.1:65536", false, {}, "", 0},
        {"tcp://user:secret@host:23", false, {}, "", 0},
        {"tcp://host:23/path", false, {}, "", 0},
        {"tcp://:23", false, {}, "", 0},
        {"telnet://host:23", false, {}, "", 0},
        {"socket://host:23", false, {}, "", 0},
        {"rfc2217://ho st:23", false, {}, "", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseNetPortName(c.name);
        EXPECT_EQ(parsed.has_value(), c.good) << c.name;
        EXPECT_TRUE(LooksLikeNetPortName(c.name)) << c.name;
        // Such a name never leads to a device node: a good one stays itself, a bad one nowhere.
        EXPECT_EQ(DevicePathForPort(c.name), c.good ? std::string(c.name) : "") << c.name;
        if (!parsed || !c.good) continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.name;
        EXPECT_EQ(parsed->host, c.host) << c.name;
        EXPECT_EQ(parsed->port, c.port) << c.name;
    }
    EXPECT_FALSE(LooksLikeNetPortName("/dev/ttyUSB0"));
    EXPECT_FALSE(LooksLikeNetPortName("COM3"));
}

// A device server on a loopback port, serving one connection at a time: it negotiates as
// RFC 2217 asks, confirms each COM-PORT-OPTION command (or, when told, confirms another rate,
// or says nothing), sends modem state news before every confirmation, writes everything one
// byte a send so that commands arrive in pieces, and keeps the line bytes the client sent.
class CFakeComServer {
  public:
    // `telnet` false: a raw server, which keeps every byte as it came and says nothing.
    explicit CFakeComServer(bool telnet = true) : telnet_(telnet) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // the kernel's choice: a port nobody holds
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CFakeComServer() {
        stop_.store(true);
        ::shutdown(listen_, SHUT_RDWR);
        DropClient();
        thread_.join();
        ::close(listen_);
    }

    std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t Port() const { return port_; }

    std::atomic<std::uint32_t> confirmBaud{0};  // nonzero: the rate confirmed whatever is asked
    std::atomic<bool> silent{false};            // no confirmation at all
    std::atomic<bool> hangUp{false};            // closes each connection as it comes

    // Line bytes to the client, escaped, one byte a send.
    void SendLine(const Bytes& data) { SendSlowly(EscapeIac(data)); }
    void SendSlowly(const Bytes& wire) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kPatience, [&] { return client_.load() >= 0; });
        }
        std::lock_guard lock(writeMutex_);
        for (const std::uint8_t b : wire) ::send(client_.load(), &b, 1, MSG_NOSIGNAL);
    }
    // Waits until the client's line bytes number `n`, and returns them.
    Bytes Received(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return received_.size() >= n; });
        return received_;
    }
    std::vector<Bytes> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Ends the connection; the serving thread, which reads it, closes it.
    void DropClient() {
        std::lock_guard lock(writeMutex_);
        if (const int fd = client_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }

  private:
    void Serve() {
        while (!stop_.load()) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            if (hangUp.load()) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard lock(mutex_);
                client_.store(fd);
                changed_.notify_all();
            }
            // A telnet server offers binary mode as soon as a client connects.
            if (telnet_) SendSlowly({kIac, kDo, kBinary, kIac, kWill, kBinary});
            CTelnetDecoder decoder;
            for (;;) {
                std::uint8_t piece[512];
                const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
                if (n <= 0) break;
                Bytes data;
                std::vector<STelnetCommand> commands;
                const std::span got(piece, static_cast<std::size_t>(n));
                if (telnet_) {
                    decoder.Feed(got, data, commands);
                } else {
                    data.assign(got.begin(), got.end());
                }
                for (const auto& c : commands) Answer(c);
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), data.begin(), data.end());
                changed_.notify_all();
            }
            std::lock_guard lock(writeMutex_);
            client_.store(-1);
            ::close(fd);
        }
    }
    void Answer(const STelnetCommand& c) {
        if (c.verb == kWill && c.option == kComPort) SendSlowly({kIac, kDo, kComPort});
        if (c.verb != kSb || c.option != kComPort || c.sub.empty()) return;
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(c.sub);
        }
        if (silent.load()) return;
        Bytes value(c.sub.begin() + 1, c.sub.end());
        if (c.sub[0] == 1 && confirmBaud.load() != 0) value = BaudValue(confirmBaud.load());
        // News first (a modem state holding 0xFF), then the confirmation.
        const std::uint8_t news[] = {0xff};
        Bytes wire = ComPortCommand(static_cast<EComPort>(107 - kComPortReply), news);
        wire[3] = 107;
        Bytes reply = ComPortCommand(static_cast<EComPort>(c.sub[0]), value);
        reply[3] = static_cast<std::uint8_t>(c.sub[0] + kComPortReply);
        wire.insert(wire.end(), reply.begin(), reply.end());
        SendSlowly(wire);
    }

    bool telnet_ = true;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> client_{-1};
    std::atomic<bool> stop_{false};
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes received_;
    std::vector<Bytes> commands_;
    std::thread thread_;
};

// Gathers what the port hands over, for the test thread.
class CChunks {
  public:
    CComThread::FrameSink Sink() {
        return [this](Bytes b) {
            std::lock_guard lock(mutex_);
            all_.insert(all_.end(), b.begin(), b.end());
            changed_.notify_all();
        };
    }
    CComThread::LostSink Lost() {
        return [this] {
            std::lock_guard lock(mutex_);
            lost_ = true;
            changed_.notify_all();
        };
    }
    Bytes WaitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return all_.size() >= n; });
        return all_;
    }
    bool WaitLost() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return lost_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes all_;
    bool lost_ = false;
};

TEST(NetLinkFakeServer, OpensWithConfirmedSettingsAndCarriesEveryByteValue) {
    CFakeComServer server;
    CChunks chunks;
    CComThread port;
    ASSERT_TRUE(port.Open(server.Name(), chunks.Sink(), chunks.Lost()))
        << PortErrorText(port.LastError());
    EXPECT_EQ(port.DevicePath(), server.Name());
    ASSERT_TRUE(port.NetworkRoundTrip());
    // Opened at 9600 8N1, no flow control, buffers purged; then the rate the caller asks.
    ASSERT_TRUE(port.ApplyLineSettings("baud=19200 parity=N data=8 stop=1"))
        << PortErrorText(port.LastError());
    const std::vector<Bytes> expected = {
        {1, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {12, 3},
        {1, 0, 0, 0x4b, 0x00}, {2, 8}, {3, 1}, {4, 1}};
    EXPECT_EQ(server.Commands(), expected);

    port.SetRawMode(true);
    Bytes all;
    for (int b = 255; b >= 0; --b) all.push_back(static_cast<std::uint8_t>(b));
    server.SendLine(all);
    EXPECT_EQ(chunks.WaitFor(all.size()), all) << "news and 0xFF in the stream disturb nothing";
    ASSERT_TRUE(port.Write(all));
    EXPECT_EQ(server.Received(all.size()), all);

    server.DropClient();
    EXPECT_TRUE(chunks.WaitLost());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError().fault, EPortFault::Lost);
    EXPECT_EQ(PortErrorText(port.LastError()), "the connection to the device server was lost");
    EXPECT_FALSE(port.Write({1, 2}));
}

TEST(NetLinkFakeServer, ARateTheServerDoesNotConfirmIsRefused) {
    CFakeComServer server;
    CComThread port;
    ASSERT_TRUE(port.Open(server.Name(), nullptr));
    server.confirmBaud.store(9600);
    EXPECT_FALSE(port.ApplyLineSettings("baud=4800 parity=N data=8 stop=1"));
    EXPECT_EQ(port.LastError().fault, EPortFault::LineSettings);
    EXPECT_EQ(PortErrorText(port.LastError()),
              "the device server refused the line settings \"baud=4800 parity=N data=8 stop=1\"");
    EXPECT_TRUE(port.IsOpen()) << "the port stays at the rate it had";
}

TEST(NetLinkFakeServer, AServerThatNeverConfirmsFailsTheOpenOnTime) {
    CFakeComServer server;
    server.silent.store(true);
    CComThread port;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.Open(server.Name(), nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "bounded, not hung";
    EXPECT_EQ(port.LastError().fault, EPortFault::LineSettings);
    EXPECT_NE(PortErrorText(port.LastError()).find("did not confirm"), std::string::npos);
}

// A server that takes the connection and closes it before the line is set (its device missing,
// say) may be back later: unreachable, not a refusal of the settings.
TEST(NetLinkFakeServer, AServerThatHangsUpWhileTheLineIsSetMayBeBack) {
    CFakeComServer server;
    server.hangUp.store(true);
    CComThread port;
    EXPECT_FALSE(port.Open(server.Name(), nullptr));
    EXPECT_EQ(port.LastError().fault, EPortFault::Unreachable);
}

TEST(NetLinkFakeServer, NoServerThereIsUnreachableAndMayPass) {
    std::uint16_t free;
    {
        CFakeComServer gone;
        free = gone.Port();
    }
    CComThread port;
    EXPECT_FALSE(port.Open("tcp://127.0.0.1:" + std::to_string(free), nullptr));
    EXPECT_EQ(port.LastError().fault, EPortFault::Unreachable);
    EXPECT_EQ(PortErrorText(port.LastError()),
              "no device server answers there (Connection refused)");
    EXPECT_FALSE(port.Open("tcp://127.0.0.1", nullptr));
    EXPECT_EQ(port.LastError().fault, EPortFault::BadName);
    EXPECT_EQ(PortErrorText(port.LastError()),
              "not a network port name: give rfc2217://HOST:PORT or tcp://HOST:PORT");
}

// Raw TCP: bytes as they are (no telnet at all, 0xFF single), any well-formed mode taken.
TEST(NetLinkFakeServer, RawTcpCarriesBytesAsTheyAre) {
    CFakeComServer server(false);
    CChunks chunks;
    CComThread port;
    ASSERT_TRUE(port.Open("tcp://127.0.0.1:" + std::to_string(server.Port()), chunks.Sink()));
    port.SetRawMode(true);
    EXPECT_TRUE(port.ApplyLineSettings("baud=115200 parity=N data=8 stop=1"));
    EXPECT_FALSE(port.ApplyLineSettings("baud=fast"));
    // What looks like telnet is data on a raw connection, both ways.
    const Bytes telnetLike{kIac, kDo, kBinary, kIac, kIac, 0x28};
    server.SendSlowly(telnetLike);
    EXPECT_EQ(chunks.WaitFor(telnetLike.size()), telnetLike);
    ASSERT_TRUE(port.Write(telnetLike));
    EXPECT_EQ(server.Received(telnetLike.size()), telnetLike);
    EXPECT_TRUE(server.Commands().empty()) << "nothing but what the host wrote";
}

}  // namespace
}  // namespace quorlin
