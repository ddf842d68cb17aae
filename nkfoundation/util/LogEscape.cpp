#include "nkfoundation/util/LogEscape.h"

#include <cstdio>

namespace nkfoundation::util {
namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

// C1 controls (U+0080 to U+009F) travel in UTF-8 as 0xC2 followed by 0x80..0x9F; terminals
// may act on them like on C0 controls.
bool StartsC1Control(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

} // namespace

std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Bytes that need no escape are copied a run at a time.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (!control && (byte != 0xC2 || !StartsC1Control(text, i))) {
            continue;
        }
        out.append(text, plainFrom, i - plainFrom);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (control) {
            AppendHexEscape(out, byte);
        } else {
            AppendHexEscape(out, byte);
            AppendHexEscape(out, static_cast<unsigned char>(text[++i]));
        }
        plainFrom = i + 1;
    }
    out.append(text, plainFrom, text.size() - plainFrom);
    return out;
}

} // namespace nkfoundation::util
