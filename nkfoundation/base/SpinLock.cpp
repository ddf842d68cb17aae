/*
 * Lock claims the word by exchange. While another holder keeps it, Lock waits with relaxed reads
 * until the word reads free, and only then tries the exchange again.
 */
#include "nkfoundation/base/SpinLock.h"

#include <sched.h>

namespace nkfoundation::base {
namespace {

constexpr int kBusyPasses = 32;

inline void PauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void SpinLock::Lock() {
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
        for (int pass = 0; word_.load(std::memory_order_relaxed) != 0; ++pass) {
            PauseProcessor();
            // From the 33rd pass on, every pass also yields the processor.
            if (pass >= kBusyPasses) {
                sched_yield();
            }
        }
    }
}

} // namespace nkfoundation::base
