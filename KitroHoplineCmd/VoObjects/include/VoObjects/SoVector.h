// Vector of pointers of the script-core layer that never owns its elements: whoever puts an
// element in deletes it, and removal hands the element back.
#pragma once

#include "VoObjects/SoHeap.h"

#include <cstdint>

namespace VoObjects {

// Ordered untyped pointers; capacity starts at 32 and grows by 32.
class SoVectorBase : public SoHeap {
public:
    SoVectorBase();
    SoVectorBase(const SoVectorBase&) = delete;
    SoVectorBase& operator=(const SoVectorBase&) = delete;
    // Frees the pointer array and nothing else.
    ~SoVectorBase() override;

    // Appends and returns the element.
    void* push(void* element);
    // Removes the first slot holding exactly this pointer; nothing when it is absent.
    void remove(const void* element);
    // Takes the element at `index` out and returns it; null for an index out of range.
    void* removeAt(int32_t index);
    // The element at `index`, or null for an index out of range.
    void* Get(int32_t index) const;
    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }

private:
    void** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

template <typename T>
class SoVector : public SoVectorBase {
public:
    T* push(T* element) { return static_cast<T*>(SoVectorBase::push(element)); }
    void remove(const T* element) { SoVectorBase::remove(element); }
    T* removeAt(int32_t index) { return static_cast<T*>(SoVectorBase::removeAt(index)); }
    T* Get(int32_t index) const { return static_cast<T*>(SoVectorBase::Get(index)); }
};

} // namespace VoObjects
