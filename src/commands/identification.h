// Identification: equipment category, product code, serial number, software revision,
// manufacturer, variable set and polling priority. None of them sends data.
#pragma once

#include <functional>
#include <locale>
#include <span>
#include <string>

#include "commands/header.h"
#include "commands/simple_commands.h"

namespace quorlin {

// Rows of the simple command table.
using CccTalkH241 = CSimple<EHeader::RequestSoftwareRevision>;     // (destination)
using CccTalkH244 = CSimple<EHeader::RequestProductCode>;          // (destination)
using CccTalkH245 = CSimple<EHeader::RequestEquipmentCategoryId>;  // (destination)

class CccTalkH242 : public CccTalkHeader {  // request serial number
  public:
    explicit CccTalkH242(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH246 : public CccTalkHeader {  // request manufacturer id
  public:
    explicit CccTalkH246(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH247 : public CccTalkHeader {  // request variable set
  public:
    explicit CccTalkH247(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

class CccTalkH249 : public CccTalkHeader {  // request polling priority
  public:
    explicit CccTalkH249(unsigned destination);
    ReplyResult ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) override;
};

// One row of the manufacturer list: the code a device answers with and the company's name.
struct CManufacturer {
    const wchar_t* code;
    const wchar_t* company;
};

// The registered manufacturers, in alphabetical order of company name.
std::span<const CManufacturer> Manufacturers();

// The company for a manufacturer code (whole text, exact letter case, first match in list
// order), or nullptr when the code is not registered.
const wchar_t* FindManufacturer(const std::wstring& code);

// The serial number is shown with the digit grouping of the operator's locale. All such
// formatting goes through one formatter, which the window, the command-line front end and
// tests may replace; an empty function puts the default back. The default uses the user's
// locale (std::locale("")), or the classic "C" locale (no grouping) when the environment names
// a locale the system does not have.
using SerialNumberFormatter = std::function<std::wstring(long)>;
void SetSerialNumberFormatter(SerialNumberFormatter formatter);
std::wstring FormatSerialNumber(long number);

// A formatter that groups digits as `locale` does, without a fractional part.
SerialNumberFormatter LocaleSerialNumberFormatter(const std::locale& locale);

}  // namespace quorlin
