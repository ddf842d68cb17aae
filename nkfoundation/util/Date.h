// Dates: points in time as seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <cstdint>

namespace nkfoundation::util {

class INKDate : public INKType {
public:
    virtual double Seconds() const = 0;
    // Seconds × 1000 rounded half away from zero.
    virtual int64_t Milliseconds() const = 0;
};

class Date final : public INKDate {
public:
    explicit Date(double seconds) : seconds_(seconds) {}

    // Another date with the same seconds.
    bool Equals(const INKType* other) const override;
    // The low 32 bits of the whole seconds.
    uint32_t Hash() const override;
    // The local time as the C runtime's ctime writes it, without the line feed; nothing when
    // the time cannot be converted.
    void Describe(data::INKStringAppender& appender) const override;

    double Seconds() const override { return seconds_; }
    int64_t Milliseconds() const override;

private:
    double seconds_;
};

Ref<Date> CreateDate(double seconds);

} // namespace nkfoundation::util
