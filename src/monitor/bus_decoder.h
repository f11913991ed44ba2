// Reads what the monitor heard: deciphers each frame under the code in use, tells requests
// from replies, pairs each reply with the request before it, names the header and gives the
// reading of the reply, follows switches of the encryption code, and keeps the counts for the
// summary. The same events give the same lines, whether they come from the port or from a
// capture.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/cipher.h"
#include "link/sum8.h"
#include "monitor/wire_event.h"
#include "monitor/wire_reading.h"
#include "transaction/dissector.h"

namespace quorlin {

inline constexpr std::uint8_t kHostAddress = 1;

// The bus's checksum: the 16-bit CRC, the 8-bit sum (source address in byte 2), or decided from
// what is heard: the first kChecksumVotes frames that only one of them reads settle it, and
// until then a frame either reads is good.
enum class MonitorChecksum { Crc16, Sum8, Auto };
inline constexpr int kChecksumVotes = 3;
// Every choice, in the order options and menus offer them.
inline constexpr MonitorChecksum kMonitorChecksums[] = {MonitorChecksum::Crc16,
                                                        MonitorChecksum::Sum8,
                                                        MonitorChecksum::Auto};

// "crc16", "sum8", "auto", as options and captures spell them; false for any other word.
const char* ChecksumWord(MonitorChecksum checksum);
bool ReadChecksumWord(const std::string& word, MonitorChecksum& checksum);

struct MonitorSettings {
    unsigned baud = 9600;
    bool encrypt = false;
    int code = kStartCode;
    MonitorChecksum checksum = MonitorChecksum::Auto;
};

// A raw address byte that answered an address poll is Address.
enum class WireDirection { Request, Reply, Skipped, Address };

// Wire word for a direction, as lines and captures spell it: "req", "reply", "skip", "addr".
const char* DirectionWord(WireDirection direction);

// The dissector's name of a header: the request table for requests, the reply table for
// replies.
const wchar_t* MonitorHeaderName(WireDirection direction, std::uint8_t header);

// A frame addressed to the host is a reply; with the checksum in the source byte's place, the
// destination alone tells. The same holds for the 8-bit sum: the host's address is 1 there too.
WireDirection DirectionOf(const WireEvent& event);

struct DecodedEvent {
    MonitorTime time{0};
    WireDirection direction = WireDirection::Skipped;
    Bytes bytes;              // plain when it could be read, else as on the wire
    bool checksumOk = false;  // after deciphering, when the bus is enciphered
    std::wstring name;        // empty when unreadable under the code
    std::wstring reading;     // one line; empty when there is none
    std::vector<std::wstring> marks;
    // Said once, beside the lines rather than on one: the checksum this frame decided.
    std::wstring note;
};

// "<ms> ms  <req|reply|skip> | <hex bytes> | <name> | <reading> | <mark> ...", empty parts
// left out; marks of trouble start with "!".
std::wstring MonitorLine(const DecodedEvent& event);
// The same line in UTF-8 behind what `out` holds, with no string of its own on the way (the
// command line's output on a busy bus).
void AppendMonitorLine(std::string& out, const DecodedEvent& event);

// The same line with the spans the window colours as "Debug Last" colours the fields: the
// destination and length bytes of every frame, and where the bytes could be read the checksum
// bytes, the header byte and the header's name.
Dissection ColouredMonitorLine(const DecodedEvent& event);

class CBusDecoder {
  public:
    explicit CBusDecoder(const MonitorSettings& settings);

    // Whether these wire bytes read as a whole message under the code in use now.
    bool Readable(std::span<const std::uint8_t> wire) const;

    DecodedEvent Decode(const WireEvent& event);

    // The end of listening: a request still waiting counts as unanswered. Then the summary
    // lines (each without a line end).
    std::vector<std::wstring> Finish();

    // The summary so far, while listening goes on: a request still waiting is not counted as
    // unanswered yet.
    std::vector<std::wstring> Summary() const;

    int ActiveCode() const { return JoinCode(code_); }

    // The checksum in use: none while Auto has not decided.
    std::optional<EChecksum> Checksum() const { return checksum_; }

    // The request just decoded was an address poll (or clash): raw address bytes answer it.
    static bool AsksForAddresses(const DecodedEvent& event);

  private:
    void ReadReply(DecodedEvent& reply, const Bytes& crcLayout);
    bool ChecksumOk(std::span<const std::uint8_t> plain) const;
    // Counts a good frame towards deciding the checksum; the mark when this one decided it.
    void Vote(std::span<const std::uint8_t> plain, DecodedEvent& event);
    DecodedEvent DecodeAddressAnswer(const WireEvent& event);

    bool encrypt_;
    CodeDigits code_;
    std::optional<EChecksum> checksum_;
    bool checksumSet_ = false;  // chosen by the operator, not decided from the bus
    int crcOnly_ = 0;           // good frames only the CRC reads, while deciding
    int sumOnly_ = 0;           // and those only the 8-bit sum reads
    CWireReader reader_;
    Bytes request_;  // the last request, plain, while it waits for its reply
    bool requestWaiting_ = false;
    bool requestReadable_ = false;

    std::map<std::pair<int, int>, int> byHeader_;  // (direction, header) -> frames
    int requests_ = 0;
    int replies_ = 0;
    int repliesMissing_ = 0;
    int repliesUnpaired_ = 0;
    int checksumFailures_ = 0;
    long long skipped_ = 0;
    int addressPolls_ = 0;
    int addressAnswers_ = 0;
};

}  // namespace quorlin
