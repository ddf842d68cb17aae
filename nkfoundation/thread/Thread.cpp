/*
 * Starts and wraps library threads. StartThread makes a Thread object and hands it, with an extra
 * reference, to a detached pthread. That pthread's entry stores the object in the thread record,
 * pushes an autorelease pool, attaches, and runs the runnable through ThreadMain, which logs what
 * escapes it. Joiners wait on the object's monitor until OnThreadExit sets done_. Priorities are
 * kept as Windows priority values and applied as per-thread nice values. Threads the library did
 * not start get an object on their first CurrentThread call.
 */
#include "nkfoundation/thread/Thread.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/ThreadRecord.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/SystemError.h"
#include "nkfoundation/system/TimeConversions.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/util/Log.h"
#include "nkfoundation/util/LogEscape.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits.h>

namespace nkfoundation::thread {
namespace {

// Shared by every thread making a default name; fetch_add keeps each number distinct.
std::atomic<int32_t> g_iThreadNameCounter{0};

// The Windows priorities of the eight priority steps.
constexpr int32_t kWin32Priorities[8] = {-15, -2, -1, 0, 1, 2, 15, 15};

// This platform's nice value for a Windows priority.
int NiceOfWin32Priority(int32_t priority) {
    // A lower nice value means a higher priority, across the range -20 to 19. The default case
    // covers 15 and any other value. For example, 0 maps to nice 0.
    switch (priority) {
    case -15:
        return 19;
    case -2:
        return 10;
    case -1:
        return 5;
    case 0:
        return 0;
    case 1:
        return -5;
    case 2:
        return -10;
    default:
        return -20;
    }
}

// Known exception types are logged and swallowed, so the caller can still pop the pool and release
// the record. Any other exception is logged as fatal and rethrown.
void ThreadMain(Thread* thread) {
    try {
        // The name is set before Run, so tools show it for the whole run. It is cut to 15 bytes.
        SetDebuggerThreadName(thread->Name()->UTF8String());
        thread->GetRunnable()->Run();
        // Reached only when Run returns normally. The map's objects are released on this thread
        // while its pool is still in place.
        thread->ClearLocalObjects();
    } catch (const base::INKException& exception) {
        util::LogError("INKException in thread \"%@\"", thread->Name());
        exception.Log(util::kLogError);
    } catch (const std::exception& exception) {
        util::LogError("std::exception in thread \"%@\": %s", thread->Name(),
                       util::EscapeControlCharacters(exception.what()).c_str());
    } catch (...) {
        util::LogFatal("Unknown uncaught exception in thread \"%@\"", thread->Name());
        throw;
    }
}

// Called when no thread object is in the record yet.
Thread* WrapCurrentThread(const data::INKString* name) {
    // With wrapped = true, started_ is already true. The reference from new becomes the record's,
    // and the caller's pointer is borrowed.
    auto* thread = new Thread(name, nullptr, true);
    thread->Attach();
    base::CurrentThreadRecord()->threadObject = thread;
    return thread;
}

// The static initializer runs once, even with concurrent callers, so only one main object is ever
// made.
Thread* MainThreadObject() {
    // Lives until the process ends; its record slot is filled once.
    static Thread* const main = [] {
        Thread* thread = WrapCurrentThread(data::MakeLiteral("Main"));
        Retain(thread); // the record's reference is dropped at exit; this one never is
        return thread;
    }();
    return main;
}

} // namespace

void* ThreadEntry(void* argument) {
    auto* thread = static_cast<Thread*>(argument);
    // The record is set first, so a CurrentThread call during the run finds this object instead of
    // wrapping the thread again.
    base::CurrentThreadRecord()->threadObject = thread;
    INKAutoReleasePool* pool = base::PushAutoReleasePool();
    thread->Attach();
    ThreadMain(thread);
    // Objects autoreleased during the run are released here, while the record still names this
    // thread.
    pool->Pop();
    base::ReleaseThreadRecord();
    return nullptr;
}

// The name is copied, so later changes to the caller's string do not reach it. Detach hands the
// copy's reference to name_.
AbstractThread::AbstractThread(const data::INKString* name, INKRunnable* runnable)
    : name_(name->Copy().Detach()), runnable_(Retain(runnable)) {}

AbstractThread::~AbstractThread() {
    // localObjects_ stays null when LocalObjects was never called.
    Release(localObjects_);
    Release(runnable_);
    Release(name_);
}

data::INKString* AbstractThread::Name() const {
    const NKSynchronized lock(this);
    // A copy is taken under the lock, so it cannot race SetName's swap, and callers never get
    // name_ itself.
    return AutoRelease(name_->Copy());
}

void AbstractThread::SetName(const data::INKString* name) {
    base::CheckNotNull(name);
    const NKSynchronized lock(this);
    // For the same pointer, nothing is copied or released. The copy is made before the swap, so a
    // failing copy leaves name_ unchanged.
    if (name != name_) {
        data::INKString* copy = name->Copy().Detach();
        AutoRelease(name_);
        name_ = copy;
    }
}

void AbstractThread::ClearLocalObjects() {
    if (localObjects_ != nullptr) {
        // Only the entries are cleared; the map itself lives until the destructor.
        localObjects_->Clear();
    }
}

data::MutableMap* AbstractThread::LocalObjects() {
    // There is no lock, because only the thread itself may call this.
    if (localObjects_ == nullptr) {
        localObjects_ = data::CreateMutableMap(0).Detach();
    }
    return localObjects_;
}

Thread::Thread(const data::INKString* name, INKRunnable* runnable, bool wrapped)
    : AbstractThread(name, runnable), started_(wrapped) {}

void Thread::Attach() {
    const NKSynchronized lock(this);
    handle_ = pthread_self();
    started_ = true;
    threadId_ = static_cast<int32_t>(::gettid());
    // A nonzero priority_ means SetPriority ran before a thread id existed. Failures are logged,
    // so the thread still runs.
    if (priority_ != 0) {
        try {
            ApplyPriority(priority_);
        } catch (const base::INKException& exception) {
            exception.Log(util::kLogError);
        }
    }
}

bool Thread::IsCurrent() const {
    // There is no lock; JoinFor calls this while holding the monitor.
    return started_ && threadId_ == static_cast<int32_t>(::gettid());
}

int32_t Thread::ThreadId() const {
    const NKSynchronized lock(this);
    return threadId_;
}

bool Thread::IsAlive() const {
    const NKSynchronized lock(this);
    return started_ && !done_;
}

double Thread::GetPriority() const {
    const NKSynchronized lock(this);
    // This maps -15..15 linearly onto 0..1. For example, 0 gives 0.5 and 2 gives 17/30, about
    // 0.567.
    return (priority_ + 15) / 30.0;
}

void Thread::SetPriority(double priority) {
    // The level is converted before locking, so a bad level raises without touching state. If
    // ApplyPriority raises, priority_ keeps its old value.
    const int32_t win32Priority = Win32PriorityOfLevel(priority);
    const NKSynchronized lock(this);
    // With no thread id yet, the value is only stored, for Attach to apply.
    if (threadId_ != 0) {
        ApplyPriority(win32Priority);
    }
    priority_ = win32Priority;
}

void Thread::ApplyPriority(int32_t win32Priority) {
    // With PRIO_PROCESS and a kernel thread id, the call sets that thread's nice value only. A
    // failure raises from errno.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_),
                      NiceOfWin32Priority(win32Priority)) != 0) {
        system::RaiseLastError("SetThreadPriority");
    }
}

