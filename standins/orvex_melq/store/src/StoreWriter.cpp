/*
 * Writes to a store through one read-write connection. The constructor either creates the layout
 * or checks an existing one, then turns on foreign keys so deletes cascade. Every public change
 * runs inside change(), one transaction that touches the modification time only when something
 * changed. Setters build a FixtureRecord and go through write() and store(), so they face the same
 * checks as fixture lines; store() makes owners on demand through subdomainId and payloadId and
 * upserts the rest. Removals go through removeWhere, which reads the count of deleted rows.
 */
#include "orvex_melq_store/StoreWriter.h"

#include "orvex_melq_store/StoreSchema.h"

namespace orvex_melq {

namespace {

// In ExistingStore mode the file is opened without the create flag, so a missing store fails in
// the Database constructor and no file is made.
Database openForWriting(const std::string& path, StoreWriter::Mode mode) {
    const bool create = mode == StoreWriter::Mode::CreateIfMissing;
    Database db(path, create ? Database::Access::ReadWriteCreate : Database::Access::ReadWrite);
    if (create)
        schema::create(db);
    else
        schema::check(db);
    // Foreign keys are a setting of the connection, so this is what makes ON DELETE CASCADE remove
    // a subdomain's values and a payload's values and memberships.
    db.execute("PRAGMA foreign_keys=ON");
    return db;
}

} // namespace

StoreWriter::StoreWriter(const std::string& path, Mode mode) : db_(openForWriting(path, mode)) {}

// If operation throws, commit is never reached and the Transaction destructor rolls back both the
// work and the touch.
template <typename Operation>
bool StoreWriter::change(Operation operation) {
    Transaction transaction(db_);
    const bool changed = operation();
    if (changed)
        schema::touch(db_);
    transaction.commit();
    return changed;
}

// A single record always counts as a change, so writing a record already stored still raises the
// modification time.
void StoreWriter::write(const FixtureRecord& record) {
    change([&] {
        store(record);
        return true;
    });
}

// An empty list changes nothing and leaves the time alone; a failing record throws and rolls back
// the records stored before it.
void StoreWriter::write(const std::vector<FixtureRecord>& records) {
    change([&] {
        for (const FixtureRecord& record : records)
            store(record);
        return !records.empty();
    });
}

// Going through a record means the value is checked like a fixture line, so a value holding a line
// break throws FixtureError.
void StoreWriter::setPcdValue(int domain, const std::string& subdomain, const std::string& key,
                              const std::string& value) {
    write({RecordKind::PcdValue, domain, {subdomain, key, value}});
}

void StoreWriter::addPcdSubdomain(int domain, const std::string& subdomain) {
    write({RecordKind::PcdSubdomain, domain, {subdomain}});
}

void StoreWriter::addPayload(const std::string& payload) {
    write({RecordKind::MelqPayload, 0, {payload}});
}

void StoreWriter::addCollectionMember(const std::string& collection, const std::string& payload) {
    write({RecordKind::MelqMember, 0, {collection, payload}});
}

void StoreWriter::setPayloadValue(const std::string& payload, const std::string& key,
                                  const std::string& value) {
    write({RecordKind::MelqValue, 0, {payload, key, value}});
}

void StoreWriter::setLaunchPath(const std::string& productCode, const std::string& path) {
    write({RecordKind::LaunchPath, 0, {productCode, path}});
}

// checkRecord is repeated here because setters and callers of write() skip the parser; it also
// guarantees the field count the indexes below use.
void StoreWriter::store(const FixtureRecord& record) {
    checkRecord(record);
    const std::vector<std::string>& f = record.fields;
    switch (record.kind) {
    case RecordKind::PcdSubdomain:
        // A subdomain record only makes sure the subdomain exists; an existing one keeps its id
        // and position.
        subdomainId(record.domain, f[0]);
        return;
    case RecordKind::PcdValue: {
        // The upsert keeps an existing row and its id, so a replaced value stays in place, while a
        // new key gets a higher id and lists last; the subdomain is created first if missing.
        Statement upsert(db_,
                         "INSERT INTO pcd_value(subdomain_id, key, value) VALUES(?, ?, ?)"
                         " ON CONFLICT(subdomain_id, key) DO UPDATE SET value = excluded.value");
        upsert.bind(1, subdomainId(record.domain, f[0])).bind(2, f[1]).bind(3, f[2]).run();
        return;
    }
    case RecordKind::MelqPayload:
        payloadId(f[0]);
        return;
    case RecordKind::MelqMember: {
        // DO NOTHING on the unique collection and payload pair keeps a repeated membership at its
        // first position; the payload is created if missing.
        Statement insert(db_, "INSERT INTO melq_member(collection, payload_id) VALUES(?, ?)"
                              " ON CONFLICT DO NOTHING");
        insert.bind(1, f[0]).bind(2, payloadId(f[1])).run();
        return;
    }
    case RecordKind::MelqValue: {
        Statement upsert(db_, "INSERT INTO melq_value(payload_id, key, value) VALUES(?, ?, ?)"
                              " ON CONFLICT(payload_id, key) DO UPDATE SET value = excluded.value");
        upsert.bind(1, payloadId(f[0])).bind(2, f[1]).bind(3, f[2]).run();
        return;
    }
    case RecordKind::LaunchPath: {
        // Each product code has one path; setting it again replaces the path in place.
        Statement upsert(db_, "INSERT INTO launch_path(code, path) VALUES(?, ?)"
                              " ON CONFLICT(code) DO UPDATE SET path = excluded.path");
        upsert.bind(1, f[0]).bind(2, f[1]).run();
        return;
    }
    }
}

// Inserts the subdomain if absent, then reads its id; after the insert the row exists either way,
// so the lookup always finds it.
int64_t StoreWriter::subdomainId(int domain, const std::string& subdomain) {
    Statement insert(db_, "INSERT INTO pcd_subdomain(domain, path) VALUES(?, ?)"
                          " ON CONFLICT DO NOTHING");
    insert.bind(1, domain).bind(2, subdomain).run();
    Statement query(db_, "SELECT id FROM pcd_subdomain WHERE domain = ? AND path = ?");
    query.bind(1, domain).bind(2, subdomain);
    query.step();
    return query.integer(0);
}

// Same get-or-create steps as subdomainId, keyed by the payload's unique name.
int64_t StoreWriter::payloadId(const std::string& payload) {
    Statement insert(db_, "INSERT INTO melq_payload(name) VALUES(?) ON CONFLICT DO NOTHING");
    insert.bind(1, payload).run();
    Statement query(db_, "SELECT id FROM melq_payload WHERE name = ?");
    query.bind(1, payload);
    query.step();
    return query.integer(0);
}

// changes() is read right after the DELETE within the same transaction; no deleted row answers
// false and leaves the time untouched.
template <typename Bind>
bool StoreWriter::removeWhere(const char* sql, Bind bind) {
    return change([&] {
        Statement statement(db_, sql);
        bind(statement);
        statement.run();
        return statement.changes() > 0;
    });
}

bool StoreWriter::removePcdValue(int domain, const std::string& subdomain, const std::string& key) {
    // When the subdomain is missing the subquery yields NULL, which matches no row, so the call
    // answers false.
    return removeWhere("DELETE FROM pcd_value WHERE subdomain_id ="
                       " (SELECT id FROM pcd_subdomain WHERE domain = ? AND path = ?) AND key = ?",
                       [&](Statement& s) { s.bind(1, domain).bind(2, subdomain).bind(3, key); });
}

// The cascade removes the subdomain's values with it.
bool StoreWriter::removePcdSubdomain(int domain, const std::string& subdomain) {
    return removeWhere("DELETE FROM pcd_subdomain WHERE domain = ? AND path = ?",
                       [&](Statement& s) { s.bind(1, domain).bind(2, subdomain); });
}

bool StoreWriter::removeCollectionMember(const std::string& collection,
                                         const std::string& payload) {
    // A missing payload gives NULL for the subquery and so removes nothing.
    return removeWhere("DELETE FROM melq_member WHERE collection = ? AND payload_id ="
                       " (SELECT id FROM melq_payload WHERE name = ?)",
                       [&](Statement& s) { s.bind(1, collection).bind(2, payload); });
}

bool StoreWriter::removePayloadValue(const std::string& payload, const std::string& key) {
    return removeWhere("DELETE FROM melq_value WHERE payload_id ="
                       " (SELECT id FROM melq_payload WHERE name = ?) AND key = ?",
                       [&](Statement& s) { s.bind(1, payload).bind(2, key); });
}

// Deleting the payload row cascades to its values and collection memberships.
bool StoreWriter::removePayload(const std::string& payload) {
    return removeWhere("DELETE FROM melq_payload WHERE name = ?",
                       [&](Statement& s) { s.bind(1, payload); });
}

bool StoreWriter::removeLaunchPath(const std::string& productCode) {
    return removeWhere("DELETE FROM launch_path WHERE code = ?",
                       [&](Statement& s) { s.bind(1, productCode); });
}

} // namespace orvex_melq
