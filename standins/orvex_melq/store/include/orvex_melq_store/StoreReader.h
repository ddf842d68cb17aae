// Read queries over an installed-products store, each answering in first-stored order.
#pragma once

#include "orvex_melq_store/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex_melq {

class StoreReader {
public:
    // Opens an existing store read-only; throws StoreError (missingStore set) when the file is
    // absent or not a store.
    explicit StoreReader(const std::string& path);

    std::vector<std::string> subdomains(int domain);
    // Keys of a subdomain; nullopt when the subdomain does not exist.
    std::optional<std::vector<std::string>> subdomainKeys(int domain, const std::string& subdomain);
    std::optional<std::string> pcdValue(int domain, const std::string& subdomain,
                                        const std::string& key);

    std::vector<std::string> collectionMembers(const std::string& collection);
    // Keys of a payload; nullopt when the payload does not exist.
    std::optional<std::vector<std::string>> payloadKeys(const std::string& payload);
    std::optional<std::string> payloadValue(const std::string& payload, const std::string& key);
    std::vector<std::string> payloads();

    std::optional<std::string> launchPath(const std::string& productCode);
    uint32_t modificationTime();

    Database& database() { return db_; }

private:
    Database db_;
};

} // namespace orvex_melq