void Thread::Join() {
    JoinFor(HUGE_VAL);
}

uint32_t Thread::JoinFor(double seconds) {
    NKSynchronized lock(this);
    // A thread joining itself would wait forever, so this returns at once.
    if (IsCurrent()) {
        return 0;
    }
    if (!started_) {
        system::RaiseWin32Error("WaitForSingleObject", system::kErrorInvalidHandle);
    }
    const uint32_t milliseconds = system::SecondsToMilliseconds(seconds);
    if (milliseconds == system::kInfinite) {
        while (!done_) {
            lock.Wait();
        }
        return 0;
    }
    // Wake-ups can come early, so each pass recomputes what is left. For example, 1.5 s gives a
    // deadline 1500 ms ahead; waking after 600 ms waits 900 more.
    const uint64_t deadline = system::GetTickCount() + milliseconds;
    while (!done_) {
        const uint64_t now = system::GetTickCount();
        if (now >= deadline) {
            return system::kWaitTimeout;
        }
        // deadline - now never exceeds milliseconds, so it fits in 32 bits.
        lock.WaitFor(static_cast<uint32_t>(deadline - now));
    }
    return 0;
}

void Thread::OnThreadExit() {
    // The running thread's reference goes before joiners see the thread ended: they wake only
    // once the monitor is left, and leaving it touches the monitor's record, not the object.
    NKSynchronized lock(this);
    done_ = true;
    lock.NotifyAll();
    // For a started thread this balances StartThread's Retain. For a wrapped one it balances the
    // reference from new in WrapCurrentThread.
    Release(this);
}

