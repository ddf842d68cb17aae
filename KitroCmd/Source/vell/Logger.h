// A named logger: hands each call, with its context fields, to the targets registered under the
// same name (see LogTargetRegistry).
#pragma once

#include "vell/AbstractLogger.h"
#include "vell/LineLayout.h"

#include <string>

namespace vell {

class LogTargetRegistry;

class Logger final : public AbstractLogger {
public:
    // `name` (UTF-8; null for none) must equal, letter case included, the name of the targets
    // that are to receive this logger's calls.
    explicit Logger(const char* name = nullptr);

    // Sets the second context field of every later line; false for a null text or one that is
    // not valid UTF-8 (its readable parts are stored all the same).
    bool setContext(const char* text);

    const std::wstring& name() const { return name_; }

    void trace(const char* format, ...) override VELL_PRINTF(2, 3);
    void trace(const wchar_t* format, ...) override;
    void debug(const char* format, ...) override VELL_PRINTF(2, 3);
    void debug(const wchar_t* format, ...) override;
    void info(const char* format, ...) override VELL_PRINTF(2, 3);
    void info(const wchar_t* format, ...) override;
    void warn(const char* module, const char* format, ...) override VELL_PRINTF(3, 4);
    void warn(const wchar_t* module, const wchar_t* format, ...) override;
    void error(const char* module, const char* format, ...) override VELL_PRINTF(3, 4);
    void error(const wchar_t* module, const wchar_t* format, ...) override;
    void fatal(const char* module, const char* format, ...) override VELL_PRINTF(3, 4);
    void fatal(const wchar_t* module, const wchar_t* format, ...) override;
    void log(int level, const char* module, const char* function, const char* format, ...) override
        VELL_PRINTF(5, 6);
    void log(int level, const wchar_t* module, const wchar_t* function, const wchar_t* format,
             ...) override;
    void logV(int level, const char* module, const char* function, const char* format,
              va_list arguments) override;
    void logV(int level, const wchar_t* module, const wchar_t* function, const wchar_t* format,
              va_list arguments) override;
    void traceWithContext(const char* context, const char* format, ...) override VELL_PRINTF(3, 4);
    void traceWithContext(const wchar_t* context, const wchar_t* format, ...) override;
    void debugWithContext(const char* context, const char* format, ...) override VELL_PRINTF(3, 4);
    void debugWithContext(const wchar_t* context, const wchar_t* format, ...) override;
    void infoWithContext(const char* context, const char* format, ...) override VELL_PRINTF(3, 4);
    void infoWithContext(const wchar_t* context, const wchar_t* format, ...) override;
    void warnWithContext(const char* context, const char* module, const char* format, ...) override
        VELL_PRINTF(4, 5);
    void warnWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                         ...) override;
    void errorWithContext(const char* context, const char* module, const char* format, ...) override
        VELL_PRINTF(4, 5);
    void errorWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                          ...) override;
    void fatalWithContext(const char* context, const char* module, const char* format, ...) override
        VELL_PRINTF(4, 5);
    void fatalWithContext(const wchar_t* context, const wchar_t* module, const wchar_t* format,
                          ...) override;

private:
    // The calls with a per-call context: required texts are checked by the caller.
    void logWithContext(int level, const char* context, const char* module, const char* format,
                        va_list arguments);
    void logWithContext(int level, const wchar_t* context, const wchar_t* module,
                        const wchar_t* format, va_list arguments);

    LogTargetRegistry& registry_;
    ContextFields context_;
    std::wstring name_;
};

} // namespace vell
