// Escaping of values written into the tool's XML attributes.
#pragma once

#include <string>

namespace VoObjects::HoplineCmd {

// Replaces "&" by "&amp;", then "<" by "&lt;", ">" by "&gt;" and the attribute delimiter "'" by
// "&apos;"; every other character stays.
std::string escapeXmlAttribute(const std::string& value);

// Replaces every `search` in `text` by `replacement`, resuming after each inserted text.
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);

} // namespace VoObjects::HoplineCmd
