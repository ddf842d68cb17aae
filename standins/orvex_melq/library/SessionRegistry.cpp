#include "SessionRegistry.h"

namespace orvex_melq {

namespace {

std::uintptr_t key(void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

bool fits(const Session& session, std::optional<SessionKind> kind) {
    return !kind || session.kind() == *kind;
}

} // namespace

SessionRegistry& SessionRegistry::instance() {
    // Never destroyed: a thread of the host (a directory's refresh, say) may still call in
    // while the process runs its exit handlers.
    static SessionRegistry* const registry = new SessionRegistry;
    return *registry;
}

void* SessionRegistry::open(SessionKind kind, const std::string& storePath) {
    auto session = std::make_shared<Session>(kind, storePath);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t handle = ++lastHandle_;
    sessions_.emplace(handle, std::move(session));
    return reinterpret_cast<void*>(handle);
}

std::shared_ptr<Session> SessionRegistry::find(void* handle, std::optional<SessionKind> kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(key(handle));
    if (found == sessions_.end() || !fits(*found->second, kind))
        return nullptr;
    return found->second;
}

bool SessionRegistry::close(void* handle, std::optional<SessionKind> kind) {
    std::shared_ptr<Session> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = sessions_.find(key(handle));
        if (found == sessions_.end() || !fits(*found->second, kind))
            return false;
        closing = std::move(found->second);
        sessions_.erase(found);
    }
    return true; // the session is released here, outside the registry's lock
}

} // namespace orvex_melq
