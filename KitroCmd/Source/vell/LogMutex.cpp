#include "vell/LogMutex.h"

#include "platform/NamedMutex.h"

namespace vell {

namespace {
constexpr std::chrono::milliseconds kWaitLimit{2000};
}

LogMutex::LogMutex() = default;
LogMutex::~LogMutex() = default;

bool LogMutex::create(const std::string& name) {
    if (!mutex_) {
        auto mutex = std::make_unique<platform::NamedMutex>(name);
        if (mutex->isOpen()) {
            mutex_ = std::move(mutex);
        }
    }
    return mutex_ != nullptr;
}

bool LogMutex::wait() {
    return mutex_ && mutex_->tryLockFor(kWaitLimit);
}

void LogMutex::release() {
    if (mutex_) {
        mutex_->unlock();
    }
}

} // namespace vell
