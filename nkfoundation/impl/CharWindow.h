// CharWindow: reads the units of any string without allocating, directly when the string
// keeps UTF-16 units and otherwise 64 units at a time into a local buffer.
#pragma once

#include "nkfoundation/data/INKString.h"

#include <cstdint>

namespace nkfoundation::impl {

class CharWindow {
public:
    static constexpr int32_t kUnits = 64;

    // A window over length units of string from start.
    CharWindow(const data::INKString* string, int32_t start, int32_t length)
        : string_(string), start_(start), length_(length), direct_(string->DirectChars()) {}

    // Unit i of the window (0 <= i < length).
    char16_t At(int32_t i) {
        if (direct_ != nullptr) {
            return direct_[start_ + i];
        }
        if (i < first_ || i >= end_) {
            first_ = i;
            end_ = length_ - i < kUnits ? length_ : i + kUnits;
            string_->GetChars(buffer_, start_ + first_, end_ - first_);
        }
        return buffer_[i - first_];
    }

private:
    const data::INKString* string_;
    int32_t start_;
    int32_t length_;
    const char16_t* direct_;
    int32_t first_ = 0;
    int32_t end_ = 0;
    char16_t buffer_[kUnits];
};

} // namespace nkfoundation::impl
