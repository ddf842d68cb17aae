// CachedCast: dynamic_cast whose answers each thread remembers, for casts on the request path.
// A cast's answer depends only on the object's class and on which base part of it the pointer
// names, so after the first object of a class the cast is a short look-up instead of a walk
// through the class tree (which compares the classes' type names as text at every step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace nkfoundation::base {

namespace cached_cast {

// One remembered answer: for objects of class `type` named at `position` bytes into the whole
// object, the cast succeeds (or not) at `shift` bytes from the pointer.
struct Answer {
    const std::type_info* type = nullptr;
    std::ptrdiff_t position = 0;
    std::ptrdiff_t shift = 0;
    bool found = false;
};

// Answers kept per thread and per kind of cast; a request meets only a few classes.
constexpr int kAnswers = 8;

} // namespace cached_cast

// dynamic_cast<Interface*>(object), null for null.
template <class Interface, class T>
Interface* CachedCast(T* object) {
    using cached_cast::Answer;
    // Per thread, so that casts on many threads at once never share a line of memory.
    thread_local Answer answers[cached_cast::kAnswers];
    thread_local int nextSlot = 0;
    if (object == nullptr) {
        return nullptr;
    }
    const std::type_info* type = &typeid(*object);
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const std::ptrdiff_t position = static_cast<std::ptrdiff_t>(
        address - reinterpret_cast<std::uintptr_t>(dynamic_cast<const volatile void*>(object)));
    for (const Answer& answer : answers) {
        if (answer.type == type && answer.position == position) {
            return answer.found ? reinterpret_cast<Interface*>(
                                      address + static_cast<std::uintptr_t>(answer.shift))
                                : nullptr;
        }
    }
    Interface* cast = dynamic_cast<Interface*>(object);
    const std::ptrdiff_t shift =
        cast != nullptr
            ? static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(cast) - address)
            : 0;
    answers[nextSlot] = Answer{type, position, shift, cast != nullptr};
    nextSlot = (nextSlot + 1) % cached_cast::kAnswers;
    return cast;
}

} // namespace nkfoundation::base
