// The process's open sessions, by handle. Handles are numbers that are never given twice, so a
// closed, made-up or wrong-kind handle is recognised instead of being followed.
#pragma once

#include "Session.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvex_melq {

class SessionRegistry {
public:
    static SessionRegistry& instance();

    // Opens a session on an existing store; throws StoreError when it cannot be opened.
    void* open(SessionKind kind, const std::string& storePath);
    // The session of a handle, when it is open and of the given kind (any kind when none).
    std::shared_ptr<Session> find(void* handle, std::optional<SessionKind> kind);
    // Closes the handle's session; false when find would not give it. A call still running on
    // the session keeps it alive until that call returns.
    bool close(void* handle, std::optional<SessionKind> kind);

private:
    std::mutex mutex_;
    std::uintptr_t lastHandle_ = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Session>> sessions_;
};

} // namespace orvex_melq
