#include "vell/LogTargetRegistry.h"

#include "vell/LogTargetBase.h"

#include <algorithm>

namespace vell {

LogTargetRegistry& LogTargetRegistry::instance() {
    static LogTargetRegistry registry;
    return registry;
}

bool LogTargetRegistry::registerTarget(LogTargetBase* target) {
    if (target == nullptr || !target->open()) {
        return false;
    }
    std::vector<LogTargetBase*>& targets = targetsByName_[target->name()];
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        targets.push_back(target);
        target->addRegistration();
    }
    return true;
}

void LogTargetRegistry::dispatchNarrow(const std::wstring& loggerName, int level,
                                       const ContextFields& context, const char* module,
                                       const char* function, const char* format,
                                       va_list arguments) {
    const auto found = targetsByName_.find(loggerName);
    if (found == targetsByName_.end()) {
        return;
    }
    for (LogTargetBase* target : found->second) {
        // Every target formats from its own copy of the argument list.
        va_list copy;
        va_copy(copy, arguments);
        target->writeNarrow(level, context, module, function, format, &copy, 0, true);
        va_end(copy);
    }
}

void LogTargetRegistry::dispatchWide(const std::wstring& loggerName, int level,
                                     const ContextFields& context, const wchar_t* module,
                                     const wchar_t* function, const wchar_t* format,
                                     va_list arguments) {
    const auto found = targetsByName_.find(loggerName);
    if (found == targetsByName_.end()) {
        return;
    }
    for (LogTargetBase* target : found->second) {
        va_list copy;
        va_copy(copy, arguments);
        target->writeWide(level, context, module, function, format, &copy, 0, true);
        va_end(copy);
    }
}

} // namespace vell
