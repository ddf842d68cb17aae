// UTF8Builder: growable UTF-8 bytes, used by the library log to build its lines.
#pragma once

#include "nkfoundation/data/INKStringAppender.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::impl {

class UTF8Builder : public data::INKStringAppender {
public:
    // Bytes of a heap block grow in steps of this many.
    static constexpr std::size_t kBlockStep = 512;

    UTF8Builder() : UTF8Builder(nullptr, 0) {}
    UTF8Builder(const UTF8Builder&) = delete;
    UTF8Builder& operator=(const UTF8Builder&) = delete;
    ~UTF8Builder() override;

    void AppendChars(const char16_t* units, int32_t count) override;
    void AppendString(const data::INKString* string, int32_t start, int32_t count) override;
    void AppendEncoded(const uint8_t* bytes, int32_t length,
                       const util::INKEncoding* encoding) override;
    void AppendText(const char* text, int32_t length) override;

    std::size_t Length() const { return length_; }
    std::size_t Capacity() const { return capacity_; }
    // The bytes, always followed by a zero byte.
    const char* Bytes() const { return buffer_ != nullptr ? buffer_ : ""; }

    // Opens extra bytes at the end (the caller fills them) and answers them.
    char* Reserve(std::size_t extra);

protected:
    UTF8Builder(char* inlineBuffer, uint16_t inlineCapacity);

private:
    char* buffer_;
    std::size_t length_ = 0;
    std::size_t capacity_;
    char* inline_;
};

template <uint16_t InlineCapacity>
class UTF8BuilderT : public UTF8Builder {
public:
    UTF8BuilderT() : UTF8Builder(inlineBytes_, InlineCapacity) {}

private:
    char inlineBytes_[InlineCapacity + 1] = {};
};

} // namespace nkfoundation::impl
