// INKType and INKCloning: the root interfaces of every library object, with the reference
// operations (Retain, Release, AutoRelease) and class names that work on any of them.
#pragma once

#include "nkfoundation/base/NKMemory.h"
#include "nkfoundation/base/Ref.h"

#include <cstdint>
#include <exception>
#include <typeinfo>

namespace nkfoundation {

namespace data {
class INKString;
class INKStringAppender;
} // namespace data
namespace base {
class INKException;
}

class INKType : public base::NKMemory {
public:
    // Identity by default.
    virtual bool Equals(const INKType* other) const;
    // The object's address by default.
    virtual uint32_t Hash() const;
    // Appends "<class address>" by default.
    virtual void Describe(data::INKStringAppender& appender) const;
};

class INKCloning : public INKType {
public:
    // An owned reference to an immutable copy: immutable objects answer themselves retained.
    Ref<INKCloning> Copy() const { return Ref<INKCloning>::Adopt(CopyOwned()); }

    // Copy as a raw owned reference; the interfaces below narrow its type.
    virtual INKCloning* CopyOwned() const = 0;
};

// Adds a reference to object (null and immortal objects are unchanged) and answers it.
template <class T>
T* Retain(T* object) {
    base::NKMemory::RetainObject(object);
    return object;
}

// Drops a reference; the object is destroyed when the last one goes.
inline void Release(const base::NKMemory* object) {
    base::NKMemory::ReleaseObject(object);
}

// Hands one reference to the calling thread's current autorelease pool.
void AutoReleaseObject(const INKType* object);

template <class T>
T* AutoRelease(T* object) {
    AutoReleaseObject(object);
    return object;
}

// Hands an owned reference to the current pool and answers the borrowed object.
template <class T>
T* AutoRelease(Ref<T>&& owned) {
    return AutoRelease(owned.Detach());
}

// The fully qualified class name of an object, "<nullptr>" for null. The names are immortal,
// one per class, so asking never allocates per call nor touches an autorelease pool.
data::INKString* ClassName(const INKType* object);
data::INKString* ClassName(const base::INKException& exception);
data::INKString* ClassName(const std::exception& exception);
data::INKString* ClassNameOfType(const std::type_info& type);
// The same name as its 8-bit text, valid for the whole process.
const char* ClassNameText(const std::type_info& type);

} // namespace nkfoundation
