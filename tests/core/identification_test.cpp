#include "commands/identification.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_host.h"
#include "reading_cases.h"

namespace quorlin {
namespace {

using test::Reply;

// An English-style grouping that does not depend on which locales the machine has.
class CommaGrouping : public std::numpunct<wchar_t> {
  protected:
    wchar_t do_thousands_sep() const override { return L','; }
    std::string do_grouping() const override { return "\3"; }
};

std::locale EnglishLike() {
    return std::locale(std::locale::classic(), new CommaGrouping);
}

// Restores the default formatter (and the environment) whatever a test changed.
class IdentificationTest : public ::testing::Test {
  protected:
    void SetUp() override { SetSerialNumberFormatter(LocaleSerialNumberFormatter(EnglishLike())); }
    void TearDown() override { SetSerialNumberFormatter({}); }
};

// Bytes of a UTF-8 line as wide characters (the reference list has one non-ASCII name).
std::wstring FromUtf8(const std::string& s) {
    std::wstring out;
    for (std::size_t k = 0; k < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        wchar_t ch = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra && k + i < s.size(); ++i) ch = (ch << 6) | (s[k + i] & 0x3F);
        out.push_back(ch);
        k += 1 + extra;
    }
    return out;
}

TEST_F(IdentificationTest, ManufacturerTableIsTheReferenceList) {
    std::ifstream file(QUORLIN_DATA_DIR "/cctalk-manufacturers.tsv");
    ASSERT_TRUE(file.is_open());
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        rows.emplace_back(FromUtf8(line.substr(0, tab)), FromUtf8(line.substr(tab + 1)));
    }
    const auto table = Manufacturers();
    ASSERT_EQ(table.size(), rows.size());
    EXPECT_EQ(table.size(), 27u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(table[k].code, rows[k].first);
        EXPECT_EQ(table[k].company, rows[k].second);
    }
}

TEST_F(IdentificationTest, WorkedRequests) {
    const struct {
        Bytes request;
        std::uint8_t header;
    } cases[] = {
        {CccTalkH241(40).GetRequest(), 241}, {CccTalkH242(40).GetRequest(), 242},
        {CccTalkH244(40).GetRequest(), 244}, {CccTalkH245(40).GetRequest(), 245},
        {CccTalkH246(40).GetRequest(), 246}, {CccTalkH247(40).GetRequest(), 247},
        {CccTalkH249(40).GetRequest(), 249},
    };
    for (const auto& c : cases) EXPECT_EQ(c.request, BuildMessage(40, c.header));
}

TEST_F(IdentificationTest, Readings) {
    test::CReadingCase cases[] = {
        {std::make_unique<CccTalkH245>(40), Reply({'B', 'i', 'l', 'l'}), L"Category = Bill\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH245>(40), Reply({}), L"Category = \r\n", ReplyOk},
        {std::make_unique<CccTalkH244>(40), Reply({'N', 'V', '9'}), L"Product code = NV9\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH241>(40), Reply({'1', '.', '2'}), L"Software revision = 1.2\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({0x39, 0x30, 0x00}), L"Serial no. = 12,345\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({0x40, 0x42, 0x0F, 0x00}),
         L"Serial no. = 1,000,000\r\n", ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({0x00, 0x00, 0x00, 0x80}),
         L"Serial no. = -2,147,483,648\r\n", ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({0xFF, 0xFF, 0xFF, 0xFF}), L"Serial no. = -1\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({0xFF, 0xFF, 0xFF}),
         L"Serial no. = 16,777,215\r\n", ReplyOk},
        {std::make_unique<CccTalkH242>(40), Reply({1, 2}), L"Serial no. = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH242>(40), Reply({1, 2, 3, 4, 5}), L"Serial no. = ???\r\n",
         ReplyFailed},
        {std::make_unique<CccTalkH246>(40), Reply({'I', 'T', 'L'}),
         L"Manufacturer = ITL\r\n'Innovative Technology Ltd'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({'I', 'L'}),
         L"Manufacturer = IL\r\n'Industrias Lorenzo'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({'W', 'H', 'M'}),
         L"Manufacturer = WHM\r\n'WH M\u00fcnzpr\u00fcfer'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({'i', 't', 'l'}),
         L"Manufacturer = itl\r\n'Company not registered with BACTA'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({'I', 'T', 'L', ' '}),
         L"Manufacturer = ITL \r\n'Company not registered with BACTA'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({'X', 'Y', 'Z'}),
         L"Manufacturer = XYZ\r\n'Company not registered with BACTA'\r\n", ReplyOk},
        {std::make_unique<CccTalkH246>(40), Reply({}), L"Manufacturer = ???", ReplyFailed},
        {std::make_unique<CccTalkH247>(40), Reply({16, 2}),
         L"No. of bills supported = 16\r\nNo. of banks supported = 2\r\n", ReplyOk},
        {std::make_unique<CccTalkH247>(40), Reply({16, 2, 0}),
         L"No. of bills supported = ???\r\nNo. of banks supported = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH249>(40), Reply({0, 0}),
         L"Polling priority = Refer to product manual\r\n", ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({0, 255}),
         L"Polling priority = Uses hardware handshake line\r\n", ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({0, 7}),
         L"Polling priority = 7Unknown polling time code 0\r\n", ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({2, 20}), L"Polling priority = 20x10 ms\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({1, 200}), L"Polling priority = 200ms\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({9, 1}), L"Polling priority = 1years\r\n",
         ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({10, 3}),
         L"Polling priority = 3Unknown polling time code 10\r\n", ReplyOk},
        {std::make_unique<CccTalkH249>(40), Reply({2}), L"Polling priority = ???\r\n", ReplyFailed},
        {std::make_unique<CccTalkH249>(40), Bytes{}, L"Error : Slave is not responding\r\n",
         ReplyFailed},
    };
    test::ExpectReadings(cases);
}

TEST_F(IdentificationTest, SerialNumberGoesThroughTheInjectedFormatter) {
    std::vector<long> seen;
    SetSerialNumberFormatter([&seen](long n) {
        seen.push_back(n);
        return std::wstring(L"<n>");
    });
    CccTalkH242 command(40);
    std::wstring text;
    command.ProcessReply(command.GetRequest(), Reply({0x39, 0x30, 0x00}), text);
    EXPECT_EQ(text, L"Serial no. = <n>\r\n");
    EXPECT_EQ(seen, (std::vector<long>{12345}));
}

// A locale name the machine does not have must not break the reading: no grouping then.
TEST_F(IdentificationTest, DefaultFormatterFallsBackWhenTheLocaleIsMissing) {
    const char* old = std::getenv("LC_ALL");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("LC_ALL", "xx_QQ.NOT-A-CHARSET", 1);
    SetSerialNumberFormatter({});
    EXPECT_EQ(FormatSerialNumber(1234567), L"1234567");
    SetSerialNumberFormatter({});  // the next default reads the restored environment
    if (saved) {
        setenv("LC_ALL", saved->c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
}  // namespace quorlin
