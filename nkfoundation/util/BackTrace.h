// BackTrace: the return addresses of a thread's stack, captured when a library exception is
// built and described one numbered frame per line, with the function and its module where
// the dynamic symbol table knows them.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstdint>

namespace nkfoundation::util {

class INKStackTrace : public INKType {};

class BackTrace final : public INKStackTrace {
public:
    static constexpr int32_t kMaxFrames = 32;

    // One line per frame, numbered from 1: "%4d %#p %s (%s)" with the demangled function and
    // the offset into it, then the module's file; "%4d %#p" when the address has no symbol.
    void Describe(data::INKStringAppender& appender) const override;

    int32_t FrameCount() const { return count_; }
    void* Frame(int32_t index) const { return frames_[index]; }

private:
    friend Ref<BackTrace> CaptureBackTrace() noexcept;

    int32_t count_ = 0;
    void* frames_[kMaxFrames] = {};
};

// The calling thread's back trace. Frames of the routines that capture it and that build and
// raise library exceptions are left out, so an exception's trace starts at the code that
// raised it. Never throws: when memory has run out the answer is null.
Ref<BackTrace> CaptureBackTrace() noexcept;

} // namespace nkfoundation::util
