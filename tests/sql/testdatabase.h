#pragma once
// Real databases with the translator's runtime and a small settlement schema: SQLite in memory, and
// its PostgreSQL twin (pgtestdatabase.h). The semantic tables run on both through SqlDatabase.
#include <sqlite3.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sqlt/catalog.h"
#include "sqlt/sqlite_runtime.h"
#include "sqlt/translator.h"

namespace sqltest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

enum class Backend { SQLite, PostgreSQL };
const char* backendName(Backend b);
inline void PrintTo(Backend b, std::ostream* os) {
    *os << backendName(b);
}

// One database, whichever engine. Cells: NULL as "NULL", dates 'YYYY-MM-DD HH:MM:SS', numbers in
// their shortest decimal form without trailing zeros (3, 0.3, -1000), so that both engines' rows
// compare equal when they mean the same.
class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    virtual Backend backend() const = 0;
    sqlt::Dialect dialect() const {
        return backend() == Backend::SQLite ? sqlt::Dialect::SQLite : sqlt::Dialect::PostgreSQL;
    }
    virtual sqlt::Translator& translator() = 0;
    virtual const sqlt::Catalog& catalog() const = 0;
    // Translates Oracle text and runs it, binding sequences from ORA_SEQUENCES in the same transaction.
    virtual Rows query(const std::string& oracleSql) = 0;
    virtual int execute(const std::string& oracleSql) = 0;   // returns changed rows
    virtual Rows native(const std::string& dialectSql) = 0;  // the engine's own text as is
    // The column names the engine reports for its own text.
    virtual std::vector<std::string> columnNames(const std::string& dialectSql) = 0;

    std::string now;  // the clock seen by sysdate
};

// now: the clock seen by sysdate. PostgreSQL databases live in the test cluster (pgcluster.h).
std::unique_ptr<SqlDatabase> openDatabase(Backend b, std::string now = "2026-01-31 10:20:30");

// Both engines, for INSTANTIATE_TEST_SUITE_P.
inline const std::vector<Backend>& bothBackends() {
    static const std::vector<Backend> b{Backend::SQLite, Backend::PostgreSQL};
    return b;
}

class TestDatabase : public SqlDatabase {
public:
    // now: the clock seen by sysdate.
    explicit TestDatabase(std::string now = "2026-01-31 10:20:30", bool smallSchema = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Backend backend() const override { return Backend::SQLite; }
    sqlite3* db() const { return db_; }
    void exec(const std::string& nativeSql);  // SQLite text, throws on error
    void refreshCatalog();                    // after DDL
    sqlt::Translator& translator() override { return *translator_; }
    const sqlt::Catalog& catalog() const override { return *catalog_; }

    Rows query(const std::string& oracleSql) override;
    int execute(const std::string& oracleSql) override;
    Rows native(const std::string& sqliteSql) override;
    std::vector<std::string> columnNames(const std::string& sqliteSql) override;

private:
    Rows run(const std::string& sql, const std::vector<std::string>& sequences, int* changes);
    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlt::SqliteCatalog> catalog_;
    std::unique_ptr<sqlt::Translator> translator_;
};

std::string cell(sqlite3_stmt* st, int col);
// A decimal number's text without trailing zeros after the point ("1000.00" -> "1000").
std::string trimNumber(std::string s);

}  // namespace sqltest
