// The header enum and the one name table: every header the tool sends is named in "Debug Last"
// as the table has it, and the table's rows can all be found.
#include <gtest/gtest.h>

#include <string>

#include "commands/header_id.h"
#include "transaction/dissector.h"

namespace quorlin {
namespace {

bool IsRecyclerHeader(EHeader header) {
    return header >= EHeader::RecyclerPumpRng && header <= EHeader::RecyclerStoreToBox;
}

TEST(HeaderNames, EveryRequestTheToolSendsIsNamedExceptTheRecyclers) {
    for (const EHeader header : kRequestHeaders) {
        const std::uint8_t number = HeaderByte(header);
        const std::wstring name = FindHeaderName(RequestHeaderNames(), number);
        // The recycler's own headers lie outside the standard's numbering: no name.
        EXPECT_EQ(name == kUnknownHeader, IsRecyclerHeader(header)) << int{number};
        const std::wstring text = Dissect(BuildMessage(40, number), {}).text;
        EXPECT_NE(text.find(L" - " + name + L"\r\n"), std::wstring::npos) << int{number};
    }
    EXPECT_STREQ(FindHeaderName(ReplyHeaderNames(), HeaderByte(EHeader::Ack)), L"Acknowledgement");
    EXPECT_STREQ(FindHeaderName(ReplyHeaderNames(), HeaderByte(EHeader::Nak)),
                 L"Negative acknowledgement");
}

// The first match wins, so a row keyed twice (a typing slip) would hide the later one.
TEST(HeaderNames, RowsAreInHeaderOrderEachOnce) {
    for (const auto table : {RequestHeaderNames(), ReplyHeaderNames()}) {
        for (std::size_t k = 1; k < table.size(); ++k)
            EXPECT_LT(table[k - 1].header, table[k].header) << int{table[k].header};
    }
    for (std::size_t k = 1; k < std::size(kRequestHeaders); ++k)
        EXPECT_LT(kRequestHeaders[k - 1], kRequestHeaders[k]);
}

}  // namespace
}  // namespace quorlin
