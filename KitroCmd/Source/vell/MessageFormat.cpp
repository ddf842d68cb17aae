/*
 * Formats a call's message into wide text. A narrow format goes through one fixed stack buffer and
 * then a UTF-8 decode. A wide format goes through heap buffers that double from kMessageBufferSize
 * until vswprintf succeeds.
 */
#include "vell/MessageFormat.h"

#include "vell/TextEncoding.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace vell {
namespace {

// vswprintf answers -1 both for a full buffer and for an encoding error; buffers grow up to this
// size before the output counts as failed.
constexpr std::size_t kLargestWideBuffer = 1 << 20;

} // namespace

std::wstring formatNarrowMessage(const char* format, va_list* arguments) {
    if (format == nullptr) {
        return {};
    }
    if (arguments == nullptr) {
        return utf8ToWide(format);
    }
    char buffer[kMessageBufferSize];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, *arguments);
    if (written < 0) {
        return {};
    }
    std::size_t length = static_cast<std::size_t>(written);
    // vsnprintf returns the length it wanted, so a value at or above the buffer size means the
    // output was cut; stepping back to a character boundary keeps a half character out of the
    // decode.
    if (length >= sizeof buffer) {
        length = utf8BoundaryBefore(buffer, sizeof buffer - 1);
    }
    return utf8ToWide(std::string(buffer, length));
}

std::wstring formatWideMessage(const wchar_t* format, va_list* arguments) {
    if (format == nullptr) {
        return {};
    }
    if (arguments == nullptr) {
        return format;
    }
    for (std::size_t size = kMessageBufferSize; size <= kLargestWideBuffer; size *= 2) {
        std::vector<wchar_t> buffer(size);
        va_list attempt;
        // Each attempt formats from a copy, so the caller's va_list stays unread and the next,
        // larger buffer can read the arguments again.
        va_copy(attempt, *arguments);
        const int written = std::vswprintf(buffer.data(), size, format, attempt);
        va_end(attempt);
        if (written >= 0) {
            std::wstring message(buffer.data(), static_cast<std::size_t>(written));
            truncateToUtf16Units(message, kMessageBufferSize - 1);
            return message;
        }
    }
    return {};
}

} // namespace vell
