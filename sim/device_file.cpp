#include "device_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace quorlin {
namespace {

constexpr std::size_t kMaxText = 64;
constexpr long kMaxSerialNumber = 0xFFFFFF;  // three bytes in the reply
constexpr long kMaxBillValue = 9999;         // four digits in the identifier

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A decimal number of at most `digits` digits, no sign.
bool Number(const std::string& text, std::size_t digits, long& value) {
    if (text.empty() || text.size() > digits ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(text);
    return true;
}

using Setter = std::string (*)(const std::string& value, SSimDeviceProfile& profile);

std::string Address(const std::string& value, SSimDeviceProfile& p) {
    long address = 0;
    if (!Number(value, 3, address) || address < 2 || address > 255)
        return "address: expected a whole number from 2 to 255";
    p.address = static_cast<unsigned>(address);
    return {};
}

std::string Text(const std::string& value, std::string& into, const char* key) {
    if (value.empty() || value.size() > kMaxText ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::string(key) + ": expected 1 to 64 printable ASCII characters";
    into = value;
    return {};
}

std::string Manufacturer(const std::string& v, SSimDeviceProfile& p) {
    return Text(v, p.manufacturer, "manufacturer");
}
std::string Category(const std::string& v, SSimDeviceProfile& p) {
    return Text(v, p.category, "category");
}
std::string ProductCode(const std::string& v, SSimDeviceProfile& p) {
    return Text(v, p.productCode, "product-code");
}
std::string BuildCode(const std::string& v, SSimDeviceProfile& p) {
    return Text(v, p.buildCode, "build-code");
}
std::string SoftwareRevision(const std::string& v, SSimDeviceProfile& p) {
    return Text(v, p.softwareRevision, "software-revision");
}

std::string SerialNumber(const std::string& value, SSimDeviceProfile& p) {
    long serial = 0;
    if (!Number(value, 8, serial) || serial > kMaxSerialNumber)
        return "serial-number: expected a whole number from 0 to 16777215";
    p.serialNumber = static_cast<std::uint32_t>(serial);
    return {};
}

std::string Encryption(const std::string& value, SSimDeviceProfile& p) {
    if (value != "on" && value != "off") return "encryption: expected on or off";
    p.encrypt = value == "on";
    return {};
}

std::string Code(const std::string& value, SSimDeviceProfile& p) {
    long code = 0;
    if (value.size() != 6 || !Number(value, 6, code))
        return "code: expected exactly six decimal digits";
    p.code = static_cast<int>(code);
    return {};
}

bool CapitalLetters(const std::string& text, std::size_t count) {
    return text.size() == count &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "T CC VALUE [ISSUE]"; the bill type's number comes back in `type`.
std::string Bill(const std::string& value, SSimDeviceProfile& p, int& type) {
    std::istringstream words(value);
    std::string typeText, country, amount, issue = "A", extra;
    words >> typeText >> country >> amount;
    if (words >> issue) words >> extra;
    long t = 0;
    long v = 0;
    const char* usage =
        "bill: expected T CC VALUE [ISSUE]: type 1 to 16, two capital letters, "
        "a value from 0 to 9999, one capital letter";
    if (!Number(typeText, 2, t) || t < 1 || t > kSimBillTypes || !CapitalLetters(country, 2) ||
        !Number(amount, 4, v) || v > kMaxBillValue || !CapitalLetters(issue, 1) || !extra.empty())
        return usage;
    std::string digits = std::to_string(v);  // 0 to 9999, as four digits
    digits.insert(0, 4 - std::min<std::size_t>(digits.size(), 4), '0');
    type = static_cast<int>(t);
    p.billIds[static_cast<std::size_t>(t - 1)] = country + digits + issue;
    return {};
}

struct SKey {
    const char* name;
    Setter set;
};

constexpr SKey kKeys[] = {
    {"address", &Address},
    {"manufacturer", &Manufacturer},
    {"category", &Category},
    {"product-code", &ProductCode},
    {"serial-number", &SerialNumber},
    {"build-code", &BuildCode},
    {"software-revision", &SoftwareRevision},
    {"encryption", &Encryption},
    {"code", &Code},
};

}  // namespace

bool ReadDeviceProfile(std::istream& in, const std::string& name, SSimDeviceProfile& profile,
                       std::string& error) {
    SSimDeviceProfile read;
    std::set<std::string> given;
    bool billTable = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto fail = [&](const std::string& why) {
            error = name + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto blank = line.find_first_of(" \t");
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : Trim(line.substr(blank));
        std::string why;
        std::string what = key;
        if (key == "bill") {
            if (!billTable) read.billIds = {};  // the file's table replaces the default one
            billTable = true;
            int type = 0;
            why = Bill(value, read, type);
            what = "bill " + std::to_string(type);
        } else {
            const auto* end = std::end(kKeys);
            const auto* k =
                std::find_if(std::begin(kKeys), end, [&](const SKey& s) { return key == s.name; });
            if (k == end) {
                return fail("unknown setting '" + key.substr(0, 32) +
                            "'; expected address, manufacturer, category, product-code, "
                            "serial-number, build-code, software-revision, encryption, code or "
                            "bill");
            }
            why = k->set(value, read);
        }
        if (!why.empty()) return fail(why);
        if (!given.insert(what).second) return fail(what + " is given twice");
    }
    if (in.bad()) {
        error = name + ": cannot be read";
        return false;
    }
    profile = read;
    return true;
}

bool LoadDeviceProfile(const std::string& path, SSimDeviceProfile& profile, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return ReadDeviceProfile(in, path, profile, error);
}

}  // namespace quorlin