Ref<Thread> StartThread(INKRunnable* runnable, const data::INKString* name, std::size_t stackSize) {
    // Adopt makes the reference from new the caller's.
    auto thread = Ref<Thread>::Adopt(new Thread(name, runnable, false));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The thread object, not a join, tells when the thread has ended.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        // Sizes below PTHREAD_STACK_MIN are raised to it.
        pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
    }
    // The retain comes before pthread_create, because the new thread can run and end before
    // pthread_create returns.
    Retain(thread.get()); // the running thread's reference
    pthread_t handle;
    const int error = pthread_create(&handle, &attributes, ThreadEntry, thread.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // This drops the reference meant for the thread that never ran. The caller's Ref releases
        // the other reference as the exception unwinds.
        Release(thread.get());
        system::RaiseWin32Error("_beginthreadex", system::Win32ErrorOfErrno(error));
    }
    // The new thread may already be in Attach, which writes these same fields, so they are set
    // under the lock.
    const NKSynchronized lock(thread.get());
    thread->handle_ = handle;
    thread->started_ = true;
    return thread;
}

Thread* StartThreadAutoreleased(INKRunnable* runnable, const data::INKString* name,
                                std::size_t stackSize) {
    // The null checks are done here; StartThread itself checks nothing.
    base::CheckNotNull(runnable);
    base::CheckNotNull(name);
    return AutoRelease(StartThread(runnable, name, stackSize));
}

Thread* StartNamedThread(INKRunnable* runnable) {
    base::CheckNotNull(runnable);
    return AutoRelease(StartThread(runnable, MakeThreadName(), 0));
}

Thread* CurrentThread() {
    base::ThreadRecord* record = base::CurrentThreadRecord();
    // The lookup order is the object already in the record, then the main thread's shared object,
    // then a new wrapper with the next default name.
    if (record->threadObject != nullptr) {
        return static_cast<Thread*>(record->threadObject);
    }
    if (base::IsMainThread()) {
        return MainThreadObject();
    }
    return WrapCurrentThread(MakeThreadName());
}

data::INKString* MakeThreadName() {
    // fetch_add answers the old value, so the first name is "NKThread-1".
    const int32_t number = g_iThreadNameCounter.fetch_add(1) + 1;
    return data::FormatString("NKThread-%d", number);
}

void SetDebuggerThreadName(const char* name) {
    if (name == nullptr) {
        return;
    }
    // The system keeps 15 bytes of a thread's name.
    char shortName[16];
    // strncpy leaves no terminator when the name has 15 bytes or more, so one is written. For
    // example, "NKThread-1234567" becomes "NKThread-123456".
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

int32_t Win32PriorityOfLevel(double level) {
    // Written as a negation so that NaN is refused too.
    if (!(level >= 0 && level <= 1)) {
        base::RaiseIllegalArgument("Bad priority: %f", level);
    }
    // The nearest of the eight steps, a tie going to the lower one, so that 0.5 (what a
    // thread of normal priority reports) sets the normal priority again.
    return kWin32Priorities[static_cast<int>(std::ceil(7 * level - 0.5))];
}

} // namespace nkfoundation::thread
