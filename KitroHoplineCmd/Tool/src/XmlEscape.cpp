#include "Tool/XmlEscape.h"

namespace VoObjects::HoplineCmd {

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
    std::string escaped = replaceAll(value, "&", "&amp;");
    escaped = replaceAll(escaped, "<", "&lt;");
    escaped = replaceAll(escaped, ">", "&gt;");
    return replaceAll(escaped, "'", "&apos;");
}

} // namespace VoObjects::HoplineCmd
