// Talking to a CSimBus as the host does: encipher the request, check the echo, decipher the
// replies, and keep the raw address bytes apart.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus.h"
#include "link/cipher.h"
#include "link/message.h"

namespace quorlin::test {

struct SExchange {
    bool echoed = false;          // the first output is the written bytes, at once
    std::vector<Bytes> replies;   // framed replies, deciphered
    std::vector<SBusOutput> raw;  // single-byte answers with their delays
};

inline Bytes Wire(const Bytes& plain, bool encrypt, const CodeDigits& code) {
    Bytes wire = plain;
    if (encrypt) Encipher(code, std::span(wire).subspan(2));
    return wire;
}

inline SExchange Transact(CSimBus& bus, const Bytes& plainRequest, int code = kStartCode) {
    const CodeDigits digits = SplitCode(code);
    const Bytes wire = Wire(plainRequest, bus.Encrypt(), digits);
    std::vector<SBusOutput> outputs = bus.Write(wire);
    SExchange x;
    if (outputs.empty()) return x;
    x.echoed = outputs.front().delayMs == 0 && outputs.front().bytes == wire;
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        Bytes bytes = outputs[i].bytes;
        if (bytes.size() == 1) {
            x.raw.push_back(outputs[i]);
            continue;
        }
        if (bus.Encrypt()) Decipher(digits, std::span(bytes).subspan(2));
        x.replies.push_back(bytes);
    }
    return x;
}

inline Bytes DataOf(const Bytes& message) {
    return message.size() < kMessageOverhead ? Bytes{}
                                             : Bytes(message.begin() + 4, message.end() - 1);
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The one reply a request to a single device gets, checked for shape; its data.
struct SReply {
    std::uint8_t header = 0xFF;
    Bytes data;
};

inline SReply Ask(CSimBus& bus, std::uint8_t header, const Bytes& data = {},
                  unsigned destination = 40, int code = kStartCode) {
    const SExchange x = Transact(bus, BuildMessage(destination, header, data), code);
    EXPECT_TRUE(x.echoed);
    if (x.replies.size() != 1) {
        ADD_FAILURE() << "header " << int(header) << ": " << x.replies.size() << " replies";
        return {};
    }
    const Bytes& r = x.replies[0];
    EXPECT_TRUE(HasValidLengthAndCrc(r)) << "header " << int(header);
    EXPECT_EQ(r[0], kSimHostAddress);
    return {r[3], DataOf(r)};
}

}  // namespace quorlin::test
