#include "Tool/XmlEscape.h"

#include <cstdint>

namespace VoObjects::HoplineCmd {

namespace {

// U+FFFD in UTF-8: written for each character XML 1.0 cannot hold and each byte that starts no
// character.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// The reference an attribute value holds in place of `c`, or null when `c` stays. Blanks other
// than the space would be read back as spaces, so they are written as references too.
const char* referenceFor(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&apos;";
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

bool isXmlCharacter(uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the well-formed UTF-8 sequence at `at`, with the code point it encodes in
// `code`; 0 for a byte that starts none (a stray or cut-short sequence, an overlong form).
size_t sequenceLength(const std::string& text, size_t at, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0x80) {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    // The shortest form only: a longer one would hide a character behind another.
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code < kSmallest[length] ? 0 : length;
}

} // namespace

std::string replaceAll(std::string text, const std::string& search,
                       const std::string& replacement) {
    if (search.empty()) {
        return text;
    }
    for (size_t at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size())) {
        text.replace(at, search.size(), replacement);
    }
    return text;
}

std::string escapeXmlAttribute(const std::string& value) {
    std::string escaped;
    for (size_t at = 0; at < value.size();) {
        if (const char* reference = referenceFor(value[at])) {
            escaped += reference;
            ++at;
            continue;
        }
        uint32_t code = 0;
        const size_t length = sequenceLength(value, at, code);
        if (length > 0 && isXmlCharacter(code)) {
            escaped.append(value, at, length);
        } else {
            escaped += kReplacementCharacter;
        }
        at += length > 0 ? length : 1;
    }
    return escaped;
}

} // namespace VoObjects::HoplineCmd
