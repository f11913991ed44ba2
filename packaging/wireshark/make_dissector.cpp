// Writes the Wireshark dissector for Quorlin's bus captures: the template with the names of the
// header name table filled in, so that Wireshark names each header as Quorlin's programs do.
// Run by the build: make_dissector TEMPLATE OUTPUT.
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "commands/header_id.h"

namespace {

// A name as a Lua string literal: the names are plain ASCII; anything else is escaped.
std::string LuaString(const wchar_t* name) {
    std::string text = "\"";
    for (const wchar_t* c = name; *c != 0; ++c) {
        if (*c == L'"' || *c == L'\\') {
            text += '\\';
            text += static_cast<char>(*c);
        } else if (*c >= 0x20 && *c < 0x7F) {
            text += static_cast<char>(*c);
        } else {
            text += "\\" + std::to_string(static_cast<unsigned>(*c) & 0xFF);
        }
    }
    return text + "\"";
}

std::string Rows(std::span<const quorlin::HeaderName> table) {
    std::string rows;
    for (const quorlin::HeaderName& row : table)
        rows += "    [" + std::to_string(row.header) + "] = " + LuaString(row.name) + ",\n";
    if (!rows.empty()) rows.pop_back();
    return rows;
}

void Fill(std::string& text, const std::string& field, const std::string& value) {
    for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at)) {
        text.replace(at, field.size(), value);
        at += value.size();
    }
}

std::string Plain(const wchar_t* name) {
    const std::string quoted = LuaString(name);
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_dissector TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in) {
        std::cerr << "make_dissector: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text = buffer.str();
    Fill(text, "@REQUEST_NAMES@", Rows(quorlin::RequestHeaderNames()));
    Fill(text, "@REPLY_NAMES@", Rows(quorlin::ReplyHeaderNames()));
    Fill(text, "@BUSY_HEADER@", std::to_string(quorlin::HeaderByte(quorlin::EHeader::Busy)));
    Fill(text, "@BUSY_NAME@", Plain(quorlin::kBusyReplyName));
    Fill(text, "@UNKNOWN_NAME@", Plain(quorlin::kUnknownHeader));
    std::ofstream out(argv[2], std::ios::trunc);
    if (!(out << text << std::flush)) {
        std::cerr << "make_dissector: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
