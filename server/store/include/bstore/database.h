#pragma once
// The settlement database: one SQLite file in WAL mode with the schema and the ledger rules.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sqlt/textorder.h"

struct sqlite3;

namespace bstore {

// A failure of the database layer. For refusals of the ledger rules the message is the clerk-readable
// text the rule raised (for example which site has no enabled account at which center).
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message, int sqliteCode = 0)
        : std::runtime_error(message), code_(sqliteCode) {}
    int sqliteCode() const { return code_; }

private:
    int code_;
};

struct OpenOptions {
    // How long a writer waits for another connection's write lock before giving up.
    std::chrono::milliseconds busyTimeout{5000};
    // Create the file when it does not exist.
    bool create = true;
    // Server clock for sysdate, 'YYYY-MM-DD HH:MM:SS' local time; empty = system clock.
    std::function<std::string()> clock;
    // Serialize every call on the connection with a mutex. A connection that only one thread
    // ever uses (a command-line tool) may turn it off and save a lock per call.
    bool serialized = true;
};

class Database {
public:
    // Opens (or creates) the file, or an in-memory database for ":memory:". WAL journal,
    // synchronous=FULL, busy timeout, recursive triggers on (so REPLACE cannot slip past delete rules),
    // the translator's runtime functions and the per-connection refusal messages.
    explicit Database(const std::string& path, const OpenOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Applies the schema and the ledger rules to an empty database, in one transaction.
    // Throws StoreError when the database already has tables.
    void init();

    // True when the database holds the settlement tables.
    bool hasSchema() const;

    // How the database orders text: GBK byte order unless BALANCE_SETTINGS holds
    // TEXT_ORDER = 'CODEPOINT' (a database created as UTF-8).
    sqlt::TextOrder textOrder() const;

    // Runs one or more statements without results; throws StoreError on failure.
    void exec(std::string_view sql);

    sqlite3* handle() const { return db_; }

    // The connection's own refusal triggers (the texts that name the site and the center) are
    // skipped while a bulk booking (DetailBooking) checks the same rule itself.
    void setConnectionRulesActive(bool on) { connectionRulesActive_ = on; }
    const std::string& path() const { return path_; }

    // The embedded schema texts.
    static std::string_view schemaSql();
    static std::string_view ledgerSql();

private:
    void installConnectionRules();

    sqlite3* db_ = nullptr;
    std::string path_;
    bool connectionRulesActive_ = true;
};

// Scoped write transaction: BEGIN IMMEDIATE (takes the write lock at once, so two writers queue
// instead of failing at commit), rolled back in the destructor unless committed. Inside an open
// transaction it nests as a savepoint.
class Transaction {
public:
    explicit Transaction(Database& db);
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    bool committed() const { return done_; }

private:
    sqlite3* db_;
    std::string savepoint_;  // empty for the outermost transaction
    bool done_ = false;
};

// Throws StoreError with SQLite's message when rc is not SQLITE_OK / SQLITE_DONE / SQLITE_ROW.
void check(sqlite3* db, int rc, std::string_view what);

}  // namespace bstore
