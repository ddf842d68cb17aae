/*
 * Implements dates over one stored seconds value. Equality and hash use that value, the
 * description formats it as local time through the C runtime, and milliseconds round it.
 */
#include "nkfoundation/util/Date.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/data/INKStringAppender.h"
#include "nkfoundation/data/Numbers.h"

#include <cstring>
#include <ctime>

namespace nkfoundation::util {
bool Date::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    // Any INKDate with exactly equal seconds is equal, not only Date objects.
    const auto* date = base::CachedCast<const INKDate>(other);
    return date != nullptr && date->Seconds() == seconds_;
}

uint32_t Date::Hash() const {
    // Truncating keeps equal seconds hashing equally; 1.2 and 1.9 share a hash.
    return static_cast<uint32_t>(data::TruncateToInt64(seconds_));
}

void Date::Describe(data::INKStringAppender& appender) const {
    const auto time = static_cast<std::time_t>(data::TruncateToInt64(seconds_));
    char text[26];
    // ctime's text: 24 characters and a line feed for the years 1000 to 9999.
    std::tm local{};
    // asctime_r's 26-byte buffer fits only four-digit years, so other years describe as nothing.
    if (localtime_r(&time, &local) == nullptr || local.tm_year > 9999 - 1900 ||
        local.tm_year < 1000 - 1900 || asctime_r(&local, text) == nullptr) {
        return;
    }
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    appender.AppendText(text, static_cast<int32_t>(length));
}

int64_t Date::Milliseconds() const {
    const double milliseconds = seconds_ * 1000;
    // Rounding is half away from zero. For example, 1.2345 s gives 1234.5, which becomes 1235;
    // -1.2345 s gives -1235.
    return data::TruncateToInt64(milliseconds >= 0 ? milliseconds + 0.5 : milliseconds - 0.5);
}

Ref<Date> CreateDate(double seconds) {
    return Ref<Date>::Adopt(new Date(seconds));
}

} // namespace nkfoundation::util
