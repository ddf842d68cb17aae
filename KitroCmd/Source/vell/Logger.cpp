/*
 * Lets code log through a named Logger, which only forwards: it holds a reference to the registry
 * and its own name as a wide string, and hands every call to the registry's narrow or wide
 * dispatch. context_ holds the context fields written into every line; setContext fills field 1,
 * and the WithContext calls put a per-call text into field 3 of a copy. trace, debug and info
 * carry no module, while warn, error and fatal take one. The WithContext versions of warn, error
 * and fatal also require that module to be non-null.
 */
#include "vell/Logger.h"

#include "vell/Levels.h"
#include "vell/LogTargetRegistry.h"
#include "vell/TextEncoding.h"

namespace vell {

// The registry is bound once, at construction; instance() creates it if needed. The name is
// widened once, and the registry matches it case-sensitively.
Logger::Logger(const char* name)
    : registry_(LogTargetRegistry::instance()), name_(utf8ToWide(name)) {}

bool Logger::setContext(const char* text) {
    // A null text leaves the current context unchanged.
    if (text == nullptr) {
        return false;
    }
    bool valid = false;
    // The converted text is stored whatever validity utf8ToWide reports; the result only tells the
    // caller whether the input was valid.
    context_[1] = utf8ToWide(text, &valid);
    return valid;
}

void Logger::logV(int level, const char* module, const char* function, const char* format,
                  va_list arguments) {
    // Narrow strings pass through unconverted, and each target converts them itself.
    registry_.dispatchNarrow(name_, level, context_, module, function, format, arguments);
}

void Logger::logV(int level, const wchar_t* module, const wchar_t* function, const wchar_t* format,
                  va_list arguments) {
    registry_.dispatchWide(name_, level, context_, module, function, format, arguments);
}

void Logger::logWithContext(int level, const char* context, const char* module, const char* format,
                            va_list arguments) {
    // The context is copied so that the per-call text never changes the logger's own context_.
    ContextFields fields = context_;
    fields[3] = utf8ToWide(context);
    // These calls carry no function name, so that field prints empty.
    registry_.dispatchNarrow(name_, level, fields, module, nullptr, format, arguments);
}

void Logger::logWithContext(int level, const wchar_t* context, const wchar_t* module,
                            const wchar_t* format, va_list arguments) {
    ContextFields fields = context_;
    // Callers have already rejected a null context, so assigning it directly is fine.
    fields[3] = context;
    registry_.dispatchWide(name_, level, fields, module, nullptr, format, arguments);
}

// Each variadic operation below starts its argument list and ends in logV or logWithContext;
// a missing format (or context, or module where one is required) drops the call.

void Logger::trace(const char* format, ...) {
    va_list arguments;
    // va_start runs before the null test, so va_end is needed on both paths.
    va_start(arguments, format);
    if (format != nullptr) {
        // Neither module nor function is given, so both fields print empty.
        logV(kLevelTrace, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::trace(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // Wide overloads follow the same path and reach dispatchWide instead.
        logV(kLevelTrace, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::debug(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // Whether the line is written depends on each target's level, not on this logger.
        logV(kLevelDebug, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::debug(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        logV(kLevelDebug, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::info(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // Info has the same shape as trace and debug; only the level constant differs.
        logV(kLevelInfo, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::info(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        logV(kLevelInfo, nullptr, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::warn(const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // Warn, error and fatal carry a module, which may still be null here, but no function.
        logV(kLevelWarn, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::warn(const wchar_t* module, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        logV(kLevelWarn, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::error(const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // A null module is passed on, and the target prints it as an empty field.
        logV(kLevelError, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::error(const wchar_t* module, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        logV(kLevelError, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::fatal(const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // Fatal only writes a line; nothing here stops or changes the process.
        logV(kLevelFatal, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::fatal(const wchar_t* module, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        logV(kLevelFatal, module, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::log(int level, const char* module, const char* function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // `level` is passed on unchecked, and each target compares it with its own level.
        logV(level, module, function, format, arguments);
    }
    va_end(arguments);
}

void Logger::log(int level, const wchar_t* module, const wchar_t* function, const wchar_t* format,
                 ...) {
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr) {
        // The wide log behaves the same as the narrow one.
        logV(level, module, function, format, arguments);
    }
    va_end(arguments);
}

void Logger::traceWithContext(const char* context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Both the per-call context and the format are required.
    if (context != nullptr && format != nullptr) {
        logWithContext(kLevelTrace, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::traceWithContext(const wchar_t* context, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && format != nullptr) {
        logWithContext(kLevelTrace, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::debugWithContext(const char* context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && format != nullptr) {
        // The context goes into field 3 of the copied fields, and the logger's other fields stay
        // as they are.
        logWithContext(kLevelDebug, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::debugWithContext(const wchar_t* context, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && format != nullptr) {
        logWithContext(kLevelDebug, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::infoWithContext(const char* context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && format != nullptr) {
        // No module is passed, so that field prints empty.
        logWithContext(kLevelInfo, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::infoWithContext(const wchar_t* context, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && format != nullptr) {
        logWithContext(kLevelInfo, context, nullptr, format, arguments);
    }
    va_end(arguments);
}

void Logger::warnWithContext(const char* context, const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Unlike plain warn, the WithContext form also drops a call whose module is null.
    if (context != nullptr && module != nullptr && format != nullptr) {
        logWithContext(kLevelWarn, context, module, format, arguments);
    }
    va_end(arguments);
}

void Logger::warnWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                             ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && module != nullptr && format != nullptr) {
        logWithContext(kLevelWarn, context, module, format, arguments);
    }
    va_end(arguments);
}

void Logger::errorWithContext(const char* context, const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && module != nullptr && format != nullptr) {
        // Error with context needs all three texts, just as warn does.
        logWithContext(kLevelError, context, module, format, arguments);
    }
    va_end(arguments);
}

void Logger::errorWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                              ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && module != nullptr && format != nullptr) {
        logWithContext(kLevelError, context, module, format, arguments);
    }
    va_end(arguments);
}

void Logger::fatalWithContext(const char* context, const char* module, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && module != nullptr && format != nullptr) {
        // The argument list is ended here on every path, including when logWithContext was not
        // reached.
        logWithContext(kLevelFatal, context, module, format, arguments);
    }
    va_end(arguments);
}

void Logger::fatalWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                              ...) {
    va_list arguments;
    va_start(arguments, format);
    if (context != nullptr && module != nullptr && format != nullptr) {
        // The last overload follows the same rules in wide text and reaches dispatchWide through
        // logWithContext.
        logWithContext(kLevelFatal, context, module, format, arguments);
    }
    va_end(arguments);
}

} // namespace vell
