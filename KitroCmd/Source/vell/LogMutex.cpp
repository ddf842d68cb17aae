#include "vell/LogMutex.h"

#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"

#include <atomic>
#include <cstdio>

namespace vell {

namespace {

constexpr std::chrono::milliseconds kWaitLimit{2000};

// Without a private run-time folder the lock cannot be made and every line is dropped; nothing
// else would tell the user why the log stays empty, so say it once per process.
void reportUnsafeRuntimeFolder() {
    static std::atomic<bool> reported{false};
    if (!platform::runtimeFolder().empty() || reported.exchange(true)) {
        return;
    }
    std::fprintf(stderr,
                 "The log is not written: the run-time folder \"%s\" is not a private folder of "
                 "this user (mode 0700).\n",
                 platform::runtimeFolderLocation().c_str());
}

} // namespace

LogMutex::LogMutex() = default;
LogMutex::~LogMutex() = default;

bool LogMutex::create(const std::string& name) {
    if (!mutex_) {
        auto mutex = std::make_unique<platform::NamedMutex>(name);
        if (mutex->isOpen()) {
            mutex_ = std::move(mutex);
        } else {
            reportUnsafeRuntimeFolder();
        }
    }
    return mutex_ != nullptr;
}

bool LogMutex::wait() {
    return mutex_ && mutex_->tryLockFor(kWaitLimit);
}

bool LogMutex::previousHolderDied() const {
    return mutex_ && mutex_->previousHolderDied();
}

void LogMutex::release() {
    if (mutex_) {
        mutex_->unlock();
    }
}

} // namespace vell
