// The C interface over the store: every call checks its handle and arguments, runs under the
// session's lock, and turns every failure into a result code, so nothing is thrown to callers.
#include "orvex_melq.h"

#include "SessionRegistry.h"
#include "orvex_melq_store/StorePath.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

using orvex_melq::Session;
using orvex_melq::SessionKind;
using orvex_melq::SessionRegistry;
using orvex_melq::SharedStore;
using orvex_melq::StoreError;

namespace {

// Runs a call and turns every exception into a result code: a StoreError flagged as a missing
// store becomes ORVEX_MELQ_ERROR_NO_STORE (6), and any other StoreError or any other exception
// becomes ORVEX_MELQ_ERROR_STORE (7). Being noexcept, nothing escapes to C callers.
template <typename Call>
int guarded(Call call) noexcept {
    try {
        return call();
    } catch (const StoreError& error) {
        return error.missingStore() ? ORVEX_MELQ_ERROR_NO_STORE : ORVEX_MELQ_ERROR_STORE;
    } catch (...) {
        return ORVEX_MELQ_ERROR_STORE;
    }
}

// The out handle is cleared before opening, so a failed open (a missing store, say) leaves the
// caller a null handle beside the non-zero result.
int openSession(void** handle, SessionKind kind) {
    if (!handle)
        return ORVEX_MELQ_ERROR_ARGUMENT;
    *handle = nullptr;
    return guarded([&]() -> int {
        *handle = SessionRegistry::instance().open(kind, orvex_melq::storePath());
        return ORVEX_MELQ_OK;
    });
}

// Close returns false for a null handle (handles start at 1), an unknown or closed handle, or a
// session of another kind when a kind is given; each of these becomes ORVEX_MELQ_ERROR_HANDLE.
int closeSession(void* handle, std::optional<SessionKind> kind) {
    return guarded([&]() -> int {
        return SessionRegistry::instance().close(handle, kind) ? ORVEX_MELQ_OK
                                                               : ORVEX_MELQ_ERROR_HANDLE;
    });
}

// Runs `fetch` (Session&, Out&) -> result on the handle's session under its lock; the out
// pointer is null unless `fetch` succeeds.
template <typename Out, typename Fetch>
int query(Out* out, void* handle, SessionKind kind, Fetch fetch) {
    // The out pointer is checked before the handle, so a null out gives ORVEX_MELQ_ERROR_ARGUMENT
    // even when the handle is bad.
    if (!out)
        return ORVEX_MELQ_ERROR_ARGUMENT;
    *out = nullptr;
    return guarded([&]() -> int {
        // The shared pointer keeps the session alive through this call even if another thread
        // closes its handle meanwhile.
        const auto session = SessionRegistry::instance().find(handle, kind);
        if (!session)
            return ORVEX_MELQ_ERROR_HANDLE;
        // This is the shared store's mutex, so calls on different sessions over the same file also
        // run one at a time.
        std::lock_guard<std::mutex> lock(session->mutex());
        // Fetching into a local means a failing fetch never leaves a partly set pointer in the
        // caller's out.
        Out result = nullptr;
        const int code = fetch(*session, result);
        if (code == ORVEX_MELQ_OK)
            *out = result;
        return code;
    });
}

// A domain, collection or store's list of members: none at all is its own result.
int members(Session& session, const std::vector<std::string>& list, const char**& out) {
    // An empty list is refused instead of being returned as a list holding only its terminating
    // null; keys below treats empty differently.
    if (list.empty())
        return ORVEX_MELQ_ERROR_NO_MEMBERS;
    out = session.keep(list);
    return ORVEX_MELQ_OK;
}

// The keys of an owner that may not exist; an existing owner without keys gives an empty list.
int keys(Session& session, const std::optional<std::vector<std::string>>& list, const char**& out) {
    // Only a missing owner is an error: an owner that exists without keys gives a list whose first
    // entry is null.
    if (!list)
        return ORVEX_MELQ_ERROR_NOT_FOUND;
    out = session.keep(*list);
    return ORVEX_MELQ_OK;
}

int value(Session& session, std::optional<std::string> text, const char*& out) {
    if (!text)
        return ORVEX_MELQ_ERROR_NOT_FOUND;
    // Equal values share one kept copy, so asking for the same value again does not grow the
    // session.
    out = session.keep(std::move(*text));
    return ORVEX_MELQ_OK;
}

// Only the handle is checked, never the other arguments: a PCD session gets
// ORVEX_MELQ_ERROR_READ_ONLY even with null names, and a MELQ or closed handle gets
// ORVEX_MELQ_ERROR_HANDLE.
int refuseWrite(void* handle) {
    return guarded([&]() -> int {
        return SessionRegistry::instance().find(handle, SessionKind::Pcd)
                   ? ORVEX_MELQ_ERROR_READ_ONLY
                   : ORVEX_MELQ_ERROR_HANDLE;
    });
}

// Needs no session: it reuses a connection that a session holds on the current store path, or
// opens one just for this call, released on return.
int modificationTime(uint32_t* modTime) {
    if (!modTime)
        return ORVEX_MELQ_ERROR_ARGUMENT;
    *modTime = 0;
    return guarded([&]() -> int {
        const auto store = SharedStore::open(orvex_melq::storePath());
        std::lock_guard<std::mutex> lock(store->mutex());
        *modTime = store->reader().modificationTime();
        return ORVEX_MELQ_OK;
    });
}

} // namespace

