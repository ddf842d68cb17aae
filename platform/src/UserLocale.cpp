/*
 * Derives the user's language and country codes from the first of LC_ALL, LC_MESSAGES and LANG
 * that names a real locale; for example "pt_BR.UTF-8@euro" is cut to "pt_BR", giving language "pt"
 * and country "BR".
 */
#include "platform/UserLocale.h"

#include <cctype>
#include <cstdlib>

namespace platform {

namespace {

// The longest name that a locale query with an 8-character buffer can return.
constexpr size_t kMaxNameLength = 7;

bool isUsableName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Unset, empty and the C or POSIX locales all count as unset, so the search moves on to the next
// variable.
bool countsAsSet(const char* value) {
    if (value == nullptr || *value == '\0') {
        return false;
    }
    const std::string text(value);
    return text != "C" && text != "POSIX" && text != "C.UTF-8" && text != "C.utf8";
}

} // namespace

std::optional<LocaleNames> userLocaleNames() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!countsAsSet(value)) {
            continue;
        }
        std::string text(value);
        text = text.substr(0, text.find_first_of(".@"));
        const size_t underscore = text.find('_');
        LocaleNames names{text.substr(0, underscore), {}};
        // A bad language ends the search instead of trying the next variable, while a bad or
        // missing country only leaves the country empty.
        if (!isUsableName(names.language)) {
            return std::nullopt;
        }
        if (underscore != std::string::npos && isUsableName(text.substr(underscore + 1))) {
            names.country = text.substr(underscore + 1);
        }
        return names;
    }
    return std::nullopt;
}

} // namespace platform
