#include "nkfoundation/data/BoundedDescription.h"

#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/impl/UTF16Builder.h"

#include <algorithm>

namespace nkfoundation::data {
namespace {

// Thrown by the appender when the limit is reached, to leave the description at once.
struct DescriptionFull {};

// Passes units to a builder until they would exceed a budget of UTF-8 bytes.
class BoundedAppender final : public INKStringAppender {
public:
    BoundedAppender(impl::UTF16Builder& out, int32_t maxBytes)
        : out_(out), bytesLeft_(std::max(maxBytes, 0)) {}

    void AppendChars(const char16_t* units, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t size = Utf8Size(units[i]);
            if (size > bytesLeft_) {
                throw DescriptionFull();
            }
            bytesLeft_ -= size;
            out_.AppendChars(&units[i], 1);
        }
    }

    void AppendString(const INKString* string, int32_t start, int32_t count) override {
        char16_t chunk[256];
        while (count > 0) {
            const int32_t step = std::min<int32_t>(count, 256);
            string->GetChars(chunk, start, step);
            AppendChars(chunk, step);
            start += step;
            count -= step;
        }
    }

    void AppendEncoded(const uint8_t* bytes, int32_t length,
                       const util::INKEncoding* encoding) override {
        impl::UTF16Builder decoded;
        decoded.AppendEncoded(bytes, length, encoding);
        AppendChars(decoded.Chars(), decoded.Length());
    }

    void AppendText(const char* text, int32_t length) override {
        for (int32_t i = 0; i < length; ++i) {
            const char16_t unit = static_cast<unsigned char>(text[i]);
            AppendChars(&unit, 1);
        }
    }

private:
    // A high surrogate counts for the whole pair (4 bytes) and its low half for nothing, so a
    // cut never falls between the halves.
    static int32_t Utf8Size(char16_t unit) {
        if (unit < 0x80) {
            return 1;
        }
        if (unit < 0x800) {
            return 2;
        }
        if (unit >= 0xD800 && unit < 0xDC00) {
            return 4;
        }
        return unit >= 0xDC00 && unit < 0xE000 ? 0 : 3;
    }

    impl::UTF16Builder& out_;
    int32_t bytesLeft_;
};

} // namespace

UTF16String* MakeBoundedDescription(const INKType* value, int32_t maxBytes) {
    impl::UTF16Builder text;
    BoundedAppender bounded(text, maxBytes);
    try {
        AppendFormat(bounded, "%@", value);
    } catch (const DescriptionFull&) {
        AppendFormat(text, "...");
    }
    return AutoRelease(text.TakeString());
}

} // namespace nkfoundation::data
