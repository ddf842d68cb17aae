// The printf-like formatter: typed arguments, the library's own conversions "%&" (class name)
// and "%@" (object description), and line feeds in formats written as CR LF.
//
// Arguments are packed as tagged values, so a missing argument or one of the wrong kind for
// its conversion raises NKIllegalArgument "Invalid format spec" instead of misbehaving.
// Integer conversions take arguments of at most 32 bits; with "ll" they take any integer as
// 64 bits ("l" alone still means 32 bits). "%n" never writes.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/UTF16String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>

namespace nkfoundation::base {
class INKException;
}

namespace nkfoundation::data {

class INKStringAppender;

class FormatArg {
public:
    enum class Kind : uint8_t {
        kNull,              // nullptr
        kObject,            // a library object (may be null)
        kLibraryException,  // an exception of the library
        kStandardException, // a std::exception
        kText8,             // zero-terminated 8-bit text (may be null)
        kText16,            // zero-terminated UTF-16 text (may be null)
        kPointer,           // any other pointer
        kInteger,           // an integer of up to 64 bits
        kFloating,          // float or double
    };

    template <class T>
    FormatArg(const T& value) { // NOLINT: implicit by design, built from each argument
        using V = std::remove_cv_t<T>;
        if constexpr (std::is_null_pointer_v<V>) {
            kind_ = Kind::kNull;
        } else if constexpr (std::is_array_v<V>) {
            using E = std::remove_cv_t<std::remove_extent_t<V>>;
            static_assert(std::is_same_v<E, char> || std::is_same_v<E, char16_t>,
                          "only character arrays can be formatted");
            SetPointer(std::is_same_v<E, char> ? Kind::kText8 : Kind::kText16, value);
        } else if constexpr (std::is_pointer_v<V>) {
            using P = std::remove_cv_t<std::remove_pointer_t<V>>;
            if constexpr (std::is_base_of_v<INKType, P>) {
                kind_ = Kind::kObject;
                object_ = value;
            } else if constexpr (std::is_same_v<P, char>) {
                SetPointer(Kind::kText8, value);
            } else if constexpr (std::is_same_v<P, char16_t>) {
                SetPointer(Kind::kText16, value);
            } else {
                SetPointer(Kind::kPointer, value);
            }
        } else if constexpr (IsRef<V>::value) {
            kind_ = Kind::kObject;
            object_ = value.get();
        } else if constexpr (std::is_base_of_v<base::INKException, V>) {
            kind_ = Kind::kLibraryException;
            libraryException_ = &value;
        } else if constexpr (std::is_base_of_v<std::exception, V>) {
            kind_ = Kind::kStandardException;
            standardException_ = &value;
        } else if constexpr (std::is_integral_v<V>) {
            kind_ = Kind::kInteger;
            integer_ = static_cast<uint64_t>(value);
            size_ = sizeof(V);
            signed_ = std::is_signed_v<V>;
        } else if constexpr (std::is_same_v<V, float> || std::is_same_v<V, double>) {
            kind_ = Kind::kFloating;
            floating_ = value;
        } else {
            static_assert(std::is_same_v<V, void>, "this type cannot be formatted");
        }
    }

    Kind kind() const { return kind_; }
    const INKType* object() const { return object_; }
    const base::INKException* libraryException() const { return libraryException_; }
    const std::exception* standardException() const { return standardException_; }
    const void* pointer() const { return pointer_; }
    uint64_t integer() const { return integer_; }
    std::size_t integerSize() const { return size_; }
    bool isSigned() const { return signed_; }
    double floating() const { return floating_; }
    // Whether the argument is a pointer of any kind that is null.
    bool IsNullPointer() const;
    // The argument as an address, for pointer conversions.
    const void* Address() const;

private:
    template <class U>
    struct IsRef : std::false_type {};
    template <class U>
    struct IsRef<Ref<U>> : std::true_type {};

    void SetPointer(Kind kind, const void* pointer) {
        kind_ = kind;
        pointer_ = pointer;
    }

    Kind kind_ = Kind::kNull;
    union {
        const INKType* object_ = nullptr;
        const base::INKException* libraryException_;
        const std::exception* standardException_;
        const void* pointer_;
        uint64_t integer_;
        double floating_;
    };
    std::size_t size_ = 0;
    bool signed_ = false;
};

// A borrowed view of packed arguments.
struct FormatArgs {
    const FormatArg* items = nullptr;
    std::size_t count = 0;
};

template <std::size_t N>
struct FormatArgPack {
    std::array<FormatArg, N> items;
    FormatArgs View() const { return FormatArgs{items.data(), N}; }
};

template <class... A>
FormatArgPack<sizeof...(A)> PackFormatArgs(const A&... args) {
    return FormatArgPack<sizeof...(A)>{{{FormatArg(args)...}}};
}

// Formats into any appender; a null format raises NKNullPtr, a bad conversion
// NKIllegalArgument (whatever was appended before it stays).
void AppendFormatV(INKStringAppender& appender, const char* format, FormatArgs args);

template <class... A>
void AppendFormat(INKStringAppender& appender, const char* format, const A&... args) {
    AppendFormatV(appender, format, PackFormatArgs(args...).View());
}

// An owned new string holding the formatted text.
Ref<UTF16String> CreateFormattedStringV(const char* format, FormatArgs args);

template <class... A>
Ref<UTF16String> CreateFormattedString(const char* format, const A&... args) {
    return CreateFormattedStringV(format, PackFormatArgs(args...).View());
}

// The same, autoreleased.
template <class... A>
UTF16String* FormatString(const char* format, const A&... args) {
    return AutoRelease(CreateFormattedStringV(format, PackFormatArgs(args...).View()));
}

} // namespace nkfoundation::data
