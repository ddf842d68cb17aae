/*
 * Wraps one SQLite connection and the two helpers built on it. Database owns the handle, opens it
 * with the requested access, a busy timeout and extended result codes, and runs plain SQL.
 * Statement prepares one query against a Database, binds parameters, steps through rows and reads
 * columns; any result other than success, a row or the end is thrown as StoreError. Transaction
 * begins in its constructor and rolls back in its destructor unless commit() succeeded. Statements
 * and transactions hold a reference to their Database, so they must not outlive it.
 */
#include "orvex_melq_store/Database.h"

#include <sqlite3.h>

#include <utility>

namespace orvex_melq {

namespace {

// How long a connection waits for another one's lock before it gives up. Writers hold their
// lock only for one short transaction, so this is far above any real wait.
constexpr int kBusyTimeoutMs = 10000;

// Turns the access mode into open flags; the return after the switch covers a value outside the
// enum and opens read-only.
int openFlags(Database::Access access) {
    switch (access) {
    case Database::Access::ReadOnly:
        return SQLITE_OPEN_READONLY;
    case Database::Access::ReadWrite:
        return SQLITE_OPEN_READWRITE;
    case Database::Access::ReadWriteCreate:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    return SQLITE_OPEN_READONLY;
}

// A failed open can leave no handle at all, and sqlite3_errmsg needs one, so that case gets a
// fixed text instead.
std::string describe(sqlite3* db, const std::string& what) {
    return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

} // namespace

Database::Database(const std::string& path, Access access) : path_(path) {
    // Each connection is used by one thread at a time (sessions lock around their calls).
    const int flags = openFlags(access) | SQLITE_OPEN_NOMUTEX;
    // A failed open may still return a handle, so it is closed; the message is read first because
    // it comes from that handle. The true flag marks the error as a store that could not be
    // opened.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string message = describe(db_, "cannot open store " + path);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(message, true);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Extended codes change only error codes; step() still tells rows and the end apart by
    // SQLITE_ROW and SQLITE_DONE.
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    sqlite3_close(db_);
}

// The source is left with a null handle, so its destructor's close does nothing; this is what lets
// a Database be returned by value.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

// The current connection is closed before the other one is taken over; the self check keeps a
// self-move from closing the handle it keeps.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

// sqlite3_exec runs every statement in the text, so a whole script of table definitions can go
// through here; the error text it allocates is freed before throwing.
void Database::execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = std::string("store ") + path_ + ": " + (error ? error : "failed");
        sqlite3_free(error);
        throw StoreError(message);
    }
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    check(sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr), "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string can be bound; passing the
// size keeps embedded null bytes.
Statement& Statement::bind(int index, const std::string& text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement& Statement::bind(int index, int64_t number) {
    check(sqlite3_bind_int64(stmt_, index, number), "bind");
    return *this;
}

// Answers true while a row is ready and false at the end; every other code throws through check().
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    check(rc, "step");
    return false;
}

// Drains the statement for writes whose rows are not needed.
void Statement::run() {
    while (step()) {
    }
}

// sqlite3_changes counts rows of the connection's latest finished INSERT, UPDATE or DELETE, not of
// this statement, so it must be read right after this statement runs.
int Statement::changes() const {
    return sqlite3_changes(db_.handle());
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// A SQL NULL gives a null pointer and so an empty string; the length comes from
// sqlite3_column_bytes so embedded null bytes are kept.
std::string Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

void Statement::check(int rc, const char* what) const {
    if (rc != SQLITE_OK)
        throw StoreError(describe(db_.handle(), std::string("store ") + db_.path() + " " + what));
}

// BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens at the start
// under the busy timeout; a read transaction takes a plain deferred BEGIN.
Transaction::Transaction(Database& db, Lock lock) : db_(db) {
    db_.execute(lock == Lock::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

// Reached without a commit when the work threw; the rollback's result is ignored because a
// destructor must not throw.
Transaction::~Transaction() {
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// open_ is cleared only after COMMIT succeeds, so a failed COMMIT is still rolled back by the
// destructor.
void Transaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

} // namespace orvex_melq
