#pragma once
// The PostgreSQL twin of TestDatabase: the same small schema in a schema of its own in the test
// cluster's database, the translator printing PostgreSQL, the runtime script installed.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "sqlt/catalog.h"
#include "sqlt/translator.h"
#include "testdatabase.h"

namespace sqltest {

class PgTestDatabase : public SqlDatabase {
public:
    explicit PgTestDatabase(std::string now = "2026-01-31 10:20:30");
    ~PgTestDatabase() override;
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    Backend backend() const override { return Backend::PostgreSQL; }
    sqlt::Translator& translator() override { return *translator_; }
    const sqlt::Catalog& catalog() const override { return *catalog_; }
    Rows query(const std::string& oracleSql) override;
    int execute(const std::string& oracleSql) override;
    Rows native(const std::string& pgSql) override;
    std::vector<std::string> columnNames(const std::string& pgSql) override;

    PGconn* conn() const { return conn_; }
    void exec(const std::string& pgSql);  // PostgreSQL text, several statements allowed; throws on error
    void refreshCatalog();

private:
    Rows run(const std::string& sql, const std::vector<std::string>& sequences, int* changes);
    PGconn* conn_ = nullptr;
    std::string schema_;
    std::unique_ptr<sqlt::MemoryCatalog> catalog_;
    std::unique_ptr<sqlt::Translator> translator_;
};

// Tables, column types (timestamp -> Date, numeric and integers -> Number, else Text) and primary
// keys of one schema, and the sequences listed in its ORA_SEQUENCES.
std::unique_ptr<sqlt::MemoryCatalog> readPgCatalog(PGconn* conn, const std::string& schema);

}  // namespace sqltest
