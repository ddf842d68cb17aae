/*
 * Defines the store's tables, creates them, recognises a store file and keeps its modification
 * time. create switches to WAL, then in one transaction refuses a foreign database, creates the
 * tables, stamps the application id and layout version and stores an initial time. check accepts
 * only a file with both stamps matching. touch is run by writers inside each changing transaction
 * so that modificationTime only grows.
 */
#include "orvex_melq_store/StoreSchema.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace orvex_melq::schema {

namespace {

// Marks the file as this kind of store ("OMLQ") and the layout's version.
constexpr int64_t kApplicationId = 0x4F4D4C51;
// check accepts only this exact version, so a store of another layout version is refused.
constexpr int64_t kLayoutVersion = 1;

// Every table keeps an AUTOINCREMENT id so that lists come back in first-stored order, and an
// update in place keeps an entry's position.
constexpr const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS store_info(
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pcd_subdomain(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    domain INTEGER NOT NULL,
    path TEXT NOT NULL,
    UNIQUE(domain, path));
CREATE TABLE IF NOT EXISTS pcd_value(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subdomain_id INTEGER NOT NULL REFERENCES pcd_subdomain(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    UNIQUE(subdomain_id, key));
CREATE TABLE IF NOT EXISTS melq_payload(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS melq_member(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    collection TEXT NOT NULL,
    payload_id INTEGER NOT NULL REFERENCES melq_payload(id) ON DELETE CASCADE,
    UNIQUE(collection, payload_id));
CREATE TABLE IF NOT EXISTS melq_value(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payload_id INTEGER NOT NULL REFERENCES melq_payload(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    UNIQUE(payload_id, key));
CREATE TABLE IF NOT EXISTS launch_path(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    path TEXT NOT NULL);
)sql";

// Answers 0 when the query returns no row.
int64_t pragmaValue(Database& db, const char* sql) {
    Statement query(db, sql);
    return query.step() ? query.integer(0) : 0;
}

// Seconds since the epoch, cut to 32 bits.
uint32_t now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

} // namespace

void create(Database& db) {
    // The journal mode is set outside the transaction because SQLite cannot change it within one.
    db.execute("PRAGMA journal_mode=WAL");
    Transaction transaction(db);
    // An id of 0 with an empty schema is a fresh file and is taken; an id of 0 with tables, or any
    // other id, is a database of another kind.
    const int64_t id = pragmaValue(db, "PRAGMA application_id");
    const bool foreign = id != kApplicationId &&
                         (id != 0 || pragmaValue(db, "SELECT count(*) FROM sqlite_master") != 0);
    if (foreign)
        throw StoreError(db.path() + " is a database of another kind", true);
    // IF NOT EXISTS lets create run on an existing store without touching its data.
    db.execute(kTables);
    // Pragmas take no parameters; both values are our own constants.
    db.execute(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    db.execute(("PRAGMA user_version=" + std::to_string(kLayoutVersion)).c_str());
    // INSERT OR IGNORE keeps an existing store's time; a fresh one gets the current time, raised
    // to 1 if the clock reads 0.
    Statement initialTime(db,
                          "INSERT OR IGNORE INTO store_info(name, value) VALUES('modified', ?)");
    initialTime.bind(1, static_cast<int64_t>(std::max<uint32_t>(now(), 1))).run();
    transaction.commit();
}

void check(Database& db) {
    try {
        if (pragmaValue(db, "PRAGMA application_id") == kApplicationId &&
            pragmaValue(db, "PRAGMA user_version") == kLayoutVersion)
            return;
    } catch (const StoreError&) {
        // Not a database at all: reported below like any other foreign file.
    }
    throw StoreError(db.path() + " is not an installed-products store", true);
}

// A store without the row throws rather than answering a time.
uint32_t modificationTime(Database& db) {
    Statement query(db, "SELECT value FROM store_info WHERE name = 'modified'");
    if (!query.step())
        throw StoreError(db.path() + " has no modification time", true);
    return static_cast<uint32_t>(query.integer(0));
}

// max(value + 1, now) always raises the time: at 1000 with the clock at 1000 it becomes 1001, with
// the clock at 1500 it becomes 1500, and a clock that went back still gives value + 1.
void touch(Database& db) {
    Statement update(db, "UPDATE store_info SET value = max(value + 1, ?) WHERE name = 'modified'");
    update.bind(1, static_cast<int64_t>(now())).run();
}

} // namespace orvex_melq::schema
