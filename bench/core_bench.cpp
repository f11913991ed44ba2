// Prints the CRC-16 throughput and the engine's cost per completed transaction (fake host, no
// I/O, encryption off and on).
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "link/cipher.h"
#include "link/message.h"
#include "transaction/engine.h"
#include "transaction/quiet_front.h"

namespace {

using namespace quorlin;
using Clock = std::chrono::steady_clock;

// Just enough host for the engine to run: the last write is kept so that it can come back as
// the echo.
class CBenchHost : public CEngineLink, public CQuietFront {
  public:
    bool WritePort(const Bytes& bytes) override {
        last = bytes;
        return true;
    }
    void SetRawMode(bool) override {}
    void SetResetFraming() override {}
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
    void AppendLog(const std::wstring& text) override { logged += text.size(); }

    Bytes last;
    std::size_t logged = 0;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void CrcThroughput() {
    std::mt19937 rng(1);
    Bytes message(260);
    for (auto& b : message) b = static_cast<std::uint8_t>(rng());
    message[1] = 255;
    const int rounds = 400000;
    unsigned sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        message[4] = static_cast<std::uint8_t>(i);
        sink += CalcCrc16(message);
    }
    const double s = Seconds(Clock::now() - start);
    std::printf("CRC-16 over 260-byte messages: %.1f MB/s (checksum %u)\n",
                rounds * 258.0 / s / 1e6, sink & 1);
}

void CipherThroughput() {
    Bytes span(258, 0x5A);
    const CodeDigits code = SplitCode(581736);
    const int rounds = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        Encipher(code, span);
        Decipher(code, span);
    }
    const double s = Seconds(Clock::now() - start);
    std::printf("Cipher (encipher + decipher) over 258-byte spans: %.2f MB/s\n",
                rounds * 2 * 258.0 / s / 1e6);
}

void EngineCost(bool encrypt) {
    CBenchHost host;
    host.encrypt = encrypt;
    CTransactionEngine engine(host, host);
    Bytes ack = BuildMessage(1, 0);
    if (encrypt) Encipher(engine.ActiveCode(), std::span(ack).subspan(2));
    const int rounds = 200000;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        engine.CommandRequest({254, 0});
        engine.FrameReceived(host.last);
        engine.FrameReceived(ack);
    }
    const double s = Seconds(Clock::now() - start);
    std::printf(
        "Engine, simple poll request to logged reading (encryption %s): %.2f us per transaction\n",
        encrypt ? "on" : "off", s / rounds * 1e6);
}

}  // namespace

int main() {
    CrcThroughput();
    CipherThroughput();
    EngineCost(false);
    EngineCost(true);
}
