// One open session of the C interface: its read-only view of the store, and the arena that
// keeps every text and list handed out alive until the session closes.
#pragma once

#include "orvex_melq_store/StoreReader.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvex_melq {

enum class SessionKind { Pcd, Melq };

class Session {
public:
    Session(SessionKind kind, const std::string& storePath);

    SessionKind kind() const { return kind_; }
    StoreReader& store() { return store_; }
    // Held around every call on the session: its connection and arena serve one call at once.
    std::mutex& mutex() { return mutex_; }

    // Keeps a copy of the text (or of every text of the list, with a terminating null entry)
    // for the session's lifetime. Deques never move their elements, so earlier results stay
    // where they are.
    const char* keep(std::string text);
    const char** keep(const std::vector<std::string>& texts);

private:
    SessionKind kind_;
    StoreReader store_;
    std::mutex mutex_;
    std::deque<std::string> texts_;
    std::deque<std::vector<const char*>> lists_;
};

} // namespace orvex_melq
