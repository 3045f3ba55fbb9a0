#include "bstore/database.h"
#include "bstore/statistics.h"

#include "bstore/columnrules.h"
#include "ledgertexts.h"
#include "memorytempvfs.h"

#include <sqlite3.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sqlt/sqlite_runtime.h"

namespace bstore {

namespace detail {
// extern is needed: a const at namespace scope is otherwise private to its source file and would
// have to be initialized here.
extern const std::string_view kSchemaSql;
extern const std::string_view kLedgerSql;
}  // namespace detail

namespace {

// Refusal messages that name the site and the center. SQLite's RAISE only takes a literal, so
// these temporary triggers call a function that fails with the composed text; they fire before the
// schema's own triggers, which stay as the safety net for connections that lack them. A bulk
// booking checks the same rule itself and switches them off meanwhile (bstore_rules_on).
constexpr const char* kConnectionRules = R"SQL(
CREATE TEMP TRIGGER IF NOT EXISTS BSTORE_DETAIL_OPEN_I BEFORE INSERT ON main.TAB_BALANCE_DETAIL
WHEN bstore_rules_on()
 AND NOT EXISTS (SELECT 1 FROM main.TAB_BALANCE_ACCOUNT a
                 WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME AND a.BL_OPEN = 1)
BEGIN
  SELECT bstore_refuse_no_account(NEW.SITE_NAME, NEW.CENTER_NAME);
END;
CREATE TEMP TRIGGER IF NOT EXISTS BSTORE_DETAIL_OPEN_U
BEFORE UPDATE OF CENTER_NAME, SITE_NAME, BL_CONFIRM ON main.TAB_BALANCE_DETAIL
WHEN bstore_rules_on() AND OLD.BL_CONFIRM IS NOT 1
 AND (NEW.CENTER_NAME IS NOT OLD.CENTER_NAME OR NEW.SITE_NAME IS NOT OLD.SITE_NAME OR NEW.BL_CONFIRM = 1)
 AND NOT EXISTS (SELECT 1 FROM main.TAB_BALANCE_ACCOUNT a
                 WHERE a.CENTER_NAME = NEW.CENTER_NAME AND a.SITE_NAME = NEW.SITE_NAME AND a.BL_OPEN = 1)
BEGIN
  SELECT bstore_refuse_no_account(NEW.SITE_NAME, NEW.CENTER_NAME);
END;
)SQL";

// Fails the calling statement with its argument as the error text, so SQL can raise a computed
// message. A NULL argument gives "refused".
void refuseFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const unsigned char* text = argc > 0 ? sqlite3_value_text(argv[0]) : nullptr;
    sqlite3_result_error(ctx, text ? reinterpret_cast<const char*>(text) : "refused", -1);
}

// The text is fetched before its byte count, because the fetch may convert the value and change
// its length. The view points into SQLite's memory and must not outlive the function call; NULL
// becomes an empty view.
std::string_view textArg(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string_view();
}

void refuseNoAccountFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const std::string message = ledger::noOpenAccount(textArg(argv[0]), textArg(argv[1]));
    sqlite3_result_error(ctx, message.c_str(), int(message.size()));
}

// Reads the flag through a pointer at each firing, so setConnectionRulesActive() works at once
// without touching the triggers. The pointer leads into the Database object, which therefore has
// to stay at its address while the connection is open.
void rulesOnFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int(ctx, *static_cast<const bool*>(sqlite3_user_data(ctx)) ? 1 : 0);
}

// Shared by the process's connections and atomic, so threads opening savepoints at once still get
// different names.
std::atomic<unsigned> savepointCounter{0};

// A new database file is readable by its owner only; SQLite gives its -wal and -shm files the
// mode of the database file.
void createPrivateFile(const std::string& path) {
    // In-memory databases and URI names have no plain path to create here.
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    // O_EXCL makes this fail on an existing file, whose mode is left alone. Other failures are
    // ignored here because the open that follows reports them; the empty file left behind is a
    // valid empty database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) ::close(fd);
}

// One trigger stands for the whole set, since init() and the constructor each write the set in a
// single transaction.
bool hasColumnRules(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'BSTORE_RULES_%'", -1,
                           &stmt, nullptr) != SQLITE_OK)
        return false;
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

}  // namespace

void check(sqlite3* db, int rc, std::string_view what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The connection may hold no error of its own although rc is one; the general text for the
    // code is then used instead of "not an error".
    if (message.empty() || message == "not an error") message = sqlite3_errstr(rc);
    (void)what;
    throw StoreError(message, rc);
}

