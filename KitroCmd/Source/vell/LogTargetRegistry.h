// The process-wide table that connects loggers to the targets registered under their name.
#pragma once

#include "vell/LineLayout.h"

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

namespace vell {

class LogTargetBase;

class LogTargetRegistry {
public:
    // The registry of this process, made on first use.
    static LogTargetRegistry& instance();

    // Opens `target` and files it under its name (case-sensitive); answers false for a null
    // target or one that fails to open. A target already filed under its name is not added
    // twice. Registration is permanent; the registry does not own the target.
    bool registerTarget(LogTargetBase* target);

    // Hands one call to every target of `loggerName`, in registration order, asking each to
    // take the cross-process lock; calls for a name without targets are dropped.
    void dispatchNarrow(const std::wstring& loggerName, int level, const ContextFields& context,
                        const char* module, const char* function, const char* format,
                        va_list arguments);
    void dispatchWide(const std::wstring& loggerName, int level, const ContextFields& context,
                      const wchar_t* module, const wchar_t* function, const wchar_t* format,
                      va_list arguments);

private:
    LogTargetRegistry() = default;

    // Calls `write` with each target of `loggerName` and a fresh copy of `arguments`.
    template <typename Write>
    void forEachTarget(const std::wstring& loggerName, va_list arguments, const Write& write);

    std::map<std::wstring, std::vector<LogTargetBase*>> targetsByName_;
};

} // namespace vell
