/*
 * Implements the number classes' cross-class equality, hashing, text forms and double conversions,
 * plus the factories that hand numbers out. Ints from -1 to 9 and Uints from 0 to 9 come from one
 * leaked NumberCaches object. That object is built on first use or by FillNumberCaches, and its
 * numbers sit in its own aligned storage; any other value gets a new object. Equals compares
 * through the widest common form: doubles if either side floats, else 64-bit integers.
 */
#include "nkfoundation/data/Numbers.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Raise.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/INKStringAppender.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

namespace nkfoundation::data {
namespace {

constexpr int32_t kSmallIntLow = -1;
constexpr int32_t kSmallIntHigh = 9;
constexpr uint32_t kSmallUintHigh = 9;

// The immortal small numbers, made once and never destroyed.
class NumberCaches {
public:
    // Slot i holds value i + kSmallIntLow, so -1 lands in slot 0 and 9 in slot 10; unsigned values
    // use the value itself as slot.
    NumberCaches() {
        for (int32_t value = kSmallIntLow; value <= kSmallIntHigh; ++value) {
            ints_[value - kSmallIntLow] =
                base::NKMemory::ConstructImmortal<Int>(&intStorage_[value - kSmallIntLow], value);
        }
        for (uint32_t value = 0; value <= kSmallUintHigh; ++value) {
            uints_[value] = base::NKMemory::ConstructImmortal<Uint>(&uintStorage_[value], value);
        }
    }

    static NumberCaches& Instance() {
        // Never destroyed: immortal numbers stay usable from at-exit handlers.
        static NumberCaches* caches = new NumberCaches();
        return *caches;
    }

    // Precondition: IsSmallInt(value) for SmallInt and value <= kSmallUintHigh for SmallUint;
    // neither checks, so callers must.
    Int* SmallInt(int64_t value) { return ints_[value - kSmallIntLow]; }
    Uint* SmallUint(uint32_t value) { return uints_[value]; }

private:
    static constexpr int kInts = kSmallIntHigh - kSmallIntLow + 1;
    static constexpr int kUints = kSmallUintHigh + 1;

    std::aligned_storage_t<sizeof(Int), alignof(Int)> intStorage_[kInts];
    std::aligned_storage_t<sizeof(Uint), alignof(Uint)> uintStorage_[kUints];
    Int* ints_[kInts];
    Uint* uints_[kUints];
};

bool IsSmallInt(int64_t value) {
    return value >= kSmallIntLow && value <= kSmallIntHigh;
}

// The hash of an integer: its low 32 bits, negated for negative values, so that equal values
// of Int and Uint hash alike while they fit in 32 bits.
uint32_t IntegerHash(uint64_t bits, bool negative) {
    const auto low = static_cast<uint32_t>(bits);
    return negative ? 0u - low : low;
}

// Values outside [0, 2^32) count as 0, and so does NaN, since both comparisons fail; this keeps
// the cast defined.
uint32_t HashPart(double value) {
    return value >= 0 && value < 4294967296.0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

int64_t TruncateToInt64(double value) {
    // The negated test also catches NaN, whose comparisons are all false; 1e19 answers INT64_MIN
    // and -2.7 answers -2.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

bool INKNumber::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    const auto* number = base::CachedCast<const INKNumber>(other);
    if (number == nullptr) {
        return false;
    }
    // A double on either side compares as doubles, so Int 3 equals Double 3.0; Uint 7 and Int 7
    // fall to the signed branch below. The NaN test makes two NaNs equal, which plain == would
    // not.
    if (IsFloating() || number->IsFloating()) {
        const double a = DoubleValue();
        const double b = number->DoubleValue();
        return (std::isnan(a) && std::isnan(b)) || a == b;
    }
    if (IsSigned() || number->IsSigned()) {
        return Int64Value() == number->Int64Value();
    }
    if (IsUnsigned() || number->IsUnsigned()) {
        return UInt64Value() == number->UInt64Value();
    }
    return false;
}

uint32_t Int::Hash() const {
    return IntegerHash(static_cast<uint64_t>(value_), value_ < 0);
}

void Int::Describe(INKStringAppender& appender) const {
    char text[32];
    // 32 chars hold any 64-bit value with its sign and terminator; snprintf answers the text
    // length passed on.
    const int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value_));
    appender.AppendText(text, length);
}

uint32_t Uint::Hash() const {
    return IntegerHash(value_, false);
}

void Uint::Describe(INKStringAppender& appender) const {
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value_));
    appender.AppendText(text, length);
}

uint32_t Double::Hash() const {
    // Whole part modulo 4294967295 plus the fraction scaled to 32 bits, summed with wraparound.
    // 5.0 hashes 5 like Int 5; 2.5 hashes 2 + 2147483647 = 2147483649; NaN hashes 0.
    const double magnitude = std::fabs(value_);
    const double whole = std::floor(magnitude);
    return HashPart(std::fmod(whole, 4294967295.0)) + HashPart((magnitude - whole) * 4294967295.0);
}

void Double::Describe(INKStringAppender& appender) const {
    AppendFormat(appender, "%f", value_);
}

int32_t Double::Int32Value() const {
    // The open bounds admit every value that truncates into int32, e.g. -2147483648.9 gives
    // INT32_MIN itself; NaN and out-of-range values also answer INT32_MIN.
    if (!(value_ > -2147483649.0 && value_ < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value_);
}

uint32_t Double::UInt32Value() const {
    // Through the 64-bit conversion, keeping the low 32 bits.
    return static_cast<uint32_t>(TruncateToInt64(value_));
}

int64_t Double::Int64Value() const {
    return TruncateToInt64(value_);
}

uint64_t Double::UInt64Value() const {
    // Negative values take the signed path and wrap, so -1.0 gives 18446744073709551615; NaN and
    // values from 2^64 up give 9223372036854775808.
    if (value_ >= 0 && value_ < 18446744073709551616.0) {
        return static_cast<uint64_t>(value_);
    }
    return static_cast<uint64_t>(TruncateToInt64(value_));
}

Ref<Int> CreateInt(int32_t value) {
    return CreateInt(static_cast<int64_t>(value));
}

Ref<Int> CreateInt(int64_t value) {
    if (IsSmallInt(value)) {
        return Ref<Int>::Adopt(NumberCaches::Instance().SmallInt(value));
    }
    return Ref<Int>::Adopt(new Int(value));
}

Int* MakeInt(int32_t value) {
    return AutoRelease(CreateInt(value));
}

Ref<INKNumber> CreateDouble(double value) {
    // Both 0.0 and -0.0 compare equal to 0 and answer the shared Int 0, not a Double.
    if (value == 0) {
        return Ref<INKNumber>::Adopt(SharedZero());
    }
    return Ref<INKNumber>::Adopt(new Double(value));
}

INKNumber* MakeDouble(double value) {
    return AutoRelease(CreateDouble(value));
}

Int* SharedZero() {
    return NumberCaches::Instance().SmallInt(0);
}

Uint* SharedUint(uint32_t value) {
    // Only cached values exist; anything above 9 raises an index error for the range [0, 10).
    if (value > kSmallUintHigh) {
        base::RaiseIndexOutOfBounds(static_cast<int32_t>(value), 0, kSmallUintHigh + 1);
    }
    return NumberCaches::Instance().SmallUint(value);
}

void FillNumberCaches() {
    NumberCaches::Instance();
}

} // namespace nkfoundation::data
