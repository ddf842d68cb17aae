// The user's locale as language and country names, taken from the environment the way the
// C library chooses the locale of messages.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct LocaleNames {
    std::string language; // ISO 639 name as the environment spells it, for example "de"
    std::string country;  // ISO 3166 name, for example "DE"; empty when the locale names none
};

// The first of LC_ALL, LC_MESSAGES and LANG that is set, without its ".codeset" and
// "@modifier" parts; "C", "POSIX" and "C.UTF-8" count as not set. Nothing when no variable
// names a usable language (letters and digits, at most 7 characters each part).
std::optional<LocaleNames> userLocaleNames();

} // namespace platform
