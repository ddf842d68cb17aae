// Numbers: signed and unsigned 64-bit integers and doubles, which compare and hash by value
// across their classes, and the immortal small integers that need no allocation.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <cstdint>

namespace nkfoundation::data {

class INKNumber : public INKType {
public:
    // Numbers of any class are equal when their values are (two NaNs included).
    bool Equals(const INKType* other) const override;

    virtual int32_t Int32Value() const = 0;
    virtual uint32_t UInt32Value() const = 0;
    virtual int64_t Int64Value() const = 0;
    virtual uint64_t UInt64Value() const = 0;
    virtual double DoubleValue() const = 0;
    virtual bool IsSigned() const = 0;
    virtual bool IsUnsigned() const = 0;
    virtual bool IsFloating() const = 0;
    // Whether the value needs more than a 32-bit integer on the wire.
    virtual bool Needs64Bits() const = 0;
};

class Int final : public INKNumber {
public:
    explicit Int(int64_t value) : value_(value) {}

    // The low 32 bits, negated when the value is negative.
    uint32_t Hash() const override;
    void Describe(INKStringAppender& appender) const override;

    int32_t Int32Value() const override { return static_cast<int32_t>(value_); }
    uint32_t UInt32Value() const override { return static_cast<uint32_t>(value_); }
    int64_t Int64Value() const override { return value_; }
    uint64_t UInt64Value() const override { return static_cast<uint64_t>(value_); }
    double DoubleValue() const override { return static_cast<double>(value_); }
    bool IsSigned() const override { return true; }
    bool IsUnsigned() const override { return false; }
    bool IsFloating() const override { return false; }
    bool Needs64Bits() const override { return value_ < INT32_MIN || value_ > INT32_MAX; }

private:
    int64_t value_;
};

class Uint final : public INKNumber {
public:
    explicit Uint(uint64_t value) : value_(value) {}

    uint32_t Hash() const override;
    void Describe(INKStringAppender& appender) const override;

    int32_t Int32Value() const override { return static_cast<int32_t>(value_); }
    uint32_t UInt32Value() const override { return static_cast<uint32_t>(value_); }
    int64_t Int64Value() const override { return static_cast<int64_t>(value_); }
    uint64_t UInt64Value() const override { return value_; }
    double DoubleValue() const override { return static_cast<double>(value_); }
    bool IsSigned() const override { return false; }
    bool IsUnsigned() const override { return true; }
    bool IsFloating() const override { return false; }
    bool Needs64Bits() const override { return value_ > UINT32_MAX; }

private:
    uint64_t value_;
};

class Double final : public INKNumber {
public:
    explicit Double(double value) : value_(value) {}

    // Integral values hash as the integers do.
    uint32_t Hash() const override;
    // The formatter's "%f".
    void Describe(INKStringAppender& appender) const override;

    int32_t Int32Value() const override;
    uint32_t UInt32Value() const override;
    int64_t Int64Value() const override;
    uint64_t UInt64Value() const override;
    double DoubleValue() const override { return value_; }
    bool IsSigned() const override { return false; }
    bool IsUnsigned() const override { return false; }
    bool IsFloating() const override { return true; }
    bool Needs64Bits() const override { return true; }

private:
    double value_;
};

// The cached immortal Int for -1 to 9, else a new Int.
Ref<Int> CreateInt(int32_t value);
Ref<Int> CreateInt(int64_t value);
Int* MakeInt(int32_t value);
// The cached Int 0 for 0 of either sign, else a new Double.
Ref<INKNumber> CreateDouble(double value);
INKNumber* MakeDouble(double value);
// The cached Int 0.
Int* SharedZero();
// The cached immortal Uint for 0 to 9; other values raise NKOutOfRange (no other Uint is made).
Uint* SharedUint(uint32_t value);

// value truncated toward zero; values outside the 64-bit range (NaN included) answer INT64_MIN,
// the "integer indefinite" value of the x86 conversion, instead of being undefined.
int64_t TruncateToInt64(double value);

// Fills the small-integer caches; the library's start-up calls it.
void FillNumberCaches();

} // namespace nkfoundation::data
