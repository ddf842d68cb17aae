/*
 * Maps each level constant to the upper-case name written in log lines; values between the
 * constants, such as 15, get "ALL".
 */
#include "vell/Levels.h"

namespace vell {

const wchar_t* levelName(int level) {
    switch (level) {
    case kLevelTrace:
        return L"TRACE";
    case kLevelDebug:
        return L"DEBUG";
    case kLevelInfo:
        return L"INFO";
    case kLevelWarn:
        return L"WARN";
    case kLevelError:
        return L"ERROR";
    case kLevelFatal:
        return L"FATAL";
    case kLevelNone:
        return L"NONE";
    default:
        return L"ALL";
    }
}

} // namespace vell
