// UTF16Builder: the growable UTF-16 text that formatting and conversion append to. Its heap
// block is laid out as a UTF16String, so the finished text becomes a string without a copy.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/INKStringAppender.h"
#include "nkfoundation/data/UTF16String.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::impl {

class UTF16Builder : public data::INKStringAppender {
public:
    // Units of a heap block grow in steps of this many.
    static constexpr std::size_t kBlockStep = 256;

    // A builder with no inline room: its first unit already goes to the heap.
    UTF16Builder() : UTF16Builder(nullptr, 0) {}
    UTF16Builder(const UTF16Builder&) = delete;
    UTF16Builder& operator=(const UTF16Builder&) = delete;
    ~UTF16Builder() override;

    void AppendChars(const char16_t* units, int32_t count) override;
    void AppendString(const data::INKString* string, int32_t start, int32_t count) override;
    void AppendEncoded(const uint8_t* bytes, int32_t length,
                       const util::INKEncoding* encoding) override;
    void AppendText(const char* text, int32_t length) override;

    int32_t Length() const { return static_cast<int32_t>(length_); }
    std::size_t Capacity() const { return capacity_; }
    // Whether the text has moved from the inline buffer to a heap block.
    bool OnHeap() const { return buffer_ != inline_; }
    // The units, always followed by a zero unit.
    const char16_t* Chars() const { return buffer_ != nullptr ? buffer_ : u""; }
    // The units for changing in place (null while nothing was ever reserved).
    char16_t* MutableChars() { return buffer_; }

    // Opens a gap of extra units at position at (the caller fills it) and answers it.
    char16_t* Reserve(std::size_t extra, std::size_t at);
    // Makes room for n units without changing the length.
    void EnsureCapacity(std::size_t n);
    // Removes count units at index.
    void Remove(std::size_t index, std::size_t count);
    // Shortens the text to length units.
    void Truncate(std::size_t length);

    // The text as an owned immutable string; the builder is left empty on its inline buffer.
    Ref<data::UTF16String> TakeString();

protected:
    UTF16Builder(char16_t* inlineBuffer, uint16_t inlineCapacity);

private:
    void Grow(std::size_t needed);
    void Terminate() {
        if (buffer_ != nullptr) {
            buffer_[length_] = 0;
        }
    }
    void ResetToInline();

    char16_t* buffer_;
    std::size_t length_ = 0;
    std::size_t capacity_;
    uint16_t inlineCapacity_;
    char16_t* inline_;
};

// A builder with InlineCapacity units (and a terminator) inside the object.
template <uint16_t InlineCapacity>
class UTF16BuilderT : public UTF16Builder {
public:
    UTF16BuilderT() : UTF16Builder(inlineUnits_, InlineCapacity) {}

private:
    char16_t inlineUnits_[InlineCapacity + 1] = {};
};

} // namespace nkfoundation::impl
