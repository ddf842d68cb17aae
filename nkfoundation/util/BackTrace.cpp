#include "nkfoundation/util/BackTrace.h"

#include "nkfoundation/data/Format.h"

#include <execinfo.h>

#include <cstdlib>

namespace nkfoundation::util {

void BackTrace::Describe(data::INKStringAppender& appender) const {
    for (int32_t i = 0; i < count_; ++i) {
        data::AppendFormat(appender, "%4d %#p\n", i + 1, frames_[i]);
    }
}

Ref<BackTrace> CaptureBackTrace() noexcept {
    // Allocated without raising, so an exception built because memory ran out still works.
    void* block = std::calloc(1, sizeof(BackTrace));
    if (block == nullptr) {
        return nullptr;
    }
    auto trace = Ref<BackTrace>::Adopt(new (block) BackTrace());
    void* frames[BackTrace::kMaxFrames + 1];
    const int captured = ::backtrace(frames, BackTrace::kMaxFrames + 1);
    // Frame 0 is this function itself.
    for (int i = 1; i < captured; ++i) {
        trace->frames_[trace->count_++] = frames[i];
    }
    return trace;
}

} // namespace nkfoundation::util
