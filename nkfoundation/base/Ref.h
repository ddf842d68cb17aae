// Ref<T>: holds one owned reference to a library object, as the Create... operations and
// Copy hand them out, and releases it when it goes away.
#pragma once

#include "nkfoundation/base/NKMemory.h"

#include <type_traits>
#include <utility>

namespace nkfoundation {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref& other) : object_(other.object_) { base::NKMemory::RetainObject(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : object_(other.Detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : object_(other.get()) {
        base::NKMemory::RetainObject(object_);
    }
    ~Ref() { base::NKMemory::ReleaseObject(object_); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static Ref Adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own to a borrowed object.
    static Ref RetainOf(T* object) {
        base::NKMemory::RetainObject(object);
        return Adopt(object);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Hands the owned reference to the caller, who must release it.
    T* Detach() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) {
    return a.get() == b.get();
}

} // namespace nkfoundation
