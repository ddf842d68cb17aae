/*
 * Builds UTF-8 bytes in an inline buffer and then in a plain heap block, always keeping a zero
 * byte after them. Each append first works out its exact byte count, reserves that many at the end
 * and then writes into the gap. Text in other encodings is decoded through a temporary
 * UTF16Builder on the way in.
 */
#include "nkfoundation/impl/UTF8Builder.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/util/INKEncoding.h"

#include <cstdlib>
#include <cstring>

namespace nkfoundation::impl {
namespace {

// Appended pieces are measured in 32-bit numbers; the whole may grow up to this.
constexpr std::size_t kMaxBytes = SIZE_MAX / 2;

} // namespace

UTF8Builder::UTF8Builder(char* inlineBuffer, uint16_t inlineCapacity)
    : buffer_(inlineBuffer), capacity_(inlineCapacity), inline_(inlineBuffer) {}

UTF8Builder::~UTF8Builder() {
    // Only a heap block is freed; the inline buffer belongs to the enclosing object.
    if (buffer_ != inline_) {
        std::free(buffer_);
    }
}

char* UTF8Builder::Reserve(std::size_t extra) {
    if (extra > kMaxBytes - length_) {
        base::RaiseOutOfMemory();
    }
    if (capacity_ - length_ < extra) {
        // The block always exceeds the new length, which leaves a byte for the terminator: length
        // 500 plus 100 gives (600 + 512) / 512 * 512 = 1024 bytes and a capacity of 1023.
        const std::size_t block = (extra + length_ + kBlockStep) / kBlockStep * kBlockStep;
        char* grown;
        if (buffer_ != inline_) {
            grown = static_cast<char*>(std::realloc(buffer_, block));
        } else {
            grown = static_cast<char*>(std::calloc(block, 1));
            if (grown != nullptr && length_ > 0) {
                std::memcpy(grown, buffer_, length_);
            }
        }
        // On failure buffer_ is not changed, so the old block stays owned and intact.
        if (grown == nullptr) {
            base::RaiseOutOfMemory();
        }
        buffer_ = grown;
        capacity_ = block - 1;
    }
    char* gap = buffer_ + length_;
    length_ += extra;
    if (buffer_ != nullptr) {
        buffer_[length_] = 0;
    }
    return gap;
}

void UTF8Builder::AppendChars(const char16_t* units, int32_t count) {
    base::CheckBuffer(count, units);
    const auto n = static_cast<std::size_t>(count);
    const util::UTF8* utf8 = util::UTF8Encoding();
    const std::size_t bytes = utf8->EncodedLength(units, n, 0);
    std::size_t written = 0;
    utf8->Encode(units, n, 0, reinterpret_cast<uint8_t*>(Reserve(bytes)), bytes, &written);
}

void UTF8Builder::AppendString(const data::INKString* string, int32_t start, int32_t count) {
    base::CheckNotNull(string);
    const util::UTF8* utf8 = util::UTF8Encoding();
    std::size_t bytes = 0;
    // This first call passes a null buffer and only measures the UTF-8 bytes, so the second call
    // can write into a gap of exactly that size.
    string->Encode(start, count, utf8, 0, nullptr, 0, &bytes);
    std::size_t written = 0;
    string->Encode(start, count, utf8, 0, reinterpret_cast<uint8_t*>(Reserve(bytes)), bytes,
                   &written);
}

void UTF8Builder::AppendEncoded(const uint8_t* bytes, int32_t length,
                                const util::INKEncoding* encoding) {
    base::CheckNotNull(encoding);
    // These two encodings are recognised by identity with the shared instances and need no
    // conversion, so their bytes are copied unchanged.
    if (encoding == util::ASCIIEncoding() || encoding == util::UTF8Encoding()) {
        AppendText(reinterpret_cast<const char*>(bytes), length);
        return;
    }
    // Decoding errors are raised by the UTF16Builder before anything is appended to this builder.
    UTF16BuilderT<255> decoded;
    decoded.AppendEncoded(bytes, length, encoding);
    AppendChars(decoded.Chars(), decoded.Length());
}

void UTF8Builder::AppendText(const char* text, int32_t length) {
    base::CheckBuffer(length, text);
    if (length > 0) {
        std::memcpy(Reserve(static_cast<std::size_t>(length)), text,
                    static_cast<std::size_t>(length));
    }
}

} // namespace nkfoundation::impl