extern "C" {

int pcdOpenSessionNoCreate(void** session, int /*mode*/) {
    return openSession(session, SessionKind::Pcd);
}

int pcdCloseSession(void* session) {
    return closeSession(session, SessionKind::Pcd);
}

int pcdGetDomainDataSubdomains(void* session, int domainType, const char*** subdomains) {
    return query(subdomains, session, SessionKind::Pcd, [&](Session& s, const char**& out) -> int {
        return members(s, s.store().subdomains(domainType), out);
    });
}

int pcdGetDomainDataKeys(void* session, int domainType, const char* subdomain,
                         const char*** keyList) {
    return query(keyList, session, SessionKind::Pcd, [&](Session& s, const char**& out) -> int {
        // Arguments are checked inside the fetch, after the handle, so a bad handle with a null
        // subdomain gives ORVEX_MELQ_ERROR_HANDLE.
        if (!subdomain)
            return ORVEX_MELQ_ERROR_ARGUMENT;
        return keys(s, s.store().subdomainKeys(domainType, subdomain), out);
    });
}

int pcdGetDomainData(void* session, int domainType, const char* subdomain, const char* key,
                     const char** text) {
    return query(text, session, SessionKind::Pcd, [&](Session& s, const char*& out) -> int {
        if (!subdomain || !key)
            return ORVEX_MELQ_ERROR_ARGUMENT;
        return value(s, s.store().pcdValue(domainType, subdomain, key), out);
    });
}

int pcdSetDomainData(void* session, int, const char*, const char*, const char*) {
    return refuseWrite(session);
}

int pcdRemoveDomainData(void* session, int, const char*, const char*) {
    return refuseWrite(session);
}

int melqOpenSession(void** session) {
    return openSession(session, SessionKind::Melq);
}

int melqCloseSession(void* session) {
    return closeSession(session, SessionKind::Melq);
}

int melqGetCollectionPayloads(void* session, int /*collectionKind*/, const char* collection,
                              const char*** payloads) {
    // The collection kind is not passed on; the collection's name alone selects its members.
    return query(payloads, session, SessionKind::Melq, [&](Session& s, const char**& out) -> int {
        if (!collection)
            return ORVEX_MELQ_ERROR_ARGUMENT;
        return members(s, s.store().collectionMembers(collection), out);
    });
}

int melqGetPayloadDataKeys(void* session, const char* payload, int /*domainType*/,
                           const char*** keyList) {
    return query(keyList, session, SessionKind::Melq, [&](Session& s, const char**& out) -> int {
        if (!payload)
            return ORVEX_MELQ_ERROR_ARGUMENT;
        return keys(s, s.store().payloadKeys(payload), out);
    });
}

int melqGetPayloadData(void* session, const char* payload, int /*domainType*/, const char* key,
                       const char** text) {
    return query(text, session, SessionKind::Melq, [&](Session& s, const char*& out) -> int {
        if (!payload || !key)
            return ORVEX_MELQ_ERROR_ARGUMENT;
        return value(s, s.store().payloadValue(payload, key), out);
    });
}

int melqGetPayloads(void* session, const char*** payloads) {
    return query(payloads, session, SessionKind::Melq, [&](Session& s, const char**& out) -> int {
        return members(s, s.store().payloads(), out);
    });
}

int melqGetLastModTime(uint32_t* modTime) {
    return modificationTime(modTime);
}

int pcdGetLastModTime(uint32_t* modTime) {
    return modificationTime(modTime);
}

int pdbGetAppLaunchPath(const char* productCode, char* buffer, uint32_t* size) {
    // A null buffer is allowed only when *size is 0, which lets a caller ask for the needed size
    // first.
    if (!productCode || !size || (!buffer && *size > 0))
        return ORVEX_MELQ_ERROR_ARGUMENT;
    return guarded([&]() -> int {
        const auto store = SharedStore::open(orvex_melq::storePath());
        std::optional<std::string> path;
        {
            // The lock covers only the read; the copy below works on the local string.
            std::lock_guard<std::mutex> lock(store->mutex());
            path = store->reader().launchPath(productCode);
        }
        if (!path)
            return ORVEX_MELQ_ERROR_NOT_FOUND;
        // For the path "/opt/a" (6 bytes), needed is 7: with *size 4 the result is 10 and *size
        // becomes 7; with *size 16 the 7 bytes are written and *size becomes 7.
        const size_t needed = path->size() + 1;
        if (needed > *size) {
            *size = static_cast<uint32_t>(
                std::min<size_t>(needed, std::numeric_limits<uint32_t>::max()));
            return ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL;
        }
        // memcpy copies the terminating zero too, since needed counts it.
        std::memcpy(buffer, path->c_str(), needed);
        *size = static_cast<uint32_t>(needed);
        return ORVEX_MELQ_OK;
    });
}

// Accepts either kind, but a null handle gives ORVEX_MELQ_ERROR_HANDLE, unlike pdbCloseSession
// below.
int mdbCloseSession(void* session) {
    return closeSession(session, std::nullopt);
}

int pdbCloseSession(void* session) {
    // A null handle succeeds without touching the registry; any other handle closes like
    // mdbCloseSession.
    return session ? closeSession(session, std::nullopt) : ORVEX_MELQ_OK;
}

} // extern "C"
