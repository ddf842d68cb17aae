// INKMutableString and MutableString: a string that changes in place, kept in a UTF-16
// builder with 255 units inside the object.
#pragma once

#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/data/UTF16String.h"
#include "nkfoundation/impl/UTF16Builder.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

class INKMutableString : public INKString {
public:
    // Each operation answers the string itself. Ranges and indexes are checked before
    // anything changes.
    virtual INKMutableString* AppendEncoded(const uint8_t* bytes, int32_t length,
                                            const util::INKEncoding* encoding) = 0;
    virtual INKMutableString* AppendFormatV(const char* format, FormatArgs args) = 0;
    virtual INKMutableString* InsertChars(int32_t index, const char16_t* units, int32_t count) = 0;
    virtual INKMutableString* InsertWString(int32_t index, const char16_t* text) = 0;
    virtual INKMutableString* InsertRange(int32_t index, const INKString* string, int32_t start,
                                          int32_t count) = 0;
    virtual INKMutableString* Insert(int32_t index, const INKString* string) = 0;
    virtual INKMutableString* Delete(int32_t index, int32_t count) = 0;
    virtual INKMutableString* Clear() = 0;
    // Removes leading and trailing white space.
    virtual INKMutableString* Trim() = 0;
    virtual INKMutableString* Replace(int32_t index, int32_t count, const INKString* string) = 0;
    // The text as an owned immutable string; the mutable string is left empty.
    virtual Ref<UTF16String> TakeString() = 0;

    template <class... A>
    INKMutableString* AppendFormat(const char* format, const A&... args) {
        return AppendFormatV(format, PackFormatArgs(args...).View());
    }
};

class MutableString final : public INKMutableString {
public:
    static constexpr uint16_t kInlineUnits = 255;
    // The most units a new string reserves up front, whatever capacity it is asked for.
    static constexpr std::size_t kMaxReservedUnits = 65536;

    // capacity units (at most kMaxReservedUnits) are reserved at once when they exceed the
    // inline room.
    explicit MutableString(int32_t capacity = 0);

    int32_t Length() const override { return builder_.Length(); }
    char16_t CharAt(int32_t index) const override;
    const char16_t* DirectChars() const override { return builder_.Chars(); }
    // An owned immutable copy of the current text.
    UTF16String* CopyOwned() const override;

    MutableString* AppendEncoded(const uint8_t* bytes, int32_t length,
                                 const util::INKEncoding* encoding) override;
    MutableString* AppendFormatV(const char* format, FormatArgs args) override;
    MutableString* InsertChars(int32_t index, const char16_t* units, int32_t count) override;
    MutableString* InsertWString(int32_t index, const char16_t* text) override;
    MutableString* InsertRange(int32_t index, const INKString* string, int32_t start,
                               int32_t count) override;
    MutableString* Insert(int32_t index, const INKString* string) override;
    MutableString* Delete(int32_t index, int32_t count) override;
    MutableString* Clear() override;
    MutableString* Trim() override;
    MutableString* Replace(int32_t index, int32_t count, const INKString* string) override;
    Ref<UTF16String> TakeString() override;

    // The builder, for appending through the formatter and the appender operations.
    impl::UTF16Builder& Builder() { return builder_; }

private:
    impl::UTF16BuilderT<kInlineUnits> builder_;
};

} // namespace nkfoundation::data
