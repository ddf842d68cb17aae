/*
 * Keeps the library-wide lock and the current session as function-local statics created on first
 * use, plus the helpers that copy text out to C callers.
 */
#include "EntryGuard.h"

#include <algorithm>
#include <cstring>

namespace kitro_core {

std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<CoreSession>& currentSession() {
    static std::unique_ptr<CoreSession> session;
    return session;
}

CoreSession& requireSession() {
    auto& session = currentSession();
    if (!session) {
        throw CoreError(KITRO_E_NOT_INITIALIZED, "KitroInit has not been called");
    }
    return *session;
}

int32_t copyText(const std::string& text, uint32_t bufferSize, char* buffer, uint32_t* size) {
    require(size, "size");
    // The needed size counts the terminator, e.g. "abc" needs 4, and is stored before the buffer
    // is checked, so a caller whose buffer is too small still learns it.
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    *size = needed;
    if (buffer == nullptr) {
        return KITRO_OK;
    }
    if (bufferSize < needed) {
        throw CoreError(KITRO_E_BUFFER_TOO_SMALL, "the buffer cannot hold " + text);
    }
    std::memcpy(buffer, text.c_str(), needed);
    return KITRO_OK;
}

void copyField(char* field, size_t capacity, const std::string& text) {
    // Capacity must be at least 1; longer text is cut, e.g. "hello" in capacity 4 becomes "hel".
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace kitro_core
