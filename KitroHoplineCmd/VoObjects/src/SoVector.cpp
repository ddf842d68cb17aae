/*
 * Implements the untyped pointer list under SoVector: an array of void pointers that starts with
 * 32 slots and grows by 32 each time it fills, copying the old pointers over. The destructor frees
 * only the array, never what the pointers point to.
 */
#include "VoObjects/SoVector.h"

#include <cstring>
#include <limits>
#include <new>

namespace VoObjects {

namespace {

constexpr int32_t kGrowthStep = 32;

} // namespace

SoVectorBase::SoVectorBase()
    : items_(static_cast<void**>(allocate(sizeof(void*) * kGrowthStep))), capacity_(kGrowthStep) {}

SoVectorBase::~SoVectorBase() {
    release(items_);
}

void* SoVectorBase::push(void* element) {
    if (count_ == capacity_) {
        // Growth past the 32-bit capacity range throws std::bad_alloc instead of overflowing.
        if (capacity_ > std::numeric_limits<int32_t>::max() - kGrowthStep) {
            throw std::bad_alloc();
        }
        const int32_t grown = capacity_ + kGrowthStep;
        void** items = static_cast<void**>(allocate(sizeof(void*) * static_cast<size_t>(grown)));
        std::memcpy(items, items_, sizeof(void*) * static_cast<size_t>(count_));
        release(items_);
        items_ = items;
        capacity_ = grown;
    }
    items_[count_++] = element;
    return element;
}

// Removes only the first slot holding that pointer. An absent pointer changes nothing.
void SoVectorBase::remove(const void* element) {
    for (int32_t i = 0; i < count_; ++i) {
        if (items_[i] == element) {
            removeAt(i);
            return;
        }
    }
}

void* SoVectorBase::removeAt(int32_t index) {
    if (index < 0 || index >= count_) {
        return nullptr;
    }
    void* element = items_[index];
    std::memmove(items_ + index, items_ + index + 1,
                 sizeof(void*) * static_cast<size_t>(count_ - index - 1));
    --count_;
    return element;
}

// An out-of-range index yields null, which cannot be told apart from a stored null pointer.
void* SoVectorBase::Get(int32_t index) const {
    return index < 0 || index >= count_ ? nullptr : items_[index];
}

} // namespace VoObjects
