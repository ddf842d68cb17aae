/*
 * Keeps a shared, thread-safe count of held bytes that never goes past a fixed limit, and
 * per-reader charges that take from it in large steps and hand their whole take back when
 * destroyed, moved over or replaced. A charge records both what it took from the budget (taken_)
 * and how much of that it has spent (used_). It goes back to the budget only when the spare part
 * runs out.
 */
#include "nkfoundation/io/MemoryBudget.h"

#include <algorithm>
#include <utility>

namespace nkfoundation::io {

// The test is written as bytes > limit_ - held, not held + bytes > limit_, so that a huge request
// cannot overflow the sum. held stays at or below limit_ because only this loop adds to it. When
// compare_exchange_weak fails it reloads held, so the limit is tested again against the new value
// before another try.
bool MemoryBudget::TryTake(uint64_t bytes) {
    uint64_t held = held_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ - held) {
            return false;
        }
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::Give(uint64_t bytes) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
}

MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : budget_(other.budget_), taken_(std::exchange(other.taken_, 0)),
      used_(std::exchange(other.used_, 0)) {}

// The bytes this charge holds go back to its budget first. Without that they would be lost once
// the fields are overwritten.
MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
    if (this != &other) {
        GiveBack();
        budget_ = other.budget_;
        taken_ = std::exchange(other.taken_, 0);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

MemoryCharge::~MemoryCharge() {
    GiveBack();
}

void MemoryCharge::GiveBack() {
    if (budget_ != nullptr && taken_ > 0) {
        budget_->Give(taken_);
    }
    taken_ = 0;
    used_ = 0;
}

// Worked example: with nothing taken, TryAdd(100) takes one 65536-byte step, and a later
// TryAdd(200) fits in the 65436 left over without touching the budget. If a full step is refused,
// only the missing bytes are asked for. With no budget, the bytes are only added to used_.
bool MemoryCharge::TryAdd(uint64_t bytes) {
    if (budget_ != nullptr && bytes > taken_ - used_) {
        const uint64_t missing = bytes - (taken_ - used_);
        const uint64_t step = std::max(missing, kStepBytes);
        if (budget_->TryTake(step)) {
            taken_ += step;
        } else if (budget_->TryTake(missing)) {
            taken_ += missing;
        } else {
            return false;
        }
    }
    used_ += bytes;
    return true;
}

// Both counters are summed, so any unspent part of other's take stays available to this charge.
void MemoryCharge::Absorb(MemoryCharge&& other) {
    if (budget_ == nullptr) {
        budget_ = other.budget_;
    }
    taken_ += std::exchange(other.taken_, 0);
    used_ += std::exchange(other.used_, 0);
}

} // namespace nkfoundation::io
