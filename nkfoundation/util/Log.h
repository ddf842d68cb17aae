// The library log: formatted lines written to standard error, one write per line.
#pragma once

#include "nkfoundation/data/Format.h"

#include <cstdint>

namespace nkfoundation::util {

enum LogLevel : int32_t {
    kLogOff = -1,
    kLogFatal = 0,
    kLogError = 1,
    kLogWarn = 2,
    kLogInfo = 3,
    kLogDebug = 4,
    kLogTrace = 5,
    kLogAll = 6,
};

// Writes one line formatted from format and args when level is at most the log's level
// (INFO by default); the line ends with CR LF.
void LogAtLevelV(int32_t level, const char* format, data::FormatArgs args);

template <class... A>
void LogAtLevel(int32_t level, const char* format, const A&... args) {
    LogAtLevelV(level, format, data::PackFormatArgs(args...).View());
}
template <class... A>
void LogFatal(const char* format, const A&... args) {
    LogAtLevel(kLogFatal, format, args...);
}
template <class... A>
void LogError(const char* format, const A&... args) {
    LogAtLevel(kLogError, format, args...);
}
template <class... A>
void LogInfo(const char* format, const A&... args) {
    LogAtLevel(kLogInfo, format, args...);
}

int32_t LogLevelOfDefaultLog();
void SetLogLevelOfDefaultLog(int32_t level);

} // namespace nkfoundation::util
