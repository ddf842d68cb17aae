// SpinLock: a one-word lock for very short critical sections; it yields the processor after
// 32 busy passes rather than blocking.
#pragma once

#include <atomic>
#include <cstdint>

namespace nkfoundation::base {

class SpinLock {
public:
    constexpr SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void Lock();
    void Unlock() { word_.exchange(0, std::memory_order_release); }

    // Scoped holding of a spin lock.
    class Guard {
    public:
        explicit Guard(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
        ~Guard() { lock_.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        SpinLock& lock_;
    };

private:
    std::atomic<uint32_t> word_{0};
};

} // namespace nkfoundation::base
