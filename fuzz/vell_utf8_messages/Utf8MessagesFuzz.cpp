// Fuzzes the narrow message path of the vell logger: outside text handed over as the argument of
// "%s", formatted into the 4096-byte buffer, cut on a character boundary and decoded with U+FFFD
// for invalid bytes, then encoded for files of either mode. Whatever the bytes: the message holds
// only Unicode scalar values and never more than 4095 of them (nor UTF-16 units), the decoder's
// verdict agrees with a plain validator, valid short text comes back unchanged, valid long text
// comes back as its longest whole-character prefix, and the UTF-8 and UTF-16LE encodings read
// back to the same characters.
#include "vell/MessageFormat.h"
#include "vell/TextEncoding.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLongestMessage = vell::kMessageBufferSize - 1;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isScalarValue(char32_t value) {
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Well-formed UTF-8 as the Unicode standard's table of byte sequences lists it.
bool isValidUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > size) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char byte = bytes[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

std::size_t utf16Units(const std::wstring& text) {
    std::size_t units = 0;
    for (wchar_t character : text) {
        units += static_cast<char32_t>(character) > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Reads UTF-16LE bytes back into code points; any lone surrogate or odd byte fails the check.
std::wstring readUtf16Le(const std::string& bytes) {
    require(bytes.size() % 2 == 0);
    std::wstring text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = static_cast<unsigned char>(bytes[i]) |
                              static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        require(unit < 0xDC00 || unit > 0xDFFF);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            require(i + 3 < bytes.size());
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                                 static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3]))
                                     << 8;
            require(low >= 0xDC00 && low <= 0xDFFF);
            text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else {
            text += static_cast<wchar_t>(unit);
        }
    }
    return text;
}

// Both file encodings hold exactly the message's characters.
void checkEncodings(const std::wstring& message) {
    for (wchar_t character : message) {
        require(isScalarValue(static_cast<char32_t>(character)));
    }
    const std::string utf8 = vell::wideToUtf8(message);
    require(isValidUtf8(utf8) && vell::utf8ToWide(utf8) == message);
    require(readUtf16Le(vell::wideToUtf16Le(message)) == message);
}

std::wstring formatNarrow(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring message = vell::formatNarrowMessage(format, &arguments);
    va_end(arguments);
    return message;
}

// `text` as a caller passes outside text: the argument of "%s", so it ends at its first zero byte.
void checkMessage(const std::string& text) {
    const std::string handedOver(text.c_str());
    const std::wstring message = formatNarrow("%s", handedOver.c_str());
    require(message.size() <= kLongestMessage && utf16Units(message) <= kLongestMessage);
    checkEncodings(message);

    bool decodedClean = false;
    const std::wstring whole = vell::utf8ToWide(handedOver, &decodedClean);
    require(decodedClean == isValidUtf8(handedOver));
    if (!decodedClean) {
        return;
    }
    if (handedOver.size() <= kLongestMessage) {
        require(message == whole);
        return;
    }
    // The cut keeps every whole character that fits and drops only a split last one.
    const std::string kept = vell::wideToUtf8(message);
    require(handedOver.compare(0, kept.size(), kept) == 0);
    require(kept.size() + 3 >= kLongestMessage && kept.size() <= kLongestMessage);
    require(!isContinuation(static_cast<unsigned char>(handedOver[kept.size()])));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkMessage(text);

    // The same text behind enough filler that the cut falls 0 to 7 bytes into it, so short inputs
    // reach every position of the cut.
    const std::size_t intoText = size == 0 ? 0 : data[0] % 8;
    checkMessage(std::string(kLongestMessage - intoText, 'x') + text);

    // Without an argument list the text itself is the message, uncut but decoded the same way.
    const std::wstring uncut = vell::formatNarrowMessage(text.c_str(), nullptr);
    require(uncut == vell::utf8ToWide(std::string(text.c_str())));
    checkEncodings(uncut);
    return 0;
}
