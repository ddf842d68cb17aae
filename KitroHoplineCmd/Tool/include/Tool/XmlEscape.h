// Escaping of values written into the tool's XML attributes.
#pragma once

#include <string>

namespace VoObjects::HoplineCmd {

// Replaces "&" by "&amp;", "<" by "&lt;", ">" by "&gt;", the attribute delimiter "'" by
// "&apos;", and TAB, LF and CR by character references ("&#9;", "&#10;", "&#13;"). Characters
// XML 1.0 cannot hold (other control characters, surrogates, U+FFFE, U+FFFF) and each byte that
// starts no UTF-8 character become U+FFFD; every other character stays.
std::string escapeXmlAttribute(const std::string& value);

// Replaces every `search` in `text` by `replacement`, resuming after each inserted text.
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);

} // namespace VoObjects::HoplineCmd
