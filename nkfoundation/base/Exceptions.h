// The exception family that every failing library call raises. Exceptions are plain values
// (not reference counted), thrown by value and caught by const reference as INKException.
#pragma once

#include "nkfoundation/base/Ref.h"

namespace nkfoundation::data {
class INKString;
}
namespace nkfoundation::util {
class BackTrace;
}

namespace nkfoundation::base {

class INKException {
public:
    virtual ~INKException() = default;
    // The message (borrowed; may be null).
    virtual data::INKString* Message() const = 0;
    // The back trace captured when the exception was built (borrowed; may be null).
    virtual util::BackTrace* Trace() const = 0;
    // Writes "class: message" and the trace to the library log at level.
    virtual void Log(int level) const = 0;
};

class NKException : public INKException {
public:
    // Keeps an owned copy of message (null stays null) and captures the calling thread's
    // back trace.
    explicit NKException(const data::INKString* message);
    NKException(const NKException& other);
    NKException& operator=(const NKException& other);
    ~NKException() override;

    data::INKString* Message() const override;
    util::BackTrace* Trace() const override;
    void Log(int level) const override;

private:
    data::INKString* message_ = nullptr;
    util::BackTrace* trace_ = nullptr;
};

// Declares an exception class that only adds its own name to its base.
#define NK_DECLARE_EXCEPTION(Name, BaseClass)                                                      \
    class Name : public BaseClass {                                                                \
        using Inherited = BaseClass;                                                               \
                                                                                                   \
    public:                                                                                        \
        using Inherited::Inherited;                                                                \
    }

// "Out of memory"; raising it needs no string allocation.
class NKOutOfMemory : public NKException {
public:
    NKOutOfMemory();
};

// Null where an object or buffer is required; the empty message.
class NKNullPtr : public NKException {
public:
    NKNullPtr();
};

NK_DECLARE_EXCEPTION(NKBadCast, NKException);
NK_DECLARE_EXCEPTION(NKIllegalArgument, NKException);
NK_DECLARE_EXCEPTION(NKIllegalState, NKException);
NK_DECLARE_EXCEPTION(NKOutOfRange, NKException);
NK_DECLARE_EXCEPTION(NKUnsupportedOperation, NKException);
// Ends a connection of the request host.
NK_DECLARE_EXCEPTION(NKAbort, NKException);

} // namespace nkfoundation::base
