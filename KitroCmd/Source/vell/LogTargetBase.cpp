/*
 * Converts the UTF-8 logger name to a wide string once, at construction, and guards the
 * registration count with its own mutex so that the registry raising it and any thread reading it
 * see one consistent value.
 */
#include "vell/LogTargetBase.h"

#include "vell/TextEncoding.h"

namespace vell {

LogTargetBase::LogTargetBase(const char* name) : name_(utf8ToWide(name)) {}

LogTargetBase::~LogTargetBase() = default;

int LogTargetBase::registrationCount() const {
    std::lock_guard<std::mutex> guard(registrationGuard_);
    return registrationCount_;
}

void LogTargetBase::addRegistration() {
    std::lock_guard<std::mutex> guard(registrationGuard_);
    ++registrationCount_;
}

} // namespace vell
