// BackTrace: the return addresses of a thread's stack, captured when a library exception is
// built and described one numbered frame per line.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstdint>

namespace nkfoundation::util {

class INKStackTrace : public INKType {};

class BackTrace final : public INKStackTrace {
public:
    static constexpr int32_t kMaxFrames = 32;

    // One line per frame, numbered from 1: "%4d %#p" and a line end.
    void Describe(data::INKStringAppender& appender) const override;

    int32_t FrameCount() const { return count_; }
    void* Frame(int32_t index) const { return frames_[index]; }

private:
    friend Ref<BackTrace> CaptureBackTrace() noexcept;

    int32_t count_ = 0;
    void* frames_[kMaxFrames] = {};
};

// The calling thread's back trace, starting at the caller of this function. Never throws:
// when memory has run out the answer is null.
Ref<BackTrace> CaptureBackTrace() noexcept;

} // namespace nkfoundation::util
