#include "commands/bill_events.h"

#include <iterator>

#include "commands/bill_handling.h"
#include "commands/header.h"
#include "commands/header_id.h"
#include "link/device_text.h"

namespace quorlin {
namespace {

constexpr int kCounterAfterReset = 0;
constexpr int kEscrowEvent = 1;  // result B of a bill held in escrow

// Status and error events (result A = 0), by result B.
constexpr const wchar_t* kEventTexts[] = {
    L"Master inhibit active",
    L"Bill returned from escrow",
    L"Invalid bill ( due to validation fail )",
    L"Invalid bill ( due to transport problem )",
    L"Inhibited bill ( on serial )",
    L"Inhibited bill ( on DIP switches )",
    L"Bill jammed in transport ( unsafe mode )",
    L"Bill jammed in stacker",
    L"Bill pulled backwards",
    L"Bill tamper",
    L"Stacker OK",
    L"Stacker removed",
    L"Stacker inserted",
    L"Stacker faulty",
    L"Stacker full",
    L"Stacker jammed",
    L"Bill jammed in transport ( safe mode )",
    L"Opto fraud detected",
    L"String fraud detected",
    L"Anti-string mechanism faulty",
    L"Barcode detected",
};
constexpr int kEventTextCount = static_cast<int>(std::size(kEventTexts));

// The number in characters 2 to 5 of a bill identifier (its value digits): leading blanks are
// skipped, then decimal digits are read up to the first other character; 0 when there are none.
std::uint64_t IdentifierValue(const std::wstring& name) {
    const std::wstring digits = name.size() > 2 ? name.substr(2, 4) : std::wstring{};
    std::size_t i = digits.find_first_not_of(L' ');
    std::uint64_t value = 0;
    for (; i < digits.size() && digits[i] >= L'0' && digits[i] <= L'9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(digits[i] - L'0');
    return value;
}

}  // namespace

NewBillEvents CountNewBillEvents(int last, int counter) {
    NewBillEvents news;
    if (counter == last || last < 0 || counter == kCounterAfterReset) return news;
    // The counter runs 1 to 255 and then wraps to 1.
    int n = counter - last;
    if (last >= counter) n += 255;
    // A counter that went down to a few events, further than a wrap with at most a reply's
    // worth of events explains, has two readings: the counter wrapped past 255 after more
    // events than a reply holds (all five entries are new and the rest are gone), or the
    // device was reset since the last good poll (its counter restarted from 0) and only
    // `counter` entries are new. Nothing tells them apart, so every entry the reply holds is
    // shown, the older ones marked as new only under the wrap, and the loss the wrap would
    // mean is reported.
    if (counter < last && counter <= kBillEventsPerReply && n > kBillEventsPerReply) {
        news.wrapOrReset = true;
        news.eventsIfWrapped = n;
    }
    // A reply holds the five newest events; older ones are gone.
    if (n > kBillEventsPerReply) {
        news.lost = n - kBillEventsPerReply;
        n = kBillEventsPerReply;
    }
    news.fresh = n;
    return news;
}

std::wstring BillEventText(int value, const std::wstring& billName) {
    const int a = value >> 8;
    const int b = value & 0xFF;
    if (a != 0) {
        if (b == 0)
            return L"Credit = " + (billName.empty() ? std::to_wstring(a) : DeviceText(billName));
        if (b == kEscrowEvent) return L"Bill type " + std::to_wstring(a) + L" held in escrow";
        return L"???";
    }
    return b < kEventTextCount ? kEventTexts[b] : L"???";
}

std::wstring LostEventsText(int lost) {
    return L"<<< " + std::to_wstring(lost) + (lost == 1 ? L" event" : L" events") + L" lost >>>";
}

std::wstring LostOrInDoubtText(int last, int counter, const NewBillEvents& news) {
    if (!news.wrapOrReset) return news.lost > 0 ? LostEventsText(news.lost) + kLineEnd : L"";
    std::wstring text =
        L"<<< Event counter " + std::to_wstring(last) + L" -> " + std::to_wstring(counter) +
        L": a wrap past 255 (" + std::to_wstring(news.eventsIfWrapped) + L" events, " +
        std::to_wstring(news.lost) + L" of them lost) or a device reset (" +
        std::to_wstring(counter) + (counter == 1 ? L" event" : L" events") + L") >>>" + kLineEnd;
    if (const int inDoubt = kBillEventsPerReply - counter; inDoubt > 0)
        text += L"<<< In doubt: the first " + std::to_wstring(inDoubt) +
                (inDoubt == 1 ? L" event" : L" events") + L" below " +
                (inDoubt == 1 ? L"is" : L"are") + L" new only if the counter wrapped >>>" +
                kLineEnd;
    return text;
}

// Identifier "GB0005A" with factor 100 and 2 places becomes "GB 5.00 (A)": the country code,
// the value times the factor shown with `places` decimals, and the issue letter. The amount is
// at most 9999 * 65535 and is written as a decimal string, so any number of places (the reply
// allows up to 255) is exact: no power of ten is ever computed. Characters missing from a
// short identifier are left out.
std::wstring ScaledBillName(const std::wstring& name, std::uint32_t factor, unsigned places) {
    const std::uint64_t amount = IdentifierValue(name) * factor;
    const std::wstring country = name.substr(0, 2);
    const std::wstring issue = name.size() > 6 ? name.substr(6, 1) : std::wstring{};
    return country + L" " + ScaledValueText(amount, places) + L" (" + issue + L")";
}

long CountryOf(const std::wstring& name) {
    auto letter = [&](std::size_t i) { return i < name.size() ? (name[i] & 0xFF) : 0; };
    return static_cast<long>(letter(0)) * 256 + letter(1);
}

bool IsBusyReply(const Bytes& reply) {
    return HasValidLengthAndCrc(reply) && reply[1] == 0 && reply[3] == HeaderByte(EHeader::Busy);
}

}  // namespace quorlin
