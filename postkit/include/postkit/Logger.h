// Process-wide, printf-style log of the sound-alignment libraries: one line per call with the
// level and the calling function's signature.
#pragma once

#include <map>
#include <string>

namespace postkit {

// Severity of a log line; a lower number is more severe.
enum _LOG_LEVEL_E {
    LOG_LEVEL_ERROR = 0,
    LOG_LEVEL_WARN = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_DEBUG = 3,
};

// Five-character name of each level as it appears in a log line ("WARN " and "INFO " end with a
// space so that all names have the same width).
extern const std::map<_LOG_LEVEL_E, std::string> g_tLogLevelMap;

// The library's logging interface. The file form keeps one process-wide logger (see CLogger.h);
// the single-library form (SOUNDALIGN_SINGLE_LIBRARY) has no logger object and prints every call
// as "message | signature" on standard output.
class ILogger {
public:
    virtual ~ILogger() = default;

    // Creates the process-wide logger on the UTF-8 path (empty: "postkit.log" in the current
    // folder) and replaces the previous one. Returns 0, or the creation failure code (4 when the
    // file cannot be opened), in which case the previous logger stays.
    static int CreateInstance(const std::string& sPath, _LOG_LEVEL_E eLevel);

    // Writes one line when a logger exists. Returns 5 when a logger exists (whether or not the
    // level passed its threshold), 1 when there is none.
    static int Log(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));

    // Destroys the process-wide logger, if any. Returns 0.
    static int DestroyLogger();
};

} // namespace postkit

// Logs with the signature of the enclosing function.
#define POSTKIT_LOG(level, ...) ::postkit::ILogger::Log((level), __PRETTY_FUNCTION__, __VA_ARGS__)
