// The C++ half of bench/framer_compare.sh: writes a stream of ccTalk frames to a file, or cuts
// such a file into frames with CFrameAssembler in the reader's 256-byte reads and prints the
// throughput together with a digest of the frames, so that the reference framer (node) can be
// shown to cut the same frames from the same bytes.
//
//   framer_compare write FILE [MEGABYTES]   frames of random length and content (fixed seed)
//   framer_compare read FILE                MB/s, frame count, FNV-1a digest of the frames
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "link/frame_assembler.h"

namespace quorlin {
namespace {

constexpr std::size_t kRead = 256;  // the port reader's read buffer
constexpr int kRuns = 5;

// FNV-1a over the frame lengths and bytes: equal digests mean equal frames, in order.
struct CDigest {
    std::uint32_t value = 2166136261u;
    std::size_t frames = 0;
    void Add(std::uint8_t b) { value = (value ^ b) * 16777619u; }
    void Frame(const Bytes& f) {
        ++frames;
        Add(static_cast<std::uint8_t>(f.size() & 0xFF));
        Add(static_cast<std::uint8_t>(f.size() >> 8));
        for (auto b : f) Add(b);
    }
};

int Write(const char* path, std::size_t megabytes) {
    std::mt19937 rng(7);
    Bytes stream;
    while (stream.size() < (megabytes << 20)) {
        Bytes f(kMessageOverhead + rng() % 256);
        for (auto& b : f) b = static_cast<std::uint8_t>(rng());
        f[1] = static_cast<std::uint8_t>(f.size() - kMessageOverhead);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()),
              static_cast<std::streamsize>(stream.size()));
    return out ? 0 : 1;
}

int Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stream.empty()) {
        std::fprintf(stderr, "framer_compare: %s is empty or missing\n", path);
        return 1;
    }
    double best = 0;
    CDigest digest;
    for (int run = 0; run < kRuns; ++run) {
        CFrameAssembler assembler;
        CDigest d;
        const auto emit = [&](Bytes f) { d.Frame(f); };
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < stream.size(); i += kRead) {
            const std::size_t k = std::min(kRead, stream.size() - i);
            assembler.Feed(std::span<const std::uint8_t>(stream.data() + i, k), emit);
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(stream.size()) / s / 1e6);
        digest = d;
    }
    std::printf("CFrameAssembler: %.1f MB/s (best of %d), %zu frames, digest %08x\n", best, kRuns,
                digest.frames, digest.value);
    return 0;
}

}  // namespace
}  // namespace quorlin

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "write")
        return quorlin::Write(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 16);
    if (mode == "read") return quorlin::Read(argv[2]);
    std::fprintf(stderr, "usage: framer_compare write FILE [MEGABYTES] | read FILE\n");
    return 2;
}
