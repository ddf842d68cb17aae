/*
 * Copies a library string's UTF-16 units out through GetChars, and narrows each unit to one byte
 * so tests can compare against 8-bit text.
 */
#include "TestSupport.h"

namespace nkfoundation::testing {

std::u16string Units(const data::INKString* string) {
    std::u16string units(static_cast<std::size_t>(string->Length()), u'\0');
    string->GetChars(units.data(), 0, string->Length());
    return units;
}

std::string Narrow(const data::INKString* string) {
    std::string text;
    for (char16_t unit : Units(string)) {
        text.push_back(static_cast<char>(unit));
    }
    return text;
}

} // namespace nkfoundation::testing
