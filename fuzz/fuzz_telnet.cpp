// Feeds arbitrary byte streams to the telnet decoder of a device server's link, cut into reads
// at arbitrary places, as the socket hands them over. Whatever the cuts, the line's bytes and
// the commands must come out the same as from the stream in one read; a subnegotiation is never
// kept longer than its bound; and the line's bytes, escaped again as the link writes them,
// decode to themselves with no command at all (0xFF travels doubled and comes back single).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/rfc2217.h"

namespace quorlin {
namespace {

using fuzz::Check;

bool Same(const std::vector<STelnetCommand>& a, const std::vector<STelnetCommand>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].verb != b[i].verb || a[i].option != b[i].option || a[i].sub != b[i].sub)
            return false;
    }
    return true;
}

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider provider(input, size);
    const std::size_t cuts = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < cuts; ++i)
        pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
    const std::vector<std::uint8_t> stream = provider.ConsumeRemainingBytes<std::uint8_t>();

    CTelnetDecoder whole;
    Bytes wholeData;
    std::vector<STelnetCommand> wholeCommands;
    whole.Feed(stream, wholeData, wholeCommands);
    Check(wholeData.size() <= stream.size());
    for (const STelnetCommand& c : wholeCommands) Check(c.sub.size() <= 64);

    CTelnetDecoder cut;
    Bytes cutData;
    std::vector<STelnetCommand> cutCommands;
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        const std::size_t n = std::min(piece, stream.size() - at);
        cut.Feed(std::span(stream).subspan(at, n), cutData, cutCommands);
        at += n;
    }
    cut.Feed(std::span(stream).subspan(at), cutData, cutCommands);
    Check(cutData == wholeData);
    Check(Same(cutCommands, wholeCommands));

    CTelnetDecoder again;
    Bytes roundTrip;
    std::vector<STelnetCommand> none;
    again.Feed(EscapeIac(wholeData), roundTrip, none);
    Check(roundTrip == wholeData);
    Check(none.empty());
    return 0;
}
