/*
 * Read-only view of an installed-products store. The constructor opens the file read-only and
 * rejects anything that is not a store of this layout. Each query is one statement, so a writer
 * cannot slip between the parts of one answer. Lists come back ordered by id, that is in
 * first-stored order, and optional answers keep an absent owner or value apart from an empty one.
 */
#include "orvex_melq_store/StoreReader.h"

#include "orvex_melq_store/StoreSchema.h"

namespace orvex_melq {

namespace {

// Collects the first column of every row.
std::vector<std::string> column(Statement& query) {
    std::vector<std::string> texts;
    while (query.step())
        texts.push_back(query.text(0));
    return texts;
}

// Answers the first row's text or nullopt when there is none; the unique keys in the layout allow
// at most one row for these queries.
std::optional<std::string> firstText(Statement& query) {
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

// Reads the keys of one owner (a subdomain or a payload) from a query that joins the owner to
// its keys with a left join: no row means no owner, a single null key means an owner without
// keys. One statement, so a writer between two reads cannot split the answer.
std::optional<std::vector<std::string>> keysOfOwner(Statement& query) {
    // The first step is already taken here, so the do-while keeps that row.
    if (!query.step())
        return std::nullopt;
    std::vector<std::string> keys;
    // A subdomain without keys gives one row with a NULL key and thus an empty list; a missing
    // subdomain gives no row and nullopt.
    do {
        if (!query.isNull(0))
            keys.push_back(query.text(0));
    } while (query.step());
    return keys;
}

} // namespace

// schema::check throws StoreError when the file is not a store of this kind or version.
StoreReader::StoreReader(const std::string& path) : db_(path, Database::Access::ReadOnly) {
    schema::check(db_);
}

std::vector<std::string> StoreReader::subdomains(int domain) {
    // ORDER BY id returns subdomains in the order they were first stored.
    Statement query(db_, "SELECT path FROM pcd_subdomain WHERE domain = ? ORDER BY id");
    query.bind(1, domain);
    return column(query);
}

std::optional<std::vector<std::string>> StoreReader::subdomainKeys(int domain,
                                                                   const std::string& subdomain) {
    // The left join yields one row per key, or a single NULL row for a subdomain with no keys,
    // which keysOfOwner relies on.
    Statement query(db_, "SELECT v.key FROM pcd_subdomain s LEFT JOIN pcd_value v"
                         " ON v.subdomain_id = s.id WHERE s.domain = ? AND s.path = ?"
                         " ORDER BY v.id");
    query.bind(1, domain).bind(2, subdomain);
    return keysOfOwner(query);
}

std::optional<std::string> StoreReader::pcdValue(int domain, const std::string& subdomain,
                                                 const std::string& key) {
    // An inner join, so a missing subdomain and a missing key both answer nullopt.
    Statement query(db_, "SELECT v.value FROM pcd_value v JOIN pcd_subdomain s"
                         " ON v.subdomain_id = s.id"
                         " WHERE s.domain = ? AND s.path = ? AND v.key = ?");
    query.bind(1, domain).bind(2, subdomain).bind(3, key);
    return firstText(query);
}

std::vector<std::string> StoreReader::collectionMembers(const std::string& collection) {
    // Ordered by membership id, so members come in the order they joined the collection, not the
    // order the payloads were created.
    Statement query(db_, "SELECT p.name FROM melq_member m JOIN melq_payload p"
                         " ON m.payload_id = p.id WHERE m.collection = ? ORDER BY m.id");
    query.bind(1, collection);
    return column(query);
}

std::optional<std::vector<std::string>> StoreReader::payloadKeys(const std::string& payload) {
    Statement query(db_, "SELECT v.key FROM melq_payload p LEFT JOIN melq_value v"
                         " ON v.payload_id = p.id WHERE p.name = ? ORDER BY v.id");
    query.bind(1, payload);
    return keysOfOwner(query);
}

std::optional<std::string> StoreReader::payloadValue(const std::string& payload,
                                                     const std::string& key) {
    Statement query(db_, "SELECT v.value FROM melq_value v JOIN melq_payload p"
                         " ON v.payload_id = p.id WHERE p.name = ? AND v.key = ?");
    query.bind(1, payload).bind(2, key);
    return firstText(query);
}

std::vector<std::string> StoreReader::payloads() {
    Statement query(db_, "SELECT name FROM melq_payload ORDER BY id");
    return column(query);
}

std::optional<std::string> StoreReader::launchPath(const std::string& productCode) {
    Statement query(db_, "SELECT path FROM launch_path WHERE code = ?");
    query.bind(1, productCode);
    return firstText(query);
}

uint32_t StoreReader::modificationTime() {
    return schema::modificationTime(db_);
}

} // namespace orvex_melq
