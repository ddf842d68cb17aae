#include "platform/ThreadId.h"

#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// The id is asked for on every log line, so each thread keeps it after the first system call. A
// forked child continues the forking thread under a new id: the fork handler forgets the copy.
thread_local std::uint32_t cachedThreadId = 0;

void forgetThreadIdInChild() {
    cachedThreadId = 0;
}

const bool forkHandlerInstalled = [] {
    ::pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild);
    return true;
}();

} // namespace

std::uint32_t currentThreadId() {
    (void)forkHandlerInstalled;
    if (cachedThreadId == 0) {
        cachedThreadId = static_cast<std::uint32_t>(::gettid());
    }
    return cachedThreadId;
}

} // namespace platform
