// Reading product display names of the form "name (ver version)".
#include "CKitro.h"

// Turns each run of blanks into one blank, so "A  (ver  2 )" becomes "A (ver 2 )". Only ' ' is
// collapsed, not tabs.
std::string CKitro::collapseSpaces(const std::string& text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char character : text) {
        if (character != ' ' || collapsed.empty() || collapsed.back() != ' ') {
            collapsed += character;
        }
    }
    return collapsed;
}

KitroStatus CKitro::parseDisplayName(const std::string& text, std::string& name,
                                     std::string& version) {
    static const std::string kVersionMark = " (ver";
    std::string normalised = collapseSpaces(text);
    // Only the first " ( ver" is rewritten to " (ver".
    const std::size_t spacedMark = normalised.find(" ( ver");
    if (spacedMark != std::string::npos) {
        normalised.replace(spacedMark, 6, kVersionMark);
    }
    // Only the last " )" is rewritten to ")".
    const std::size_t spacedClose = normalised.rfind(" )");
    if (spacedClose != std::string::npos) {
        normalised.replace(spacedClose, 2, ")");
    }
    const std::size_t mark = normalised.find(kVersionMark);
    // The first ')' anywhere in the text; it can lie before the mark, and the version is then
    // empty.
    const std::size_t close = normalised.find(')');
    if (mark == std::string::npos || close == std::string::npos) {
        return kStatusNoVersionPart;
    }
    name = normalised.substr(0, mark);
    // The version starts after " (ver" and the character that follows it, normally a blank.
    const std::size_t versionStart = mark + kVersionMark.size() + 1;
    // "Tool (ver 1.2)" gives mark 4, versionStart 10 and close 13, so the name is "Tool" and the
    // version is "1.2".
    version = close > versionStart ? normalised.substr(versionStart, close - versionStart) : "";
    return 0;
}
