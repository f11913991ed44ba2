// The bus both monitor benches listen to: a host polling as fast as a 115200-baud line allows,
// frames back to back with no pause (polls, identification, inhibit reads, buffered-event
// polls and bill ids with their replies).
#pragma once

#include <string>
#include <vector>

#include "link/cipher.h"
#include "link/message.h"

namespace quorlin::bench {

inline constexpr unsigned kSaturatedBaud = 115200;
inline constexpr std::size_t kBytesPerSecond = kSaturatedBaud / 10;

inline Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// One round of the conversation: requests to 40, replies to the host.
inline std::vector<Bytes> Conversation() {
    return {
        BuildMessage(40, 254),           BuildMessage(1, 0),
        BuildMessage(40, 246),           BuildMessage(1, 0, Text("ITL")),
        BuildMessage(40, 245),           BuildMessage(1, 0, Text("Bill Validator")),
        BuildMessage(40, 230),           BuildMessage(1, 0, Bytes{0xFF, 0xFF}),
        BuildMessage(40, 159),           BuildMessage(1, 0, Bytes{7, 3, 1, 0, 2, 0, 0, 0, 0, 0, 0}),
        BuildMessage(40, 157, Bytes{3}), BuildMessage(1, 0, Text("GB0010A")),
    };
}

// At least `seconds` of the conversation, enciphered under `code` when asked; `frames` counts
// them.
inline Bytes SaturatedStream(int seconds, const int* code, std::size_t& frames) {
    Bytes stream;
    frames = 0;
    const std::vector<Bytes> round = Conversation();
    while (stream.size() < kBytesPerSecond * static_cast<std::size_t>(seconds)) {
        for (Bytes frame : round) {
            if (code != nullptr) Encipher(SplitCode(*code), std::span(frame).subspan(2));
            stream.insert(stream.end(), frame.begin(), frame.end());
            ++frames;
        }
    }
    return stream;
}

}  // namespace quorlin::bench
