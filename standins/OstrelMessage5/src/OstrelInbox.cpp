/*
 * Encodes and decodes the tab-separated inbox records, and finds the inbox path from the
 * environment. encodeRecord escapes the type and payload so that neither holds a tab or line
 * break. That lets decodeRecord split a line at its tabs into exactly four fields and then undo
 * the escapes. readInbox runs decodeRecord on each line of the file and keeps only the lines that
 * decode.
 */
#include "OstrelMessage5/OstrelInbox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace ostrel_inbox {
namespace {

// Control bytes without a short escape become lower-case hex, so 0x01 gives "\x01" and 0x7f gives
// "\x7f". Bytes from 0x80 up are copied unchanged, so text that is not UTF-8 still round-trips.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts only the lower-case digits that escaped writes, so "\xAB" is rejected.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes escaped, so "a\x41" gives "aA". It gives nothing for a backslash at the end, an unknown
// escape letter, or "\x" followed by fewer than two hex digits.
std::optional<std::string> unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // Each digit is checked against the text's length, so a short "\x4" at the end of a
            // line fails instead of reading past it.
            const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// There is always at least one field, and n tabs give n+1 fields. An empty line gives one empty
// field, which decodeRecord then rejects.
std::vector<std::string> splitAtTabs(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace

// A variable that is set but empty counts as unset, so the next place in the order is tried.
std::string defaultInboxPath() {
    if (const char* inbox = std::getenv("OSTREL_INBOX"); inbox && *inbox) {
        return inbox;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::string(data) + "/orvex/ostrel/inbox.txt";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/share/orvex/ostrel/inbox.txt";
    }
    return {};
}

std::string encodeRecord(const InboxMessage& message) {
    return message.time + '\t' + std::to_string(message.processId) + '\t' + escaped(message.type) +
           '\t' + escaped(message.payload) + '\n';
}

// The process id must be all digits, so a sign, a space or an empty field rejects the line. The
// time field is taken as it stands.
std::optional<InboxMessage> decodeRecord(const std::string& line) {
    const auto fields = splitAtTabs(line);
    if (fields.size() != 4 || fields[1].empty() ||
        fields[1].find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    auto type = unescaped(fields[2]);
    auto payload = unescaped(fields[3]);
    if (!type || !payload) {
        return std::nullopt;
    }
    return InboxMessage{fields[0], std::strtol(fields[1].c_str(), nullptr, 10), std::move(*type),
                        std::move(*payload)};
}

// A file that cannot be opened makes the first getline fail, so the result is empty.
std::vector<InboxMessage> readInbox(const std::string& path) {
    std::vector<InboxMessage> messages;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (auto message = decodeRecord(line)) {
            messages.push_back(std::move(*message));
        }
    }
    return messages;
}

} // namespace ostrel_inbox
