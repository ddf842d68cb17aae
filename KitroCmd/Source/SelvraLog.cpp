/*
 * Sends identity sign-in log lines to the core log facade. Each write asks the facade whether the
 * level is enabled before anything is built, so a disabled level never pays for Poco::format. Any
 * level other than error, warning or info goes out as debug.
 */
#include "SelvraLog.h"

#include <Poco/Format.h>

namespace selvra_log {

namespace {

// Levels outside the three named cases, such as kDebug or an unknown number, fall through to
// debug. __FILE__ and __LINE__ name this function, not the caller.
void dispatch(int facadeLevel, const std::string& message) {
    switch (facadeLevel) {
    case CoreLibLog::kError:
        CoreLibLog::error(message, __FILE__, __LINE__);
        break;
    case CoreLibLog::kWarning:
        CoreLibLog::warning(message, __FILE__, __LINE__);
        break;
    case CoreLibLog::kInfo:
        CoreLibLog::info(message, __FILE__, __LINE__);
        break;
    default:
        CoreLibLog::debug(message, __FILE__, __LINE__);
    }
}

} // namespace

void write(int facadeLevel, const char* message) {
    if (CoreLibLog::instance().isEnabled(facadeLevel)) {
        dispatch(facadeLevel, message);
    }
}

// Poco::format fills the placeholder in `format` with `number`. It runs only after the enabled
// check.
void write(int facadeLevel, const char* format, int number) {
    if (CoreLibLog::instance().isEnabled(facadeLevel)) {
        dispatch(facadeLevel, Poco::format(format, number));
    }
}

} // namespace selvra_log
