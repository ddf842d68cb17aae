// Argument checks used throughout the library; each raises the matching exception. Index and
// count comparisons are unsigned, so negative values fail.
#pragma once

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Raise.h"

#include <cstdint>
#include <typeinfo>

namespace nkfoundation::base {

// index < count, else NKOutOfRange.
void CheckIndex(int32_t index, int32_t count);
// [start, start + count) inside [0, length), else NKOutOfRange.
void CheckRange(int32_t start, int32_t count, int32_t length);
// count >= 0 ("length < 0") and a pointer when count > 0 (NKNullPtr).
void CheckBuffer(int64_t count, const void* pointer);
// size >= 0, else NKIllegalArgument "size < 0".
void CheckSize(int64_t size);
// pointer not null, else NKNullPtr.
void CheckNotNull(const void* pointer);

// object as Interface; null passes as null, an object of another class raises NKBadCast.
template <class Interface, class T>
Interface* CastTo(T* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto* cast = CachedCast<Interface>(object);
    if (cast == nullptr) {
        RaiseBadCast(object, typeid(Interface));
    }
    return cast;
}

} // namespace nkfoundation::base
