// Named library threads: each runs an INKRunnable inside an autorelease pool and reports what
// escapes it to the library log. Threads the library did not start get a thread object that
// wraps them on first request (CurrentThread).
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/TLS.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {
class INKString;
class MutableMap;
} // namespace nkfoundation::data

namespace nkfoundation::thread {

class INKThread : public INKType {
public:
    // An autoreleased copy of the name.
    virtual data::INKString* Name() const = 0;
    // A null name raises NKNullPtr; the old name stays valid until the pool drains.
    virtual void SetName(const data::INKString* name) = 0;
    virtual bool IsAlive() const = 0;
    // 0 (idle) through 0.5 (normal) to 1 (time critical).
    virtual double GetPriority() const = 0;
    // p in [0, 1], else NKIllegalArgument "Bad priority: %f".
    virtual void SetPriority(double priority) = 0;
    // Waits until the thread has ended; on the thread's own object returns at once.
    virtual void Join() = 0;
    // Waits at most seconds; answers 0 when the thread ended, kWaitTimeout otherwise.
    virtual uint32_t JoinFor(double seconds) = 0;
    virtual void WaitUntilDone() = 0;
    // The runnable (borrowed); none for a wrapped thread.
    virtual INKRunnable* GetRunnable() const = 0;
    // The thread's own map of local objects, made on first use; only for the thread itself.
    virtual data::MutableMap* LocalObjects() = 0;
};

class AbstractThread : public INKThread, public TLS::Base {
public:
    ~AbstractThread() override;

    data::INKString* Name() const override;
    void SetName(const data::INKString* name) override;
    INKRunnable* GetRunnable() const override { return runnable_; }
    data::MutableMap* LocalObjects() override;

    // Clears the local objects, if any (releasing the thread's run loop, if it made one).
    void ClearLocalObjects();

protected:
    AbstractThread(const data::INKString* name, INKRunnable* runnable);

private:
    data::INKString* name_;
    INKRunnable* runnable_;
    data::MutableMap* localObjects_ = nullptr;
};

class Thread final : public AbstractThread {
public:
    // A thread object for a thread that StartThread starts, or one that wraps the calling
    // thread (wrapped = true).
    Thread(const data::INKString* name, INKRunnable* runnable, bool wrapped);

    bool IsAlive() const override;
    double GetPriority() const override;
    void SetPriority(double priority) override;
    void Join() override;
    uint32_t JoinFor(double seconds) override;
    void WaitUntilDone() override { Join(); }

    // The thread has ended: marks it done and drops the running thread's reference.
    void OnThreadExit() override;

    // The kernel's id of the thread (0 until it runs).
    int32_t ThreadId() const;

    // Called by the thread itself when it starts running: records it as the object's thread
    // and applies a priority set before (a failure to apply it is logged).
    void Attach();

private:
    friend Ref<Thread> StartThread(INKRunnable*, const data::INKString*, std::size_t);

    bool IsCurrent() const;
    void ApplyPriority(int32_t win32Priority);

    pthread_t handle_{};
    bool started_ = false;
    bool done_ = false;
    int32_t threadId_ = 0;
    int32_t priority_ = 0; // the Windows priority value
};

// Starts a thread running runnable, named by a copy of name, with stack size bytes (0: the
// default). The answer is owned by the caller; the running thread holds a reference of its
// own until it ends. A thread the system refuses to start raises its system error.
Ref<Thread> StartThread(INKRunnable* runnable, const data::INKString* name, std::size_t stackSize);
// The same, autoreleased; a null runnable or name raises NKNullPtr.
Thread* StartThreadAutoreleased(INKRunnable* runnable, const data::INKString* name,
                                std::size_t stackSize);
// Starts runnable with the next default name and stack size, autoreleased.
Thread* StartNamedThread(INKRunnable* runnable);
// The calling thread's thread object (borrowed), made on first request for threads the
// library did not start: "Main" on the main thread, else the next default name.
Thread* CurrentThread();
// "NKThread-n" with a process-wide counter starting at 1 (autoreleased).
data::INKString* MakeThreadName();
// Tells debuggers and tools the calling thread's name; null does nothing.
void SetDebuggerThreadName(const char* name);
// The Windows priority for a level in [0, 1]: -15, -2, -1, 0, 1, 2, 15, 15 for the nearest
// of the steps 0, 1/7, ..., 1 (ties to the lower step); other levels raise NKIllegalArgument
// "Bad priority: %f".
int32_t Win32PriorityOfLevel(double level);

} // namespace nkfoundation::thread
