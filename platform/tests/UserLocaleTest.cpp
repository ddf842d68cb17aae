/*
 * Checks how the user's language and country are drawn from LC_ALL, LC_MESSAGES and LANG, which
 * each case sets or unsets before the parsed names are compared.
 */
#include "platform/UserLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each row sets the three variables, nullptr meaning unset, and gives the expected language and
// country.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language; // nullptr: no locale
    const char* country;
};

void setOrUnset(const char* name, const char* value) {
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

} // namespace

TEST(UserLocale, FirstSetVariableWithoutCodesetAndModifier) {
    // The first variable with a usable value wins; empty values, C, C.UTF-8 and POSIX are passed
    // over; codeset and modifier are cut off; a value without a valid country gives an empty
    // country; C, unset and path-like values give no result.
    const LocaleCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de", "DE"},
        {"fr_FR@euro", nullptr, "de_DE", "fr", "FR"},
        {"", "it_IT.ISO-8859-1", "de_DE", "it", "IT"},
        {"C", "POSIX", "pt_BR", "pt", "BR"},
        {"C.UTF-8", nullptr, "ja", "ja", ""},
        {nullptr, nullptr, "C", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, "../../x_y", nullptr, nullptr},
        {nullptr, nullptr, "en_/US", "en", ""},
    };
    for (const auto& c : cases) {
        setOrUnset("LC_ALL", c.lcAll);
        setOrUnset("LC_MESSAGES", c.lcMessages);
        setOrUnset("LANG", c.lang);
        const auto names = platform::userLocaleNames();
        if (c.language == nullptr) {
            EXPECT_FALSE(names) << (c.lang ? c.lang : "(unset)");
            continue;
        }
        ASSERT_TRUE(names) << c.language;
        EXPECT_EQ(c.language, names->language);
        EXPECT_EQ(c.country, names->country);
    }
}
