// Device text in the log: whatever bytes a device sends as a name, a code, a bill identifier or
// a barcode, what the log shows of them cannot start a line of its own or drive a terminal, and
// reads back one way only.
#include "link/device_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;
using test::Exchange;

TEST(DeviceText, PrintableAsciiAsItIsEverythingElseEscaped) {
    const struct {
        Bytes bytes;
        std::wstring shown;
    } cases[] = {
        {{}, L""},
        {{'I', 'T', 'L', ' ', '~'}, L"ITL ~"},
        {{'\n', 'C', 'r', '\r'}, L"\\x0aCr\\x0d"},
        {{0x1B, '[', '2', 'J', 0x07}, L"\\x1b[2J\\x07"},      // ESC and BEL reach no terminal
        {{0x9B, 0x85, 0x7F, 0x00}, L"\\x9b\\x85\\x7f\\x00"},  // C1, DEL and NUL
        {{0xE9, 0xFF}, L"\\xe9\\xff"},                        // Latin-1 is not ASCII
        {{'a', '\\', 'x', '4', '1'}, L"a\\\\x41"},            // not to be read as the byte 0x41
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceText(c.bytes), c.shown);
        const std::wstring kept(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(DeviceText(kept), c.shown) << "kept one byte a character";
    }
    EXPECT_EQ(DeviceText(std::wstring(L"\x263A")), L"\\u{263a}");
}

// A device that answers a text request with a forged line: the log gets one line for the
// reading, the forged "Credit =" inside it, escaped.
TEST(DeviceText, AForgedLineFromTheDeviceStaysInsideItsReading) {
    const std::string forged = "\nCredit = EU 500.00 (A)\x1b[1A";
    const Bytes data(forged.begin(), forged.end());
    const std::wstring shown = L"\\x0aCredit = EU 500.00 (A)\\x1b[1A";
    const struct {
        int code;
        long argument;
        std::wstring reading;
    } cases[] = {
        {246, 0, L"Manufacturer = " + shown + L"\r\n'Company not registered with BACTA'\r\n"},
        {245, 0, L"Category = " + shown + L"\r\n"},
        {244, 0, L"Product code = " + shown + L"\r\n"},
        {241, 0, L"Software revision = " + shown + L"\r\n"},
        {192, 0, L"Build code = " + shown + L"\r\n"},
        {129, 0, L"Barcode Data = " + shown + L"\r\n"},
        {157, 1, L"Bill ID = " + shown + L"\r\n"},
        {145, 0, L"Currency revision = " + shown + L"\r\n"},
    };
    for (const auto& c : cases) {
        CFakeHost host;
        CTransactionEngine engine(host);
        const std::wstring log =
            Exchange(engine, host, c.code, c.argument, BuildMessage(1, 0, data));
        EXPECT_EQ(log, c.reading) << c.code;
    }
}

}  // namespace
}  // namespace quorlin
