#include "VoObjects/VersionNumber.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace VoObjects::Hopline {

namespace {

// The "C" locale as an object of its own, so reading never depends on the process's locale.
locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The number of significant digits of "%.15g".
constexpr int kSignificantDigits = 15;

} // namespace

double parseVersionNumber(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(0)) {
        // Without a locale object, a locale-free reader of plain decimal numbers.
        double value = 0.0;
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
        return value;
    }
    return ::strtod_l(text, nullptr, locale);
}

std::string formatVersionNumber(double value) {
    char digits[64];
    const std::to_chars_result written = std::to_chars(
        digits, digits + sizeof digits, value, std::chars_format::general, kSignificantDigits);
    return std::string(digits, written.ptr);
}

} // namespace VoObjects::Hopline
