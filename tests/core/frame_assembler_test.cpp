#include "link/frame_assembler.h"

#include <gtest/gtest.h>

#include <random>

namespace quorlin {
namespace {

std::vector<Bytes> FeedAll(CFrameAssembler& a, const std::vector<Bytes>& reads) {
    std::vector<Bytes> frames;
    for (const auto& r : reads) a.Feed(r, [&](Bytes f) { frames.push_back(std::move(f)); });
    return frames;
}

TEST(FrameAssembler, CutsByLengthAcrossAndWithinReads) {
    CFrameAssembler a;
    const Bytes ack{1, 0, 48, 0, 55};
    const Bytes echo{40, 0, 182, 254, 33};
    const Bytes six{1, 1, 1, 0, 9, 9};
    EXPECT_EQ(FeedAll(a, {{1, 0}, {48, 0, 55}}), std::vector<Bytes>{ack});  // split 2 + 3
    Bytes both = echo;
    both.insert(both.end(), six.begin(), six.end());
    EXPECT_EQ(FeedAll(a, {both}), (std::vector<Bytes>{echo, six}));  // two frames, one read
    EXPECT_EQ(a.Pending(), 0u);
}

TEST(FrameAssembler, ResetDropsHalfFrame) {
    CFrameAssembler a;
    EXPECT_TRUE(FeedAll(a, {{40, 0, 182}}).empty());
    EXPECT_EQ(a.Pending(), 3u);
    a.Reset();
    EXPECT_EQ(FeedAll(a, {{1, 0, 48, 0, 55}}), (std::vector<Bytes>{{1, 0, 48, 0, 55}}));
}

TEST(FrameAssembler, LongestFrameWhole) {
    CFrameAssembler a;
    Bytes big(260, 7);
    big[1] = 255;
    std::vector<Bytes> reads;
    for (std::size_t i = 0; i < big.size(); i += 256)
        reads.emplace_back(big.begin() + i, big.begin() + std::min(big.size(), i + 256));
    EXPECT_EQ(FeedAll(a, reads), std::vector<Bytes>{big});
}

TEST(FrameAssembler, RandomStreamKeepsEveryByte) {
    std::mt19937 rng(3);
    CFrameAssembler a;
    Bytes stream;
    std::vector<Bytes> sent;
    for (int i = 0; i < 500; ++i) {
        Bytes f(5 + rng() % 256);
        for (auto& b : f) b = static_cast<std::uint8_t>(rng());
        f[1] = static_cast<std::uint8_t>(f.size() - 5);
        sent.push_back(f);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::vector<Bytes> reads;
    for (std::size_t i = 0; i < stream.size();) {
        const std::size_t k = std::min<std::size_t>(stream.size() - i, 1 + rng() % 256);
        reads.emplace_back(stream.begin() + i, stream.begin() + i + k);
        i += k;
    }
    EXPECT_EQ(FeedAll(a, reads), sent);
}

}  // namespace
}  // namespace quorlin
