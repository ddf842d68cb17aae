/*
 * Starts detached std::threads that record their own name in a thread-local and run their work
 * inside an autorelease pool. Exceptions that escape the work are logged by kind, and unknown ones
 * are logged as fatal and rethrown. CurrentThreadName reads that thread-local.
 */
#include "nkfoundation/ncomm/ServingThread.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <thread>

namespace nkfoundation::ncomm {

namespace {

// The serving thread's own name, held for the thread's life.
thread_local data::INKString* t_threadName = nullptr;

// Takes ownership of name: it is released after the pool has closed, once the thread no longer
// answers it as its name.
void RunNamed(data::INKString* name, const std::function<void()>& work) {
    t_threadName = name;
    {
        base::AutoReleaseScope pool;
        try {
            work();
        } catch (const base::INKException& exception) {
            util::LogError("INKException in thread \"%@\"", name);
            exception.Log(util::kLogError);
        } catch (const std::exception& exception) {
            util::LogError("std::exception in thread \"%@\": %s", name, exception.what());
        } catch (...) {
            util::LogFatal("Unknown uncaught exception in thread \"%@\"", name);
            // Rethrowing out of a std::thread's function makes the process call std::terminate.
            throw;
        }
    }
    t_threadName = nullptr;
    Release(name);
}

} // namespace

void StartServingThread(const data::INKString* name, std::function<void()> work) {
    // Detach hands the copy's reference over to RunNamed. If the thread cannot be created, the
    // copy is released here, because RunNamed will never run.
    data::INKString* ownName = name->Copy().Detach();
    try {
        std::thread(RunNamed, ownName, std::move(work)).detach();
    } catch (...) {
        Release(ownName);
        throw;
    }
}

data::INKString* CurrentThreadName() {
    if (t_threadName != nullptr) {
        return t_threadName;
    }
    // On Linux the main thread's thread id equals the process id, so only that thread is answered
    // as "Main".
    if (::syscall(SYS_gettid) == ::getpid()) {
        return data::MakeLiteral("Main");
    }
    return data::MakeLiteral("<unnamed thread>");
}

} // namespace nkfoundation::ncomm
