// RAII wrappers over an SQLite connection, its prepared statements and write transactions, as
// the installed-products store uses them: parameterised statements only.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace orvex_melq {

// A failure of the store; `missingStore` tells a store that cannot be opened (absent, not a
// database, not initialised) from one that failed while in use.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& message, bool missingStore = false)
        : std::runtime_error(message), missingStore_(missingStore) {}
    bool missingStore() const { return missingStore_; }

private:
    bool missingStore_;
};

class Database {
public:
    enum class Access {
        ReadOnly,        // readers: never creates, never writes
        ReadWrite,       // writers on an existing store
        ReadWriteCreate, // writers that may create the file
    };

    // Opens the file with a busy time-out so that readers and writers wait for one another
    // instead of failing; throws StoreError (missingStore set) when it cannot be opened.
    Database(const std::string& path, Access access);
    ~Database();
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;

    // Runs fixed SQL text that has no parameters (schema, pragmas, transaction control).
    void execute(const char* sql);
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// One prepared statement; parameters are bound by position, starting at 1.
class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text);
    Statement& bind(int index, int64_t number);

    // Advances to the next row: true while there is one.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Number of rows the last run changed.
    int changes() const;

    bool isNull(int column) const;
    std::string text(int column) const;
    int64_t integer(int column) const;

private:
    void check(int rc, const char* what) const;

    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A transaction, rolled back unless committed. A read transaction holds one consistent
// snapshot; a write transaction takes the write lock at once (BEGIN IMMEDIATE), so that it
// waits for other writers at its start instead of failing half-way.
class Transaction {
public:
    enum class Lock { Read, Write };
    explicit Transaction(Database& db, Lock lock = Lock::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace orvex_melq
