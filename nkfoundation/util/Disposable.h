// INKDisposable: an object that keeps its thread's run loop running while it is active.
#pragma once

#include "nkfoundation/base/INKType.h"

namespace nkfoundation::util {

class INKDisposable : public INKType {
public:
    // True while the object still needs its run loop.
    virtual bool IsActive() = 0;
};

} // namespace nkfoundation::util
