#include "recycler/recycler_commands.h"

#include <algorithm>
#include <cstdio>

namespace quorlin {
namespace {

enum class Reading { Failed, Shaped };

// The common start of every recycler reading: validation, then `label = ` and "OK" when the
// reply carries exactly `length` data bytes, "???" and the line end otherwise. On Shaped the
// caller appends its details and the closing line end.
Reading ReadFixedLength(const wchar_t* label, std::size_t length, const Bytes& echo,
                        const Bytes& reply, const CccTalkHeader& command, std::wstring& text) {
    text = ValidateReply(echo, reply, command);
    if (!text.empty()) return Reading::Failed;
    text = std::wstring(label) + L" = ";
    if (reply[1] != length) {
        text += std::wstring(L"???") + kLineEnd;
        return Reading::Failed;
    }
    text += L"OK";
    return Reading::Shaped;
}

std::wstring NumberLine(const wchar_t* label, int value) {
    wchar_t number[16];
    std::swprintf(number, 16, L" %d", value);
    return std::wstring(label) + number + kLineEnd;
}

std::uint8_t RotateLeft2(std::uint8_t b) {
    return static_cast<std::uint8_t>((b << 2) | (b >> 6));
}

struct StatusBitText {
    const wchar_t* set;
    const wchar_t* clear;
};

constexpr StatusBitText kStatusBits[8] = {
    {L"Recycle not connect", L"Recycle connect"},
    {L"FULL", L"not FULL"},
    {L"EMPTY", L"not EMPTY"},
    {L"DOOR open", L"DOOR close"},
    {L"UNIT disable", L"UNIT enable"},
    {L"Recycle error", L"Recycle error nothing"},
    {L"Entrance BILL remain", L"Entrance BILL nothing"},
    {L"Varidator error", L"Validator error nothing"},
};

}  // namespace

EightBytes DeriveDispenseKey(bool encrypt, const EightBytes& cipherKey, const EightBytes& pumpRng) {
    EightBytes key;
    if (encrypt) {
        key.fill(kEncryptedDispenseKeyFiller);
        return key;
    }
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(RotateLeft2(cipherKey[i]) + pumpRng[i]);
    return key;
}

std::array<const wchar_t*, 8> RecyclerStatusTexts(std::uint8_t status) {
    std::array<const wchar_t*, 8> texts{};
    for (std::size_t bit = 0; bit < 8; ++bit)
        texts[bit] = (status >> bit) & 1 ? kStatusBits[bit].set : kStatusBits[bit].clear;
    return texts;
}

std::wstring CipherKeyText(const EightBytes& key) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%02x %02x %02x %02x %02x %02x %02x %02x", key[0], key[1], key[2],
                  key[3], key[4], key[5], key[6], key[7]);
    return text;
}

CccTalkH23::CccTalkH23(unsigned destination, EightBytes& cipherKey, COperatorSide& page)
    : cipherKey_(cipherKey), page_(page) {
    BuildRequest(destination, EHeader::RecyclerRequestCipherKey);
}
ReplyResult CccTalkH23::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    if (ReadFixedLength(L"Request cipher key", cipherKey_.size(), echo, reply, *this, text) ==
        Reading::Failed)
        return ReplyFailed;
    const auto data = ReplyData(reply);
    std::copy(data.begin(), data.end(), cipherKey_.begin());
    page_.ShowCipherKey(cipherKey_);
    text += kLineEnd;
    return ReplyOk;
}

CccTalkH24::CccTalkH24(unsigned destination, std::uint8_t unit) {
    BuildRequest(destination, EHeader::RecyclerRequestVariableSet, {unit});
}
ReplyResult CccTalkH24::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    if (ReadFixedLength(L"Request variable set", 2, echo, reply, *this, text) == Reading::Failed)
        return ReplyFailed;
    text += kLineEnd;
    text += NumberLine(L"  KEY = ", reply[4]);
    text += NumberLine(L"  MC  = ", reply[5]);
    return ReplyOk;
}

CccTalkH26::CccTalkH26(unsigned destination, std::uint8_t unit) {
    BuildRequest(destination, EHeader::RecyclerRequestTotalCount, {unit});
}
ReplyResult CccTalkH26::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    if (ReadFixedLength(L"Request Total Count", 9, echo, reply, *this, text) == Reading::Failed)
        return ReplyFailed;
    text += kLineEnd;
    // Three counts of three decimal digits each, units first.
    const auto d = ReplyData(reply);
    const wchar_t* labels[3] = {L"  IN = ", L"  OUT = ", L"  STR = "};
    for (std::size_t k = 0; k < 3; ++k)
        text += NumberLine(labels[k], d[3 * k] + 10 * d[3 * k + 1] + 100 * d[3 * k + 2]);
    return ReplyOk;
}

CccTalkH28::CccTalkH28(unsigned destination, std::uint8_t unit, std::uint8_t count,
                       const EightBytes& pumpRng, const EightBytes& cipherKey,
                       EightBytes& dispenseKey, bool encrypt) {
    dispenseKey = DeriveDispenseKey(encrypt, cipherKey, pumpRng);
    Bytes data;
    data.reserve(10);
    data.push_back(unit);
    data.insert(data.end(), dispenseKey.begin(), dispenseKey.end());
    data.push_back(count);
    BuildRequest(destination, EHeader::RecyclerDispense, data);
}
ReplyResult CccTalkH28::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    return ReplyOneByteAck(L"Dispence ORVAN-RC bills", echo, reply, *this, text);
}

CccTalkH29::CccTalkH29(unsigned destination, std::uint8_t unit, COperatorSide& page) : page_(page) {
    BuildRequest(destination, EHeader::RecyclerRequestStatus, {unit});
}
ReplyResult CccTalkH29::ProcessReply(const Bytes& echo, const Bytes& reply, std::wstring& text) {
    if (ReadFixedLength(L"Request ORVAN-RC status", status_.size(), echo, reply, *this, text) ==
        Reading::Failed)
        return ReplyFailed;
    const auto data = ReplyData(reply);
    std::copy(data.begin(), data.end(), status_.begin());
    page_.ShowRecyclerStatus(status_);
    text += kLineEnd;
    return ReplyOk;
}

}  // namespace quorlin
