// The packet dissector: its texts for echo and reply of every shape, the coloured spans, and
// the "Debug Last" dialog that paints them.
#include "transaction/dissector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <numeric>
#include <optional>
#include <string>

#include "gui/debug_dialog.h"
#include "gui/logo.h"
#include "gui/palette_colour.h"
#include "qt_support.h"

namespace quorlin {
namespace {

// Expected spans, written as the text they cover: the n-th occurrence of `what` in `text`.
ColouredSpan SpanOf(const std::wstring& text, const std::wstring& what, Rgb colour, int nth = 0) {
    std::size_t at = text.find(what);
    for (int i = 0; i < nth && at != std::wstring::npos; ++i) at = text.find(what, at + 1);
    EXPECT_NE(at, std::wstring::npos) << "missing in text";
    return {at, what.size(), colour};
}

const Bytes kPollEcho{40, 0, 182, 254, 33};
const Bytes kAck{1, 0, 48, 0, 55};

TEST(DissectorTest, NothingSentYet) {
    const Dissection d = Dissect({}, {});
    EXPECT_EQ(d.text, L"Tx :\r\n\r\n\r\nRx :\r\n");
    EXPECT_TRUE(d.spans.empty());
}

TEST(DissectorTest, SimplePollAndItsAcknowledge) {
    const Dissection d = Dissect(kPollEcho, kAck);
    const std::wstring tx =
        L"Tx : 040 000 182 254 033\r\n"
        L"\r\n"
        L"Destination\t: 040\r\n"
        L"Data length\t: 000\r\n"
        L"Header\t\t: 254 - Simple poll\r\n"
        L"CRC\t\t: 08630 (Low : 182  High : 033)\r\n";
    const std::wstring rx =
        L"Rx : 001 000 048 000 055\r\n"
        L"\r\n"
        L"Destination\t: 001\r\n"
        L"Data length\t: 000\r\n"
        L"Header\t\t: 000 - Acknowledgement\r\n"
        L"CRC\t\t: 14128 (Low : 048  High : 055)\r\n";
    ASSERT_EQ(d.text, tx + L"\r\n\r\n" + rx);

    // Each field alike in its raw line digits and its own line; the raw digits of byte k stand
    // at columns 4k+5 to 4k+7 of the raw line.
    const std::size_t rxAt = tx.size() + 4;
    const std::vector<ColouredSpan> expected = {
        {5, 3, kDestinationColour},
        SpanOf(d.text, L"Destination\t: 040\r\n", kDestinationColour),
        {9, 3, kLengthColour},
        SpanOf(d.text, L"Data length\t: 000\r\n", kLengthColour),
        {13, 3, kCrcColour},
        {17, 3, kHeaderColour},
        SpanOf(d.text, L"Header\t\t: 254 - Simple poll\r\n", kHeaderColour),
        {21, 3, kCrcColour},
        SpanOf(d.text, L"CRC\t\t: 08630 (Low : 182  High : 033)\r\n", kCrcColour),
        {rxAt + 5, 3, kDestinationColour},
        SpanOf(d.text, L"Destination\t: 001\r\n", kDestinationColour),
        {rxAt + 9, 3, kLengthColour},
        SpanOf(d.text, L"Data length\t: 000\r\n", kLengthColour, 1),
        {rxAt + 13, 3, kCrcColour},
        {rxAt + 17, 3, kHeaderColour},
        SpanOf(d.text, L"Header\t\t: 000 - Acknowledgement\r\n", kHeaderColour),
        {rxAt + 21, 3, kCrcColour},
        SpanOf(d.text, L"CRC\t\t: 14128 (Low : 048  High : 055)\r\n", kCrcColour),
    };
    EXPECT_EQ(d.spans, expected);
    EXPECT_EQ(d.text.substr(rxAt, 4), L"Rx :");
}

// Short, long and lying messages: the fields each length allows, never more.
struct ShapeCase {
    const char* name;
    Bytes tx;
    std::wstring txText;
    std::size_t spans;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class DissectorShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DissectorShapeTest, WritesTheFieldsThatFit) {
    const ShapeCase& c = GetParam();
    const Dissection d = Dissect(c.tx, {});
    EXPECT_EQ(d.text, c.txText + L"\r\n\r\nRx :\r\n");
    EXPECT_EQ(d.spans.size(), c.spans);
    for (const ColouredSpan& span : d.spans) EXPECT_LE(span.offset + span.length, d.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DissectorShapeTest,
    ::testing::Values(
        ShapeCase{"OneByte", {40}, L"Tx : 040\r\n\r\nDestination\t: 040\r\n", 2},
        ShapeCase{"TwoBytes",
                  {40, 9},
                  L"Tx : 040 009\r\n\r\nDestination\t: 040\r\nData length\t: 009\r\n",
                  4},
        // The checksum low byte is coloured, but there is no header and no CRC line yet.
        ShapeCase{"ThreeBytes",
                  {40, 0, 182},
                  L"Tx : 040 000 182\r\n\r\nDestination\t: 040\r\nData length\t: 000\r\n",
                  5},
        ShapeCase{"FourBytesHaveAHeaderButNoCrc",
                  {40, 0, 182, 254},
                  L"Tx : 040 000 182 254\r\n\r\nDestination\t: 040\r\nData length\t: 000\r\n"
                  L"Header\t\t: 254 - Simple poll\r\n",
                  7},
        // The data line shows the bytes present, whatever the length byte claims, and the CRC
        // line takes the last byte present as its high byte.
        ShapeCase{"LengthByteLies",
                  {40, 9, 1, 231, 255, 7, 2},
                  L"Tx : 040 009 001 231 255 007 002\r\n\r\nDestination\t: 040\r\n"
                  L"Data length\t: 009\r\nHeader\t\t: 231 - Modify inhibit status\r\n"
                  L"Data\t\t: 255 007\r\nCRC\t\t: 00513 (Low : 001  High : 002)\r\n",
                  9},
        ShapeCase{"RecyclerHeaderHasNoName",
                  {40, 0, 0, 29, 0},
                  L"Tx : 040 000 000 029 000\r\n\r\nDestination\t: 040\r\nData length\t: 000\r\n"
                  L"Header\t\t: 029 - Unknown header\r\nCRC\t\t: 00000 (Low : 000  High : 000)\r\n",
                  9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DissectorTest, LongFrameShowsEveryDataByte) {
    Bytes frame(260);
    std::iota(frame.begin(), frame.end(), 0);  // bytes wrap round after 255
    const Dissection d = Dissect(frame, frame);
    std::wstring data = L"Data\t\t:";
    for (std::size_t k = 4; k + 1 < frame.size(); ++k) {
        wchar_t field[8];
        std::swprintf(field, 8, L" %03d", frame[k]);
        data += field;
    }
    EXPECT_NE(d.text.find(data + L"\r\nCRC\t\t: 00770 (Low : 002  High : 003)\r\n"),
              std::wstring::npos);
    EXPECT_EQ(d.spans.size(), 18u);
    EXPECT_EQ(d.spans.back().offset + d.spans.back().length, d.text.size());
}

struct NameCase {
    bool request;
    std::uint8_t header;
    const wchar_t* name;
};

TEST(DissectorTest, HeaderNames) {
    const NameCase cases[] = {
        {true, 1, L"Reset device"},
        {true, 4, L"Request comms revision"},
        {true, 114, L"Request USB id"},
        {true, 137, L"Switch encryption code"},
        {true, 242, L"Request serial number"},
        {true, 253, L"Address poll"},
        {true, 255, L"Factory set-up and test"},
        {true, 0, kUnknownHeader},
        {true, 5, kUnknownHeader},
        {true, 22, kUnknownHeader},
        {true, 31, kUnknownHeader},
        {true, 113, kUnknownHeader},
        {false, 0, L"Acknowledgement"},
        {false, 5, L"Negative acknowledgement"},
        {false, 1, kUnknownHeader},
        {false, 254, kUnknownHeader},
    };
    for (const NameCase& c : cases) {
        const auto table = c.request ? RequestHeaderNames() : ReplyHeaderNames();
        EXPECT_EQ(std::wstring(FindHeaderName(table, c.header)), c.name) << int{c.header};
    }
    EXPECT_EQ(RequestHeaderNames().size(), 146u);
    EXPECT_EQ(ReplyHeaderNames().size(), 2u);
}

TEST(DissectorTest, LineFeedTextKeepsSpansOnTheirCharacters) {
    const Dissection crlf = Dissect(kPollEcho, kAck);
    const Dissection lf = WithLineFeeds(crlf);
    EXPECT_EQ(lf.text.find(L'\r'), std::wstring::npos);
    ASSERT_EQ(lf.spans.size(), crlf.spans.size());
    for (std::size_t i = 0; i < lf.spans.size(); ++i) {
        std::wstring before = crlf.text.substr(crlf.spans[i].offset, crlf.spans[i].length);
        for (auto at = before.find(L"\r\n"); at != std::wstring::npos; at = before.find(L"\r\n")) {
            before.erase(at, 1);
        }
        EXPECT_EQ(lf.text.substr(lf.spans[i].offset, lf.spans[i].length), before);
    }
}

TEST(DissectorTest, BufferLastText) {
    EXPECT_EQ(BufferLastText({}, {}), L"Tx = No command sent yet\r\nRx = Not a bean\r\n");
    EXPECT_EQ(BufferLastText(kPollEcho, {}), L"Tx = 040 000 182 254 033\r\nRx = Not a bean\r\n");
    EXPECT_EQ(BufferLastText(kPollEcho, kAck),
              L"Tx = 040 000 182 254 033\r\nRx = 001 000 048 000 055\r\n");
}

// The dialog paints exactly the dissector's spans, each in its field's hue made to read on the
// palette in use (light or dark), and leaves every other character alone.
TEST(DebugDialogTest, ColoursFixedPitchAndTitle) {
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? test::DarkPalette() : QApplication::style()->standardPalette());
        CDebugDialog dialog(kPollEcho, {1, 0, 48, 5}, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorlin - Debug Last"));
        QTextEdit* box = dialog.TextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->document()->defaultFont().fixedPitch());
        const QColor background = box->palette().color(QPalette::Base);

        const Dissection expected = WithLineFeeds(Dissect(kPollEcho, Bytes{1, 0, 48, 5}));
        EXPECT_EQ(box->toPlainText().toStdWString(), expected.text);
        std::vector<std::optional<Rgb>> colourAt(expected.text.size());
        for (const ColouredSpan& span : expected.spans) {
            for (std::size_t i = span.offset; i < span.offset + span.length; ++i)
                colourAt[i] = span.colour;
        }
        int coloured = 0;
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                for (int i = 0; i < fragment.length(); ++i) {
                    const std::size_t at = static_cast<std::size_t>(fragment.position() + i);
                    ASSERT_LT(at, colourAt.size());
                    if (colourAt[at]) {
                        const QColor painted = format.foreground().color();
                        const QColor field(colourAt[at]->red, colourAt[at]->green,
                                           colourAt[at]->blue);
                        EXPECT_EQ(painted.hslHue(), field.hslHue()) << at;
                        EXPECT_GE(ContrastRatio(painted, background), 4.5) << at;
                        ++coloured;
                    } else {
                        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << at;
                    }
                }
            }
        }
        EXPECT_GT(coloured, 100);
        // A 4-byte reply: its header is named, and there is no CRC line.
        EXPECT_TRUE(box->toPlainText().contains(
            QStringLiteral("Header\t\t: 005 - Negative acknowledgement")));
        EXPECT_EQ(box->toPlainText().count(QStringLiteral("CRC")), 1);

        // The logo's name on the window's background.
        CLogoView logo(44, true);
        EXPECT_GE(ContrastRatio(logo.NameColour(), logo.palette().color(QPalette::Window)), 4.5);
    }
    QApplication::setPalette(before);
    // A colour that reads already is kept as it is.
    EXPECT_EQ(Readable(QColor(0, 0, 255), Qt::white), QColor(0, 0, 255));
}

}  // namespace
}  // namespace quorlin
