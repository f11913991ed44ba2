#include "commands/bill_handling.h"

#include <string>

#include "commands/inhibit.h"
#include "link/device_text.h"

namespace quorlin {
namespace {

constexpr std::uint8_t kEscrowEmpty = 254;
constexpr std::uint8_t kRouteFailed = 255;

// The two letters of a country code, first letter (high byte) first on the wire.
Bytes CountryLetters(long country) {
    const auto code = static_cast<std::uint16_t>(country & 0xFFFF);
    return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
}

const wchar_t* YesNo(bool set) {
    return set ? L"Yes" : L"No";
}

}  // namespace

// The device may report up to 255 decimal places, and 10^places overflows every integer type
// from 20 places on (a signed 32-bit one from 10). Instead of dividing, the point is placed in
// the decimal digits of the value itself: left-pad them with zeros to places + 1 digits and put
// the point before the last `places` of them. That prints the same digits as integer division
// wherever that works, and the right ones everywhere else (1 with 12 places: 0.000000000001).
std::wstring ScaledValueText(std::uint64_t value, unsigned places) {
    std::wstring digits = std::to_wstring(value);
    if (places == 0) return digits + L".0";
    if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), L'0');
    digits.insert(digits.size() - places, 1, L'.');
    return digits;
}

CccTalkH152::CccTalkH152(unsigned destination) {
    BuildRequest(destination, EHeader::RequestBillOperatingMode);
}
ReplyResult CccTalkH152::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const bool known = reply[1] == 1;
    text = std::wstring(L"[ Operating Mode ]") + kLineEnd;
    text += L"Use stacker = ";
    text += known ? YesNo(reply[4] & 0x01) : L"???";
    text += kLineEnd;
    text += L"Use escrow  = ";
    text += known ? YesNo(reply[4] & 0x02) : L"???";
    text += kLineEnd;
    return known ? ReplyOk : ReplyFailed;
}

CccTalkH154::CccTalkH154(unsigned destination, unsigned routeCode) {
    BuildRequest(destination, EHeader::RouteBill, {static_cast<std::uint8_t>(routeCode & 0xFF)});
}
ReplyResult CccTalkH154::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const wchar_t* reading = L"???";
    ReplyResult result = ReplyFailed;
    if (reply[1] == 0) {
        reading = L"OK";
        result = ReplyOk;
    } else if (reply[1] == 1 && reply[4] == kEscrowEmpty) {
        reading = L"Escrow is empty";
    } else if (reply[1] == 1 && reply[4] == kRouteFailed) {
        reading = L"Failed to route bill";
    }
    text = std::wstring(L"Route bill = ") + reading + kLineEnd;
    return result;
}

CccTalkH155::CccTalkH155(long country, unsigned destination) {
    BuildRequest(destination, EHeader::RequestBillPosition, CountryLetters(country));
}
ReplyResult CccTalkH155::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const bool known = reply[1] == 2;
    text = L"Bill position = ";
    text +=
        known ? SixteenBitsText(static_cast<std::uint16_t>(reply[4] | (reply[5] << 8))) : L"???";
    text += kLineEnd;
    return known ? ReplyOk : ReplyFailed;
}

CccTalkH156::CccTalkH156(long country, unsigned destination) {
    BuildRequest(destination, EHeader::RequestCountryScalingFactor, CountryLetters(country));
}
ReplyResult CccTalkH156::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    if (reply[1] != 3) {
        text =
            std::wstring(L"Scalling Factor = ???") + kLineEnd + L"Decimal places = ???" + kLineEnd;
        return ReplyFailed;
    }
    factor_ = reply[4] | (reply[5] << 8);
    places_ = reply[6];
    if (factor_ == 0) {
        text = std::wstring(L"Scalling Factor = Not Supported") + kLineEnd;
        return ReplyOk;
    }
    text = L"Scaling factor = " + std::to_wstring(factor_) + kLineEnd;
    text += L"Decimal places = " + std::to_wstring(places_) + kLineEnd;
    // 100 * 65535 needs 23 bits: the products themselves never overflow.
    for (const std::uint64_t bills : {1u, 10u, 100u}) {
        text += L"Example : " + std::to_wstring(bills) + L" > " +
                ScaledValueText(bills * static_cast<std::uint64_t>(factor_), places_) + kLineEnd;
    }
    return ReplyOk;
}

CccTalkH157::CccTalkH157(unsigned destination, unsigned billType) {
    BuildRequest(destination, EHeader::RequestBillId, {static_cast<std::uint8_t>(billType & 0xFF)});
}
ReplyResult CccTalkH157::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    billId_ = BytesAsText(ReplyData(reply));
    text = L"Bill ID = " + DeviceText(billId_) + kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
