#include "commands/identification.h"

#include <array>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "link/device_text.h"

namespace quorlin {
namespace {

// The public ccTalk manufacturer list, in alphabetical order of company name, spellings as
// published there ("Intergrated" included).
constexpr CManufacturer kManufacturers[] = {
    {L"AES", L"Aardvark Embedded Solutions Ltd"},
    {L"ALB", L"Alberici"},
    {L"ANI", L"AlfaNet informatika d.o.o"},
    {L"AST", L"AstroSystems Ltd"},
    {L"AZK", L"Azkoyen"},
    {L"CMG", L"Comestero Group"},
    {L"CCC", L"Crane CashCode Company"},
    {L"CPS", L"Crane Payment Solutions"},
    {L"ECP", L"Encopim SL"},
    {L"GTD", L"Gaming Technology Distribution"},
    {L"HIM", L"Himecs"},
    {L"IL", L"Industrias Lorenzo"},
    {L"ITL", L"Innovative Technology Ltd"},
    {L"INT", L"Intergrated Technology Ltd"},
    {L"ICT", L"International Currency Technologies"},
    {L"JCM", L"Japan Cash Machine"},
    {L"JOF", L"Jofemar"},
    {L"KUK", L"Kuky"},
    {L"MEI", L"Mars Electronics International"},
    {L"MSC", L"Microsystem Controls (Microcoin)"},
    {L"MCI", L"Money Controls (International)"},
    {L"NRI", L"National Rejectors Inc"},
    {L"PMD", L"Phoenix Mecano Digital"},
    {L"SEL", L"Starpoint Electrics Ltd"},
    {L"TQP", L"Telequip / Crane"},
    {L"WFT", L"Weavefuture Inc"},
    {L"WHM", L"WH M\u00fcnzpr\u00fcfer"},
};

// Index = unit code; 0 is not a unit (it marks the two special readings).
constexpr std::array<const wchar_t*, 10> kPollingUnits = {
    nullptr, L"ms", L"x10 ms", L"secs", L"mins", L"hours", L"days", L"weeks", L"months", L"years",
};

std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();  // LANG or LC_* name a locale that is not installed
    }
}

SerialNumberFormatter& CurrentFormatter() {
    static SerialNumberFormatter formatter;
    return formatter;
}

}  // namespace

std::span<const CManufacturer> Manufacturers() {
    return kManufacturers;
}

const wchar_t* FindManufacturer(const std::wstring& code) {
    for (const auto& m : kManufacturers)
        if (code == m.code) return m.company;
    return nullptr;
}

SerialNumberFormatter LocaleSerialNumberFormatter(const std::locale& locale) {
    return [locale](long number) {
        std::wostringstream out;
        out.imbue(locale);
        out << number;  // an integer: grouping, no fractional part to cut off
        return out.str();
    };
}

void SetSerialNumberFormatter(SerialNumberFormatter formatter) {
    CurrentFormatter() = std::move(formatter);
}

std::wstring FormatSerialNumber(long number) {
    SerialNumberFormatter& formatter = CurrentFormatter();
    if (!formatter) formatter = LocaleSerialNumberFormatter(UserLocale());
    return formatter(number);
}

CccTalkH242::CccTalkH242(unsigned destination) {
    BuildRequest(destination, EHeader::RequestSerialNumber);
}
ReplyResult CccTalkH242::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const auto data = ReplyData(reply);
    text = L"Serial no. = ";
    if (data.size() != 3 && data.size() != 4) {
        text += L"???";
        text += kLineEnd;
        return ReplyFailed;
    }
    std::uint32_t number = 0;
    for (std::size_t k = data.size(); k-- > 0;) number = (number << 8) | data[k];
    // Four bytes are read as a signed 32-bit number, so a top byte of 0x80 or more shows as
    // negative, as devices and their labels have it.
    text += FormatSerialNumber(static_cast<std::int32_t>(number));
    text += kLineEnd;
    return ReplyOk;
}

CccTalkH246::CccTalkH246(unsigned destination) {
    BuildRequest(destination, EHeader::RequestManufacturerId);
}
ReplyResult CccTalkH246::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    if (reply[1] == 0) {
        // The one reading written without a line end; the next log text follows on its line.
        text = L"Manufacturer = ???";
        return ReplyFailed;
    }
    const std::wstring code = BytesAsText(ReplyData(reply));
    const wchar_t* company = FindManufacturer(code);
    text = L"Manufacturer = " + DeviceText(code) + kLineEnd;
    text += L"'";
    text += company != nullptr ? company : L"Company not registered with BACTA";
    text += L"'";
    text += kLineEnd;
    return ReplyOk;
}

CccTalkH247::CccTalkH247(unsigned destination) {
    BuildRequest(destination, EHeader::RequestVariableSet);
}
ReplyResult CccTalkH247::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const bool known = reply[1] == 2;
    text = L"No. of bills supported = " + (known ? std::to_wstring(reply[4]) : L"???") + kLineEnd;
    text += L"No. of banks supported = " + (known ? std::to_wstring(reply[5]) : L"???") + kLineEnd;
    return known ? ReplyOk : ReplyFailed;
}

CccTalkH249::CccTalkH249(unsigned destination) {
    BuildRequest(destination, EHeader::RequestPollingPriority);
}
ReplyResult CccTalkH249::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Polling priority = ";
    if (reply[1] != 2) {
        text += L"???";
        text += kLineEnd;
        return ReplyFailed;
    }
    const std::uint8_t unit = reply[4];
    const std::uint8_t value = reply[5];
    if (unit == 0 && value == 0) {
        text += L"Refer to product manual";
    } else if (unit == 0 && value == 255) {
        text += L"Uses hardware handshake line";
    } else if (unit >= 1 && unit < kPollingUnits.size()) {
        text += std::to_wstring(value) + kPollingUnits[unit];
    } else {
        text += std::to_wstring(value) + L"Unknown polling time code " + std::to_wstring(unit);
    }
    text += kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
