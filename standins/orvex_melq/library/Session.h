// One open session of the C interface: its read-only view of the store (a connection shared with
// the process's other sessions on that file), and the arena that keeps every text and list
// handed out alive until the session closes.
#pragma once

#include "SharedStore.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvex_melq {

enum class SessionKind { Pcd, Melq };

class Session {
public:
    Session(SessionKind kind, const std::string& storePath);

    SessionKind kind() const { return kind_; }
    StoreReader& store() { return store_->reader(); }
    // Held around every call on the session: its connection and arena serve one call at once.
    std::mutex& mutex() { return store_->mutex(); }

    // Keeps the text (or the list, with a terminating null entry) for the session's lifetime.
    // Equal answers share one copy, so a session that a directory keeps open for the life of
    // its process and reloads from grows only by answers it has not seen before. Set nodes
    // never move, so earlier results stay where they are.
    const char* keep(std::string text);
    const char** keep(const std::vector<std::string>& texts);

private:
    SessionKind kind_;
    std::shared_ptr<SharedStore> store_;
    std::set<std::string> texts_;
    // Lists hold kept texts, so comparing their pointers compares their contents.
    struct ListOrder {
        bool operator()(const std::vector<const char*>& a,
                        const std::vector<const char*>& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                std::less<const char*>());
        }
    };
    std::set<std::vector<const char*>, ListOrder> lists_;
};

} // namespace orvex_melq
