// A serial line reached through a device server on the network, by a port name of the form
// "rfc2217://HOST:PORT" (telnet with the COM-PORT-OPTION: the line settings are made on the
// server's port and confirmed by it) or "tcp://HOST:PORT" (the line's bytes as they are; the
// speed is the server's own). The ports that open serial lines (CComThread for the engine and
// the finder, CListenPort for the bus monitor) hand such a name here and keep everything else
// (framing, the lost port, retries) as they do for a device node.
//
// Connects only to the address named, resolving the host name once per open; no listening
// socket, no credentials. Every wait is bounded (kConnectMs to connect, kReplyMs for the
// server's confirmations), so that an open that cannot succeed fails on time and is retried.
//
// Threads: Open runs alone. Afterwards one thread reads (Read) while another writes (Write,
// SetLine); SetLine's wait for the server's confirmation is then answered by the reader's
// Read, unless no reader runs (ReaderRunning false), when SetLine reads the socket itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "link/message.h"
#include "link/port_error.h"
#include "link/rfc2217.h"

namespace quorlin {

struct SNetPortName {
    enum class EKind { Rfc2217, RawTcp };
    EKind kind = EKind::Rfc2217;
    std::string host;  // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// True when the name has the form SCHEME://..., whatever the scheme: such a name is never a
// device node, and a malformed one is refused as such.
bool LooksLikeNetPortName(const std::string& name);
// "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (scheme in any case; HOST a name, an IPv4
// address or an IPv6 address in brackets; PORT 1..65535). Nothing for anything else: a path,
// a user name before '@', a query or anything after the port.
std::optional<SNetPortName> ParseNetPortName(const std::string& name);

// The line settings a mode string asks for, as RFC 2217 carries them.
struct SNetLine {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataBits;  // 5..8
    std::optional<std::uint8_t> parity;    // RFC 2217's code: 1 none, 2 odd, 3 even
    std::optional<std::uint8_t> stopBits;  // RFC 2217's code: 1 one, 2 two
};

// "network round trip 0.35 ms", as every front tells it.
std::string RoundTripText(std::chrono::microseconds roundTrip);

class CNetLink {
  public:
    static constexpr int kConnectMs = 3000;
    static constexpr int kReplyMs = 3000;
    // A write that the network takes no byte of for this long fails, as on a serial line.
    static constexpr int kWriteStallMs = 2000;

    CNetLink() = default;
    ~CNetLink() { Close(); }
    CNetLink(const CNetLink&) = delete;
    CNetLink& operator=(const CNetLink&) = delete;

    // Connects and, for RFC 2217, negotiates, sets 8N1 at `baud` and purges the server's
    // buffers; bytes that arrive before that belong to no transaction and are dropped. No
    // fault on success. `cancelFd`, when given, is a descriptor that turns readable to end the
    // open at once (its owner gave it up): every wait of the open watches it.
    CPortError Open(const std::string& name, unsigned baud, int cancelFd = -1);
    void Close();

    int Fd() const { return fd_; }
    // The port name as given to the last Open().
    const std::string& Name() const { return name_; }
    bool IsRfc2217() const { return rfc2217_; }
    // The network's delay measured once at open: the round trip of the first COM-PORT-OPTION
    // request for RFC 2217, the time the connection took for raw TCP.
    std::chrono::microseconds RoundTrip() const { return roundTrip_; }

    // Reads what the socket holds now (one read): the line's bytes are appended to `data`,
    // telnet commands are taken (negotiations answered, confirmations noted). 0 when the read
    // went well (even with no data byte in it), EAGAIN when there was nothing, else the error
    // that ended the connection (EIO when the server closed it).
    int Read(Bytes& data);
    // Writes the line's bytes whole (escaped for RFC 2217). 0, ETIMEDOUT when the network took
    // no byte for kWriteStallMs, else the error.
    int Write(std::span<const std::uint8_t> bytes);
    // Makes the settings named on the server's port and waits for each to be confirmed with
    // the value asked for. 0; EINVAL when the server confirmed another value (or, for raw
    // TCP, never: the server's speed is not ours to set); ETIMEDOUT when it did not answer.
    int SetLine(const SNetLine& line);

    void SetReaderRunning(bool running) { readerRunning_.store(running); }

  private:
    int Connect(const SNetPortName& address, CPortError& error);
    int SendRaw(std::span<const std::uint8_t> bytes);
    void Take(const STelnetCommand& command);
    // Waits until `done` holds (checked under mutex_), reading the socket itself when no
    // reader runs. False at the deadline or when the connection ends.
    template <typename Done>
    bool WaitFor(Done done, int ms);

    int fd_ = -1;
    int cancelFd_ = -1;  // during Open only
    std::string name_;
    bool rfc2217_ = false;
    std::chrono::microseconds roundTrip_{0};
    std::atomic<bool> readerRunning_{false};
    CTelnetDecoder decoder_;  // used by the reading thread only
    std::mutex writeMutex_;   // requests and the answers to negotiations both write
    std::mutex mutex_;        // guards what follows
    std::condition_variable replied_;
    CTelnetOptions options_;
    std::map<EComPort, Bytes> replies_;  // the last confirmation of each command
    bool ended_ = false;                 // the connection has gone
};

}  // namespace quorlin
