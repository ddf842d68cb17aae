// A budget of memory that values read from peers may make the process hold at once, shared by
// every connection of one peer user, and the charge one reader holds against it. A reader
// charges what a value will take before building it, so many connections of one user, each
// with a large request under way, together stay within that user's budget.
#pragma once

#include <atomic>
#include <cstdint>

namespace nkfoundation::io {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes bytes from the budget; false, taking nothing, when they would overdraw it.
    // Thread-safe.
    bool TryTake(uint64_t bytes);
    // Gives back bytes taken earlier. Thread-safe.
    void Give(uint64_t bytes);

    uint64_t Limit() const { return limit_; }
    uint64_t Held() const { return held_.load(std::memory_order_relaxed); }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> held_{0};
};

// Bytes charged to a budget (none: charges always succeed and are only counted), given back
// when the charge is destroyed or replaced. It takes from the budget in steps of at least
// kStepBytes, so a reader charging word by word touches the shared budget rarely; near the
// budget's end it takes exactly what it needs. Used by one thread at a time.
class MemoryCharge {
public:
    static constexpr uint64_t kStepBytes = 64 * 1024;

    MemoryCharge() = default;
    explicit MemoryCharge(MemoryBudget* budget) : budget_(budget) {}
    MemoryCharge(MemoryCharge&& other) noexcept;
    MemoryCharge& operator=(MemoryCharge&& other) noexcept;
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;
    ~MemoryCharge();

    // Charges bytes more; false, charging nothing, when the budget cannot cover them.
    bool TryAdd(uint64_t bytes);
    // Takes over what other has charged to the same budget (or to its budget, when this charge
    // has none yet); other is left empty.
    void Absorb(MemoryCharge&& other);
    // The bytes charged so far.
    uint64_t Bytes() const { return used_; }

private:
    void GiveBack();

    MemoryBudget* budget_ = nullptr;
    // Taken from the budget, and of that, charged so far.
    uint64_t taken_ = 0;
    uint64_t used_ = 0;
};

} // namespace nkfoundation::io
