// The client side of a telnet connection with the COM-PORT-OPTION (RFC 2217), as a serial
// device server speaks it: what comes off the socket is split into the line's data bytes and
// telnet commands, and what goes to the line is escaped. No I/O here: the socket belongs to
// CNetLink, so that the codec is tested byte by byte.
//
// On the wire the byte 0xFF (IAC) starts a command; a data byte 0xFF travels as IAC IAC both
// ways. ccTalk frames carry 0xFF often (enciphered bytes, masks, counters), so every one of
// them is escaped and unescaped here and nowhere else. A command may arrive cut across reads at
// any byte: the decoder keeps its state between Feed calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/message.h"

namespace quorlin {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;
}  // namespace telnet

// The COM-PORT-OPTION commands the client sends; the server answers each with the same number
// plus kComPortReply, carrying the value now in force.
enum class EComPort : std::uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowSuspend = 8,
    FlowResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kComPortReply = 100;

// RFC 2217's values for the settings a ccTalk line uses.
inline constexpr std::uint8_t kDataSize8 = 8;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopSize1 = 1;
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kPurgeBoth = 3;

// One telnet command taken off the stream: an option negotiation (verb is kWill, kWont, kDo or
// kDont), a subnegotiation (verb kSb, its payload unescaped in `sub`), or any other command
// (verb is the command byte; NOP, go-ahead, data mark and the like, which carry nothing for us).
struct STelnetCommand {
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    Bytes sub;  // kSb only: the option's bytes after the option number
};

class CTelnetDecoder {
  public:
    // Splits `in`: the line's data bytes are appended to `data`, each whole command to
    // `commands`, in the order they came. A command cut short at the end of `in` is finished by
    // the next call.
    void Feed(std::span<const std::uint8_t> in, Bytes& data, std::vector<STelnetCommand>& commands);
    void Reset() { *this = CTelnetDecoder{}; }

  private:
    enum class EState { Data, Iac, Option, Sub, SubIac };
    // A subnegotiation longer than this is no COM-PORT reply; the rest of it is skipped (up
    // to its IAC SE) rather than kept.
    static constexpr std::size_t kMaxSub = 64;

    EState state_ = EState::Data;
    std::uint8_t verb_ = 0;
    STelnetCommand sub_;
    bool subTooLong_ = false;
    bool subHasOption_ = false;
};

// `data` with every 0xFF doubled.
Bytes EscapeIac(std::span<const std::uint8_t> data);
// IAC verb option.
Bytes TelnetNegotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
Bytes ComPortCommand(EComPort command, std::span<const std::uint8_t> value);
// SET-BAUDRATE's value: the rate as four bytes, most significant first.
Bytes BaudValue(std::uint32_t baud);

// What the client wants of each option and answers to the server's offers and requests. Kept
// per option and answered only when the state changes, so that two ends that both answer every
// offer cannot loop (RFC 854's rule).
class CTelnetOptions {
  public:
    // The requests the client opens with: binary both ways (no CR/NUL rewriting of data),
    // suppress go-ahead both ways, and the COM-PORT-OPTION on its side.
    Bytes Opening();
    // The answer to one negotiation from the server (empty when none is due).
    Bytes Answer(const STelnetCommand& command);
    // The server has agreed to take COM-PORT-OPTION commands (it said DO COM-PORT-OPTION).
    bool ComPortAccepted() const { return comPortAccepted_; }
    // The server refused it (DONT): it is a plain telnet server, line settings cannot be made.
    bool ComPortRefused() const { return comPortRefused_; }

  private:
    // Options enabled on each side: index is the option number (only the few below are ever
    // enabled; any other is refused).
    bool Wanted(std::uint8_t option) const;
    bool local_[256] = {};
    bool remote_[256] = {};
    bool comPortAccepted_ = false;
    bool comPortRefused_ = false;
};

// A COM-PORT-OPTION message from the server: the command it answers and the value in force,
// or a notification of line or modem state (the server's news, which a ccTalk host does not
// need and the caller passes over).
struct SComPortReply {
    EComPort command;
    Bytes value;
};
// The COM-PORT-OPTION message that `command` carries, if it is one.
std::optional<SComPortReply> ComPortReplyOf(const STelnetCommand& command);

}  // namespace quorlin
