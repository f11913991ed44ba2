#include "commands/capabilities.h"

#include <string>

namespace quorlin {

// Every name is 26 characters so that the " = " of the eight lines line up in the log.
const std::array<const wchar_t*, 8> kOptionFlagNames = {
    L"Stacker supported         ", L"Escrow supported          ", L"Individual accept counters",
    L"Individual error counters ", L"Non-volatile counters     ", L"Bill teach supported      ",
    L"Bill security supported   ", L"Remote bill programming   ",
};

const std::array<const wchar_t*, 4> kMemoryTypeTexts = {
    L"volatile ( lost on reset )",
    L"volatile ( lost on power-down )",
    L"permanent ( limited use )",
    L"permanent ( unlimited use )",
};

// Coin and bill devices share one list of self-check fault codes; a validator reports only
// some of them, but any may come back.
const std::array<const wchar_t*, 54> kFaultCodeTexts = {
    L"Passed",
    L"EEPROM checksum corrupted",
    L"Fault on inductive coils",
    L"Fault on credit sensor",
    L"Fault on piezo sensor",
    L"Fault on reflective sensor",
    L"Fault on diameter sensor",
    L"Fault on wake-up sensor",
    L"Fault on sorter exit sensors",
    L"NVRAM checksum corrupted",
    L"Coin dispensing error",
    L"Low level sensor error",
    L"High level sensor error",
    L"Coin counting error",
    L"Keypad error",
    L"Button error",
    L"Display error",
    L"Coin auditing error",
    L"Fault on reject sensor",
    L"Fault on coin return mechanism",
    L"Fault on C.O.S. mechanism",
    L"Fault on rim sensor",
    L"Fault on thermistor",
    L"Payout motor fault",
    L"Payout timeout",
    L"Payout jammed",
    L"Payout sensor fault",
    L"Level sensor error",
    L"Personality module not fitted",
    L"Personality checksum corrupted",
    L"ROM checksum mismatch",
    L"Missing slave device",
    L"Internal comms bad",
    L"Supply voltage outside operating limits",
    L"Temperature outside operating limits",
    L"D.C.E. fault",
    L"Fault on bill validation sensor",
    L"Fault on bill transport motor",
    L"Fault on stacker",
    L"Bill jammed",
    L"RAM test fail",
    L"Fault on string sensor",
    L"Accept gate failed open",
    L"Accept gate failed closed",
    L"Stacker missing",
    L"Stacker full",
    L"Flash memory erase fail",
    L"Flash memory write fail",
    L"Slave device not responding",
    L"Fault on opto sensor",
    L"Battery fault",
    L"Door open",
    L"Microswitch fault",
    L"RTC fault",
};

namespace {

std::wstring Plural(unsigned count) {
    return count >= 2 ? L"s" : L"";
}

// One direction of memory access: a block count (0 meaning 256) and the bytes in a block; no
// bytes in a block means the device offers nothing.
std::wstring MemoryAccessText(std::uint8_t blocksByte, std::uint8_t bytesPerBlock) {
    if (bytesPerBlock == 0) return L"None available";
    const unsigned blocks = blocksByte == 0 ? 256 : blocksByte;
    return std::to_wstring(blocks) + L" block" + Plural(blocks) + L", size " +
           std::to_wstring(bytesPerBlock) + L" byte" + Plural(bytesPerBlock);
}

}  // namespace

CccTalkH213::CccTalkH213(unsigned destination) {
    BuildRequest(destination, EHeader::RequestOptionFlags);
}
ReplyResult CccTalkH213::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    const bool known = reply[1] == 1;
    text = std::wstring(L"[ Option Flags ]") + kLineEnd;
    for (std::size_t bit = 0; bit < kOptionFlagNames.size(); ++bit) {
        text += kOptionFlagNames[bit];
        text += L" = ";
        text += known ? ((reply[4] >> bit) & 1 ? L"Yes" : L"No") : L"???";
        text += kLineEnd;
    }
    return known ? ReplyOk : ReplyFailed;
}

CccTalkH216::CccTalkH216(unsigned destination) {
    BuildRequest(destination, EHeader::RequestDataStorageAvailability);
}
ReplyResult CccTalkH216::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    if (reply[1] != 5) {
        text = std::wstring(L"Memory type = ???") + kLineEnd + L"Read support = ???" + kLineEnd +
               L"Write support = ???" + kLineEnd;
        return ReplyFailed;
    }
    const std::uint8_t type = reply[4];
    text = L"Memory type = ";
    text += type < kMemoryTypeTexts.size() ? std::wstring(kMemoryTypeTexts[type])
                                           : L"Unknown memory type " + std::to_wstring(type);
    text += kLineEnd;
    text += L"Read support = " + MemoryAccessText(reply[5], reply[6]) + kLineEnd;
    text += L"Write support = " + MemoryAccessText(reply[7], reply[8]) + kLineEnd;
    return ReplyOk;
}

CccTalkH232::CccTalkH232(unsigned destination) {
    BuildRequest(destination, EHeader::PerformSelfCheck);
}
ReplyResult CccTalkH232::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    text = ValidateReply(echo, reply, *this);
    if (!text.empty()) return ReplyFailed;
    text = L"Self test = ";
    const std::uint8_t length = reply[1];
    if (length == 0) {
        text += L"OK";
        text += kLineEnd;
        return ReplyOk;
    }
    if (length != 1 && length != 2) {
        text += L"???";
        text += kLineEnd;
        return ReplyFailed;
    }
    const std::uint8_t fault = reply[4];
    if (fault < kFaultCodeTexts.size()) {
        text += kFaultCodeTexts[fault];
    } else if (fault == kUnspecifiedFault) {
        text += L"Unspecified fault code";
    } else {
        text += L"???";
    }
    // The extra byte narrows the fault down (which sensor, which bill type); shown as sent.
    if (length == 2) text += L" ( " + std::to_wstring(reply[5]) + L" )";
    text += kLineEnd;
    return fault == 0 ? ReplyOk : ReplyFailed;
}

}  // namespace quorlin
