/*
 * Implements the argument checks. Each one raises the named exception on failure and otherwise
 * returns normally.
 */
#include "nkfoundation/base/Checks.h"

namespace nkfoundation::base {

void CheckIndex(int32_t index, int32_t count) {
    // Casting to unsigned turns a negative index into a huge value, for example -1 becomes
    // 4294967295, so one comparison rejects both ends.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count)) {
        RaiseIndexOutOfBounds(index, 0, count);
    }
}

void CheckRange(int32_t start, int32_t count, int32_t length) {
    const auto ustart = static_cast<uint32_t>(start);
    const auto ucount = static_cast<uint32_t>(count);
    const auto ulength = static_cast<uint32_t>(length);
    // Comparing count against length - start avoids overflowing start + count. For example, start
    // 8, count 5 and length 10 fail and report index 13.
    if (ustart > ulength || ucount > ulength - ustart) {
        const uint32_t reported = ustart < ulength ? ustart + ucount : ustart;
        RaiseIndexOutOfBounds(static_cast<int32_t>(reported), 0, length);
    }
}

void CheckBuffer(int64_t count, const void* pointer) {
    if (count < 0) {
        RaiseIllegalArgument("length < 0");
    }
    if (count > 0 && pointer == nullptr) {
        RaiseNullPtr();
    }
}

void CheckSize(int64_t size) {
    if (size < 0) {
        RaiseIllegalArgument("size < 0");
    }
}

void CheckNotNull(const void* pointer) {
    if (pointer == nullptr) {
        RaiseNullPtr();
    }
}

} // namespace nkfoundation::base
