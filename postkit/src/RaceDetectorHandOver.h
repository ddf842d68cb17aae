// Shows ThreadSanitizer the order between a caller's thread and a worker that Qt's event queue
// and thread ending already guarantee. Qt is not instrumented and its mutexes wait on futexes
// directly, so without these marks an object made on one thread and used or deleted on the
// worker looks unsynchronised whenever the worker happened not to sleep in between; Qt's own
// work on its queue, which no mark of ours can order, is hidden instead. In other builds the
// marks are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define POSTKIT_RACE_DETECTOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POSTKIT_RACE_DETECTOR 1
#endif
#endif

#ifdef POSTKIT_RACE_DETECTOR
#include <sanitizer/tsan_interface.h>

// Part of the race detector's interface that its header does not declare.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace postkit {

// Everything this thread did so far comes before what follows a later TakeOver on the key.
inline void HandOver([[maybe_unused]] void* a_pKey) {
#ifdef POSTKIT_RACE_DETECTOR
    __tsan_release(a_pKey);
#endif
}

// What follows comes after everything done before each HandOver on the key that Qt ordered first.
inline void TakeOver([[maybe_unused]] void* a_pKey) {
#ifdef POSTKIT_RACE_DETECTOR
    __tsan_acquire(a_pKey);
#endif
}

// While it lives, keeps the race detector from recording the memory this thread touches: for a
// call into Qt that posts an event. Qt keeps each thread's list of posted events under a lock of
// its own, and of Qt's work on that list the detector sees only its buffer being allocated,
// copied and freed. The worker moves the list inside Qt's loop, after our handler has returned,
// so no HandOver and TakeOver of ours can come between Qt's lock and that work. The worker's
// side stays recorded, and so does everything our code does around the call: a race on data a
// task shares with its caller is still reported.
class CQtQueueWork {
public:
    CQtQueueWork() {
#ifdef POSTKIT_RACE_DETECTOR
        __tsan_ignore_thread_begin();
#endif
    }
    ~CQtQueueWork() {
#ifdef POSTKIT_RACE_DETECTOR
        __tsan_ignore_thread_end();
#endif
    }
    CQtQueueWork(const CQtQueueWork&) = delete;
    CQtQueueWork& operator=(const CQtQueueWork&) = delete;
};

} // namespace postkit
