/*
 * Runs Oracle SQL on an in-memory SQLite database and returns every cell as text, so that tests
 * can compare rows directly. query and execute send the text through the translator and pass the
 * resulting SQL and sequence names to run; native enters run with its SQL untouched. run works
 * inside a savepoint, so a failed statement leaves no trace. The translator depends on the catalog
 * and the catalog on the connection, which fixes the order in which they are built and torn down.
 */
#include "testdatabase.h"

#include "pgtestdatabase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sqltest {

namespace {

// SQLite accepts the Oracle type names but does not enforce their lengths. TRANSFER_ORDER starts
// at 100 and run increments before binding, so the first value a statement sees is 101.
const char* const kSchema = R"(
CREATE TABLE TAB_SITE (
  SITE_NAME VARCHAR2(50) NOT NULL PRIMARY KEY, SITE_CODE VARCHAR2(20), TYPE VARCHAR2(30),
  SUPERIOR_SITE VARCHAR2(50), SUPERIOR_FINANCE_CENTER VARCHAR2(50), AREA_NAME VARCHAR2(50));
CREATE INDEX TAB_SITE_I3 ON TAB_SITE (SUPERIOR_SITE);
CREATE TABLE TAB_BALANCE_ACCOUNT (
  CENTER_NAME VARCHAR2(50) NOT NULL, SITE_NAME VARCHAR2(50) NOT NULL, BL_OPEN NUMBER DEFAULT 1,
  START_DATE DATE, CUR_MONEY NUMBER NOT NULL DEFAULT 0, CONFIRM_MONEY NUMBER NOT NULL DEFAULT 0,
  WATCH_MONEY NUMBER DEFAULT 0, CLOSE_MONEY NUMBER DEFAULT 0, REMARK VARCHAR2(500),
  PRIMARY KEY (CENTER_NAME, SITE_NAME));
CREATE TABLE TAB_BALANCE_DETAIL (
  GUID VARCHAR2(32) NOT NULL PRIMARY KEY, BALANCE_DATE DATE, BALANCE_TYPE VARCHAR2(30),
  BALANCE_PRE_CONFIRM_MONEY NUMBER DEFAULT 0, BALANCE_BACK_CONFIRM_MONEY NUMBER DEFAULT 0,
  REMARK VARCHAR2(500), BILL_CODE VARCHAR2(50), BALANCE_CUR_MONEY NUMBER, BALANCE_CONFIRM_MONEY NUMBER,
  FINANCE_DATE DATE, SOURCE_TYPE VARCHAR2(20), CENTER_NAME VARCHAR2(50), SITE_NAME VARCHAR2(50),
  BALANCE_ORDER NUMBER, BL_CONFIRM NUMBER DEFAULT 0, CONFIRM_MAN VARCHAR2(50) DEFAULT 'nobody',
  CONFIRM_SITE VARCHAR2(50));
CREATE INDEX TAB_BALANCE_DETAIL_I2 ON TAB_BALANCE_DETAIL (BALANCE_DATE);
CREATE TABLE TAB_BALANCE_TYPE (BALANCE_TYPE VARCHAR2(30) PRIMARY KEY, SUM_NAME VARCHAR2(30), SUM_NAME2 VARCHAR2(30),
  BL_INPUT NUMBER, BL_INC NUMBER);
CREATE TABLE ORA_SEQUENCES (NAME TEXT PRIMARY KEY, VALUE INTEGER);
INSERT INTO ORA_SEQUENCES VALUES ('TRANSFER_ORDER', 100);
)";

// Takes the fewest digits from 15 to 17 that read back as the same double. 0.3 stops at 15 digits,
// while 0.1 + 0.2 needs 17 and shows as 0.30000000000000004.
std::string realText(double v) {
    char buf[40];
    for (int p = 15; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return trimNumber(buf);
}

}  // namespace

