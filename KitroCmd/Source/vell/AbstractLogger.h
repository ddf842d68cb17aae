// The logging interface of the vell logger. Every operation exists for narrow (UTF-8) and for
// wide texts; formats are printf-style (in wide formats, as in the C library, "%ls" takes wide
// text and "%s" narrow text).
#pragma once

#include <cstdarg>

// Lets the compiler check narrow format strings against their arguments.
#define VELL_PRINTF(formatIndex, firstArgument)                                                    \
    __attribute__((format(printf, formatIndex, firstArgument)))

namespace vell {

class AbstractLogger {
public:
    // Levels 10 (trace) to 30 (info): nothing happens for a null format.
    virtual void trace(const char* format, ...) VELL_PRINTF(2, 3) = 0;
    virtual void trace(const wchar_t* format, ...) = 0;
    virtual void debug(const char* format, ...) VELL_PRINTF(2, 3) = 0;
    virtual void debug(const wchar_t* format, ...) = 0;
    virtual void info(const char* format, ...) VELL_PRINTF(2, 3) = 0;
    virtual void info(const wchar_t* format, ...) = 0;
    // Levels 40 (warn) to 60 (fatal), naming the module (null counts as empty).
    virtual void warn(const char* module, const char* format, ...) VELL_PRINTF(3, 4) = 0;
    virtual void warn(const wchar_t* module, const wchar_t* format, ...) = 0;
    virtual void error(const char* module, const char* format, ...) VELL_PRINTF(3, 4) = 0;
    virtual void error(const wchar_t* module, const wchar_t* format, ...) = 0;
    virtual void fatal(const char* module, const char* format, ...) VELL_PRINTF(3, 4) = 0;
    virtual void fatal(const wchar_t* module, const wchar_t* format, ...) = 0;
    // Any level, naming module and function (null counts as empty).
    virtual void log(int level, const char* module, const char* function, const char* format, ...)
        VELL_PRINTF(5, 6) = 0;
    virtual void log(int level, const wchar_t* module, const wchar_t* function,
                     const wchar_t* format, ...) = 0;
    virtual void logV(int level, const char* module, const char* function, const char* format,
                      va_list arguments) = 0;
    virtual void logV(int level, const wchar_t* module, const wchar_t* function,
                      const wchar_t* format, va_list arguments) = 0;
    // As above, with `context` in the fourth context field for this call only; nothing happens
    // unless the context, the format and (from warn on) the module are given.
    virtual void traceWithContext(const char* context, const char* format, ...)
        VELL_PRINTF(3, 4) = 0;
    virtual void traceWithContext(const wchar_t* context, const wchar_t* format, ...) = 0;
    virtual void debugWithContext(const char* context, const char* format, ...)
        VELL_PRINTF(3, 4) = 0;
    virtual void debugWithContext(const wchar_t* context, const wchar_t* format, ...) = 0;
    virtual void infoWithContext(const char* context, const char* format, ...)
        VELL_PRINTF(3, 4) = 0;
    virtual void infoWithContext(const wchar_t* context, const wchar_t* format, ...) = 0;
    virtual void warnWithContext(const char* context, const char* module, const char* format, ...)
        VELL_PRINTF(4, 5) = 0;
    virtual void warnWithContext(const wchar_t* context, const wchar_t* module,
                                 const wchar_t* format, ...) = 0;
    virtual void errorWithContext(const char* context, const char* module, const char* format, ...)
        VELL_PRINTF(4, 5) = 0;
    virtual void errorWithContext(const wchar_t* context, const wchar_t* module,
                                  const wchar_t* format, ...) = 0;
    virtual void fatalWithContext(const char* context, const char* module, const char* format, ...)
        VELL_PRINTF(4, 5) = 0;
    virtual void fatalWithContext(const wchar_t* context, const wchar_t* module,
                                  const wchar_t* format, ...) = 0;

protected:
    // Loggers live until the process ends and are never deleted through this interface.
    ~AbstractLogger() = default;
};

} // namespace vell
