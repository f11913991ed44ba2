// Takes arbitrary echo and reply bytes apart the way "Debug Last" and "Buffer Last" do. The
// bytes are the last ones the device sent: any length, a length byte that lies, none at all.
//
// The text must stay well formed and every coloured span inside it; a span on the raw byte
// line must cover exactly the three digits of its byte; and the line-feed form must colour the
// same characters as the "\r\n" form.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>

#include "fuzz_check.h"
#include "transaction/dissector.h"

namespace quorlin {
namespace {

using fuzz::Check;
using fuzz::Fail;

bool EndsWithCrLf(const std::wstring& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0;
}

std::wstring Without(const std::wstring& text, wchar_t c) {
    std::wstring out;
    for (wchar_t x : text) {
        if (x != c) out += x;
    }
    return out;
}

void CheckSpans(const Dissection& d) {
    for (const ColouredSpan& s : d.spans) {
        Check(s.offset <= d.text.size() && s.length <= d.text.size() - s.offset);
    }
}

// Each raw byte line holds the label and then " %03d" per byte; a span that starts on such a
// line covers three digits.
void CheckRawSpans(const Dissection& d) {
    for (const ColouredSpan& s : d.spans) {
        if (s.length != 3) continue;
        for (std::size_t k = 0; k < 3; ++k) Check(std::iswdigit(d.text[s.offset + k]));
    }
}

std::size_t CountNumbers(const std::wstring& line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < line.size(); ++i) {
        if (line[i] == L' ' && std::iswdigit(line[i + 1])) ++count;
    }
    return count;
}

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    FuzzedDataProvider in(data, size);
    const Bytes tx = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300));
    const Bytes rx = in.ConsumeRemainingBytes<std::uint8_t>();

    const Dissection crlf = Dissect(tx, rx);
    Check(EndsWithCrLf(crlf.text));
    CheckSpans(crlf);
    CheckRawSpans(crlf);

    const Dissection lf = WithLineFeeds(crlf);
    Check(lf.text == Without(crlf.text, L'\r'));
    Check(lf.spans.size() == crlf.spans.size());
    CheckSpans(lf);
    for (std::size_t k = 0; k < lf.spans.size(); ++k) {
        const ColouredSpan& a = crlf.spans[k];
        const ColouredSpan& b = lf.spans[k];
        Check(a.colour == b.colour);
        Check(Without(crlf.text.substr(a.offset, a.length), L'\r') ==
              lf.text.substr(b.offset, b.length));
    }

    const std::wstring last = BufferLastText(tx, rx);
    const std::size_t split = last.find(L"\r\nRx =");
    Check(split != std::wstring::npos && EndsWithCrLf(last));
    Check(CountNumbers(last.substr(0, split)) == tx.size());
    Check(CountNumbers(last.substr(split + 2)) == rx.size());

    for (std::uint8_t header : {tx.empty() ? 0 : tx[0], rx.empty() ? 0 : rx[0]}) {
        Check(FindHeaderName(RequestHeaderNames(), header) != nullptr);
        Check(FindHeaderName(ReplyHeaderNames(), header) != nullptr);
    }
    return 0;
}
