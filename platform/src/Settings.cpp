/*
 * Looks up a setting by key in a properties-style text file whose path comes from an environment
 * variable or a default, reading and parsing the whole file again on every call.
 */
#include "platform/Settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr const char* kBlanks = " \t\r";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    // Keeps the text from the first to the last non-blank, so "  key = v \r" becomes "key = v"; a
    // line of blanks only gives the empty string.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// KITRO_SETTINGS when set; secure_getenv ignores it in a process running with raised rights.
std::string settingsFilePath() {
    const char* override = secure_getenv("KITRO_SETTINGS");
    return override != nullptr && *override != '\0' ? override : KITRO_SETTINGS_FILE;
}

} // namespace

std::string propertyValue(const std::string& propertiesText, const std::string& key,
                          const std::string& fallback) {
    std::istringstream lines(propertiesText);
    std::string line;
    std::string value = fallback;
    // Matches do not stop the loop, so a later line assigning the same key overwrites an earlier
    // one and the last one wins; lines without '=' are skipped.
    while (std::getline(lines, line)) {
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#' || content[0] == '!') {
            continue;
        }
        const size_t separator = content.find('=');
        if (separator != std::string::npos && trimmed(content.substr(0, separator)) == key) {
            value = trimmed(content.substr(separator + 1));
        }
    }
    return value;
}

std::string settingValue(const std::string& key, const std::string& fallback) {
    std::ifstream file(settingsFilePath());
    // A missing or unreadable file yields the fallback.
    if (!file) {
        return fallback;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return propertyValue(text.str(), key, fallback);
}

} // namespace platform
