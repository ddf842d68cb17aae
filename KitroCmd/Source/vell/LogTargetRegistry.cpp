/*
 * Keeps one table per process that maps each logger name to the targets filed under it.
 * registerTarget opens a target before filing it, which makes open() a precondition for every
 * dispatch. The two dispatch methods walk the targets of a name with a fresh copy of the argument
 * list for each target, and always ask for the current time and the cross-process lock.
 */
#include "vell/LogTargetRegistry.h"

#include "vell/LogTargetBase.h"

#include <algorithm>

namespace vell {

LogTargetRegistry& LogTargetRegistry::instance() {
    // A function-local static, which C++11 and later initialise once even when threads race to
    // reach it.
    static LogTargetRegistry registry;
    return registry;
}

bool LogTargetRegistry::registerTarget(LogTargetBase* target) {
    // open() runs on every call, including for a target that is already filed. A target that fails
    // to open is not filed.
    if (target == nullptr || !target->open()) {
        return false;
    }
    // operator[] creates an empty list the first time a name is seen.
    std::vector<LogTargetBase*>& targets = targetsByName_[target->name()];
    // Duplicates are detected by pointer. A repeat registration still answers true but does not
    // raise the target's count.
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        targets.push_back(target);
        target->addRegistration();
    }
    return true;
}

template <typename Write>
void LogTargetRegistry::forEachTarget(const std::wstring& loggerName, va_list arguments,
                                      const Write& write) {
    const auto found = targetsByName_.find(loggerName);
    if (found == targetsByName_.end()) {
        return;
    }
    // The targets are visited in the order they were registered.
    for (LogTargetBase* target : found->second) {
        // Every target formats from its own copy of the argument list.
        va_list copy;
        // A va_list is consumed as it is read, so without a copy the second target would format
        // from an exhausted list.
        va_copy(copy, arguments);
        write(*target, &copy);
        va_end(copy);
    }
}

void LogTargetRegistry::dispatchNarrow(const std::wstring& loggerName, int level,
                                       const ContextFields& context, const char* module,
                                       const char* function, const char* format,
                                       va_list arguments) {
    forEachTarget(loggerName, arguments, [&](LogTargetBase& target, va_list* copy) {
        // A timestamp of 0 asks for the current time, and true asks for the cross-process lock.
        target.writeNarrow(level, context, module, function, format, copy, 0, true);
    });
}

void LogTargetRegistry::dispatchWide(const std::wstring& loggerName, int level,
                                     const ContextFields& context, const wchar_t* module,
                                     const wchar_t* function, const wchar_t* format,
                                     va_list arguments) {
    forEachTarget(loggerName, arguments, [&](LogTargetBase& target, va_list* copy) {
        target.writeWide(level, context, module, function, format, copy, 0, true);
    });
}

} // namespace vell
