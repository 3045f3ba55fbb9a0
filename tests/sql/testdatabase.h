#pragma once
// A real SQLite database (in memory) with the translator's runtime and a small settlement schema.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "sqlt/catalog.h"
#include "sqlt/sqlite_runtime.h"
#include "sqlt/translator.h"

namespace sqltest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

class TestDatabase {
public:
    // now: the clock seen by sysdate.
    explicit TestDatabase(std::string now = "2026-01-31 10:20:30", bool smallSchema = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    sqlite3* db() const { return db_; }
    void exec(const std::string& nativeSql);          // SQLite text, throws on error
    void refreshCatalog();                             // after DDL
    sqlt::Translator& translator() { return *translator_; }
    const sqlt::Catalog& catalog() const { return *catalog_; }

    // Translates Oracle text, runs it (binding sequences from ORA_SEQUENCES) and returns the rows:
    // NULL as "NULL", integers plainly, reals in their shortest round-trip form with ".0" when integral.
    Rows query(const std::string& oracleSql);
    int execute(const std::string& oracleSql);         // returns changed rows
    Rows native(const std::string& sqliteSql);         // runs SQLite text as is

    std::string now;

private:
    Rows run(const std::string& sql, const std::vector<std::string>& sequences, int* changes);
    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlt::SqliteCatalog> catalog_;
    std::unique_ptr<sqlt::Translator> translator_;
};

std::string cell(sqlite3_stmt* st, int col);

}  // namespace sqltest
