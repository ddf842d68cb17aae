// Changes to an installed-products store, each one transaction that raises the store's
// modification time; used by the admin tool and by test fixtures.
#pragma once

#include "orvex_melq_store/Database.h"
#include "orvex_melq_store/FixtureFormat.h"

#include <string>
#include <vector>

namespace orvex_melq {

class StoreWriter {
public:
    enum class Mode {
        ExistingStore,   // fails with StoreError (missingStore set) when there is no store
        CreateIfMissing, // makes the file and its tables when they are absent
    };

    StoreWriter(const std::string& path, Mode mode);

    // Stores what the record says: a value is added at the end of its owner's keys or replaced
    // in place; a subdomain, payload or member already present stays where it is. Throws
    // FixtureError for a record that the fixture format cannot hold, so every store can be
    // dumped.
    void write(const FixtureRecord& record);
    // Stores every record, in order, as one change: all of them or none.
    void write(const std::vector<FixtureRecord>& records);

    void setPcdValue(int domain, const std::string& subdomain, const std::string& key,
                     const std::string& value);
    void addPcdSubdomain(int domain, const std::string& subdomain);
    void addPayload(const std::string& payload);
    void addCollectionMember(const std::string& collection, const std::string& payload);
    void setPayloadValue(const std::string& payload, const std::string& key,
                         const std::string& value);
    void setLaunchPath(const std::string& productCode, const std::string& path);

    // Removals answer false, and change nothing, when there is nothing to remove. Removing a
    // subdomain's or a payload's last key keeps the subdomain or payload.
    bool removePcdValue(int domain, const std::string& subdomain, const std::string& key);
    bool removePcdSubdomain(int domain, const std::string& subdomain);
    bool removeCollectionMember(const std::string& collection, const std::string& payload);
    bool removePayloadValue(const std::string& payload, const std::string& key);
    // Removes the payload with its keys and its memberships.
    bool removePayload(const std::string& payload);
    bool removeLaunchPath(const std::string& productCode);

private:
    // Runs `operation` (which answers whether it changed the store) in one transaction and
    // raises the modification time when it did.
    template <typename Operation>
    bool change(Operation operation);
    void store(const FixtureRecord& record);
    // Runs one DELETE whose parameters `bind` sets; answers whether it removed anything.
    template <typename Bind>
    bool removeWhere(const char* sql, Bind bind);
    int64_t subdomainId(int domain, const std::string& subdomain);
    int64_t payloadId(const std::string& payload);

    Database db_;
};

} // namespace orvex_melq
