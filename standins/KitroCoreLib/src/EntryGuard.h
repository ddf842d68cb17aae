// What every C entry point shares: one lock for the whole library, the current session, the
// translation of errors into status codes, and the copying of texts into caller buffers.
#pragma once

#include "CoreError.h"
#include "CoreSession.h"
#include "KitroCoreLib/KitroCoreLib.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace kitro_core {

std::mutex& libraryMutex();
// Null until KitroInit and after KitroTerminate.
std::unique_ptr<CoreSession>& currentSession();

// The session, or CoreError(KITRO_E_NOT_INITIALIZED). Call with the library lock held.
CoreSession& requireSession();

// Throws CoreError(KITRO_E_INVALID_ARGUMENT) for a null pointer.
template <typename T>
T* require(T* pointer, const char* what) {
    if (pointer == nullptr) {
        throw CoreError(KITRO_E_INVALID_ARGUMENT, std::string(what) + " is null");
    }
    return pointer;
}

// Runs one call under the library lock and turns its errors into a status; failures are
// written to the library's log when one is set up.
template <typename Body>
int32_t guarded(const char* function, Body&& body) {
    std::lock_guard<std::mutex> lock(libraryMutex());
    int32_t status;
    std::string detail;
    try {
        return body();
    } catch (const CoreError& error) {
        status = error.status();
        detail = error.what();
    } catch (const std::bad_alloc&) {
        status = KITRO_E_STORE;
        detail = "out of memory";
    } catch (const std::exception& error) {
        status = KITRO_E_STORE;
        detail = error.what();
    }
    if (auto& session = currentSession()) {
        session->log().write(LogLevel::Warning, std::string(function) + ": " + detail);
    }
    return status;
}

// The size-query protocol: *size receives the bytes needed (terminator included); a null
// buffer only asks for that, a buffer must hold them.
int32_t copyText(const std::string& text, uint32_t bufferSize, char* buffer, uint32_t* size);

// Copies into a fixed-size field, cut to fit and always terminated.
void copyField(char* field, size_t capacity, const std::string& text);

template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    copyField(field, N, text);
}

} // namespace kitro_core