Database::Database(const std::string& path, const OpenOptions& options) : path_(path) {
    int flags = SQLITE_OPEN_READWRITE | (options.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
    if (options.create) {
        flags |= SQLITE_OPEN_CREATE;
        createPrivateFile(path);
    }
    // The last argument picks the VFS for the connection, which is what lets the temp_store
    // setting below send temporary files through it.
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, MemoryTempVfs::name());
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        // SQLite usually hands out a handle even when opening fails; it carries the message and
        // still has to be closed, after the message is copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("数据库\"" + path + "\"无法打开：" + message, rc);
    }
    // A constructor that throws gets no destructor call, so the catch block below must close the
    // handle itself.
    try {
        // Errors then carry the detailed code, for example SQLITE_CONSTRAINT_TRIGGER instead of
        // plain SQLITE_CONSTRAINT, and sqliteCode() passes it on. Callers comparing with a primary
        // code must mask it with 0xff.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, static_cast<int>(options.busyTimeout.count()));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA recursive_triggers=ON");
        // Temporary files (statement journals above all) go through MemoryTempVfs, which keeps
        // them in memory more cheaply than temp_store=MEMORY does.
        exec("PRAGMA temp_store=FILE");
        // Foreign key enforcement is a per-connection setting that the file does not remember.
        exec("PRAGMA foreign_keys=ON");
        check(db_,
              sqlite3_create_function(db_, "bstore_refuse", 1, SQLITE_UTF8, nullptr, refuseFunction, nullptr, nullptr),
              "register bstore_refuse");
        check(db_,
              sqlite3_create_function(db_, "bstore_refuse_no_account", 2, SQLITE_UTF8, nullptr, refuseNoAccountFunction,
                                      nullptr, nullptr),
              "register bstore_refuse_no_account");
        check(db_,
              sqlite3_create_function(db_, "bstore_rules_on", 0, SQLITE_UTF8, &connectionRulesActive_, rulesOnFunction,
                                      nullptr, nullptr),
              "register bstore_rules_on");
        sqlt::registerSqliteRuntime(db_, options.clock);
        if (hasSchema()) {
            // A file made before the column rules gets them now, once (a file this process may
            // only read takes no writes to check anyway).
            if (!hasColumnRules(db_) && !sqlite3_db_readonly(db_, "main")) {
                // Two processes may both find the rules missing. The second waits for the write
                // lock, and IF NOT EXISTS then makes its script change nothing.
                Transaction tx(*this);
                exec(columnRuleTriggersSql(db_));
                tx.commit();
            }
            // Temporary triggers belong to the connection and vanish with it, so each open creates
            // them again.
            installConnectionRules();
        }
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    if (db_) sqlite3_close_v2(db_);
}

std::string_view Database::schemaSql() {
    return detail::kSchemaSql;
}
std::string_view Database::ledgerSql() {
    return detail::kLedgerSql;
}

// Copies the text because sqlite3_exec needs a terminating NUL, which a string_view does not
// promise. Statements run one after another; if one fails, the earlier ones stay unless the caller
// holds a Transaction.
void Database::exec(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw StoreError(message, rc);
    }
}

sqlt::TextOrder Database::textOrder() const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT VALUE FROM BALANCE_SETTINGS WHERE NAME = 'TEXT_ORDER'", -1, &stmt, nullptr) !=
        SQLITE_OK)
        return sqlt::TextOrder::Gbk;  // a database from before the setting
    // A missing row, a NULL or any other spelling falls back to GBK order; the comparison is
    // case-sensitive.
    const bool codePoint = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) &&
                           std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "CODEPOINT";
    sqlite3_finalize(stmt);
    return codePoint ? sqlt::TextOrder::CodePoint : sqlt::TextOrder::Gbk;
}

// One table serves as the mark for the whole schema, which init() creates in a single transaction.
bool Database::hasSchema() const {
    sqlite3_stmt* stmt = nullptr;
    check(db_,
          sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TAB_BALANCE_DETAIL'",
                             -1, &stmt, nullptr),
          "schema lookup");
    bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

void Database::init() {
    sqlite3_stmt* stmt = nullptr;
    check(db_, sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr),
          "table count");
    sqlite3_step(stmt);
    const int tables = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (tables > 0) throw StoreError("数据库\"" + path_ + "\"中已有数据表，不能重新初始化（请换一个新文件）。");

    // The order matters: the column rules are derived from the declared types, so the tables must
    // exist first. A failure at any step before the commit leaves the database empty.
    Transaction tx(*this);
    exec(schemaSql());
    exec(ledgerSql());
    exec(columnRuleTriggersSql(db_));
    seedStatistics(db_);
    tx.commit();
    // Comes after the schema because the triggers are attached to TAB_BALANCE_DETAIL; the
    // constructor skipped them for a file without it.
    installConnectionRules();
}

void Database::installConnectionRules() {
    exec(kConnectionRules);
}

Transaction::Transaction(Database& db) : Transaction(db.handle()) {}

// Autocommit is on exactly when no transaction is open. BEGIN cannot be nested in SQLite, so an
// open transaction gets a savepoint instead, which takes no lock of its own.
Transaction::Transaction(sqlite3* db) : db_(db) {
    if (sqlite3_get_autocommit(db_)) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            throw StoreError(message, rc);
        }
    } else {
        savepoint_ = "bstore_tx_" + std::to_string(++savepointCounter);
        char* error = nullptr;
        int rc = sqlite3_exec(db_, ("SAVEPOINT " + savepoint_).c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            throw StoreError(message, rc);
        }
    }
}

Transaction::~Transaction() {
    if (done_) return;
    if (savepoint_.empty()) {
        // A failed statement may already have ended the transaction; only roll back an open one.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        // The outer transaction goes on with its earlier work intact.
        sqlite3_exec(db_, ("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_).c_str(), nullptr, nullptr, nullptr);
    }
}

// For a savepoint this only merges the changes into the outer transaction, which can still roll
// them back.
void Transaction::commit() {
    if (done_) throw StoreError("transaction already finished");
    const std::string sql = savepoint_.empty() ? std::string("COMMIT") : "RELEASE " + savepoint_;
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw StoreError(message, rc);
    }
    // Set only after success: when COMMIT fails, for example on a busy database, the destructor
    // still rolls back.
    done_ = true;
}

}  // namespace bstore
