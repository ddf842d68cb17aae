#include "vell/LogMutex.h"

#include "platform/KnownFolders.h"
#include "platform/NamedMutex.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace vell {

namespace {

constexpr std::chrono::milliseconds kWaitLimit{2000};

// Without the lock, which lives in the private run-time folder, every line is dropped; nothing
// else would tell the user why the log stays empty, so say it once per process: the folder is
// not private, or it is but the lock cannot be made in it (read-only, full, no rights).
void reportUnusableRuntimeFolder(int error) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) {
        return;
    }
    const std::string folder = platform::runtimeFolder();
    if (folder.empty()) {
        std::fprintf(stderr,
                     "The log is not written: the run-time folder \"%s\" is not a private folder "
                     "of this user (mode 0700).\n",
                     platform::runtimeFolderLocation().c_str());
    } else {
        std::fprintf(stderr,
                     "The log is not written: the run-time folder \"%s\" cannot be written (%s).\n",
                     folder.c_str(), std::strerror(error));
    }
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
            reportUnusableRuntimeFolder(mutex->openError());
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
