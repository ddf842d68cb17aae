// Shows ThreadSanitizer the order between a caller's thread and a worker that Qt's event queue
// and thread ending already guarantee. Qt is not instrumented and its mutexes wait on futexes
// directly, so without these marks an object made on one thread and used or deleted on the
// worker looks unsynchronised whenever the worker happened not to sleep in between. In other
// builds the marks are nothing.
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

} // namespace postkit