const char* backendName(Backend b) {
    return b == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

std::string trimNumber(std::string s) {
    // Without a point, trailing zeros carry value (1000), and with an exponent they may belong to
    // it (1.5e+10), so such text is left alone.
    if (s.find('.') == std::string::npos || s.find_first_of("eEn") != std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above, so "1000.00" is now "1000." and loses only the point.
    if (s.back() == '.') s.pop_back();
    return s;
}

std::unique_ptr<SqlDatabase> openDatabase(Backend b, std::string now) {
    if (b == Backend::SQLite) return std::make_unique<TestDatabase>(std::move(now));
    return std::make_unique<PgTestDatabase>(std::move(now));
}

// A real 3.0 and an integer 3 both give "3". A NULL and the text 'NULL' look the same in the
// result.
std::string cell(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        return "NULL";
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return realText(sqlite3_column_double(st, col));
    default:
        return reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    }
}

TestDatabase::TestDatabase(std::string clockNow, bool smallSchema) {
    now = std::move(clockNow);
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("cannot open database");
    // The callback reads now on each call, so a test can move the clock later by assigning to it.
    // It captures this, so the object must stay where it is.
    sqlt::registerSqliteRuntime(db_, [this] { return now; });
    // Without the small schema the database starts empty; a caller then creates tables with exec
    // and calls refreshCatalog.
    if (smallSchema) exec(kSchema);
    refreshCatalog();
}

// Members would otherwise be destroyed after this body, when the connection they use is already
// closed.
TestDatabase::~TestDatabase() {
    translator_.reset();
    catalog_.reset();
    sqlite3_close(db_);
}

void TestDatabase::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite and is copied before it is freed.
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("sqlite: " + msg);
    }
}

// The translator goes first because it refers to the catalog being replaced. The new one starts
// with an empty cache, so no translation made for the old schema survives. References obtained
// earlier from translator() or catalog() end here.
void TestDatabase::refreshCatalog() {
    translator_.reset();
    catalog_ = std::make_unique<sqlt::SqliteCatalog>(db_);
    translator_ = std::make_unique<sqlt::Translator>(*catalog_);
}

Rows TestDatabase::run(const std::string& sql, const std::vector<std::string>& sequences, int* changes) {
    // The executor's part of the sequence contract: increment, then bind, in one transaction.
    exec("SAVEPOINT run");
    // Stays null if preparing fails, and finalizing null does nothing, so the handler below can
    // finalize it either way.
    sqlite3_stmt* st = nullptr;
    Rows rows;
    try {
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_) + "\n" + sql);
        for (size_t i = 0; i < sequences.size(); ++i) {
            sqlite3_stmt* inc = nullptr;
            sqlite3_prepare_v2(db_, "UPDATE ORA_SEQUENCES SET VALUE = VALUE + 1 WHERE NAME = ? RETURNING VALUE", -1,
                               &inc, nullptr);
            sqlite3_bind_text(inc, 1, sequences[i].c_str(), -1, SQLITE_TRANSIENT);
            // No row means no sequence of that name. The throw also undoes increments already made
            // for earlier sequences.
            if (sqlite3_step(inc) != SQLITE_ROW) {
                sqlite3_finalize(inc);
                throw std::runtime_error("sequence " + sequences[i]);
            }
            // Parameters count from 1, so sequences[0] goes to the first. The value must be read
            // before inc is finalized.
            sqlite3_bind_int64(st, static_cast<int>(i + 1), sqlite3_column_int64(inc, 0));
            sqlite3_finalize(inc);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row r;
            for (int c = 0; c < sqlite3_column_count(st); ++c) r.push_back(cell(st, c));
            rows.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_) + "\n" + sql);
        // Read after st has finished, so it counts the rows of st and not those of the sequence
        // UPDATE.
        if (changes) *changes = sqlite3_changes(db_);
        sqlite3_finalize(st);
        exec("RELEASE run");
    } catch (...) {
        sqlite3_finalize(st);
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE is needed to close
        // it.
        exec("ROLLBACK TO run; RELEASE run");
        throw;
    }
    return rows;
}

Rows TestDatabase::query(const std::string& oracleSql) {
    auto t = translator_->translate(oracleSql);
    return run(t->sql, t->sequences, nullptr);
}

int TestDatabase::execute(const std::string& oracleSql) {
    auto t = translator_->translate(oracleSql);
    int changes = 0;
    run(t->sql, t->sequences, &changes);
    return changes;
}

Rows TestDatabase::native(const std::string& sql) {
    return run(sql, {}, nullptr);
}

// The statement is prepared but never stepped, so asking for names changes no data.
std::vector<std::string> TestDatabase::columnNames(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_) + "\n" + sql);
    std::vector<std::string> names;
    for (int i = 0; i < sqlite3_column_count(st); ++i) names.emplace_back(sqlite3_column_name(st, i));
    sqlite3_finalize(st);
    return names;
}

}  // namespace sqltest
