#pragma once
// Runs one Oracle-dialect statement on a Database: translation, sequence values, rows.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bstore/value.h"
#include "sqlt/catalog.h"
#include "sqlt/translator.h"

namespace bstore {

class Database;

struct ResultSet {
    sqlt::StatementKind kind = sqlt::StatementKind::Select;
    std::vector<std::string> columns;      // select: result names as Oracle reports them
    std::vector<sqlt::ColType> types;      // select: inferred column types (same length as columns)
    std::vector<std::vector<Value>> rows;  // select rows
    int64_t changes = 0;                   // insert/update/delete: rows affected
};

class Executor {
public:
    // Reads the catalog from the database; call reloadCatalog() after schema changes.
    explicit Executor(Database& db);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Translates and runs one statement. Sequence values (nextval) are taken from ORA_SEQUENCES in
    // the statement's transaction: inside the caller's open transaction, or in one of its own.
    // Throws sqlt::SqlError for refused text and StoreError for database failures (ledger refusals
    // carry their clerk-readable message).
    ResultSet run(std::string_view oracleSql);

    // The SQLite text the statement translates to.
    std::string explain(std::string_view oracleSql);

    void reloadCatalog();

private:
    Database& db_;
    std::unique_ptr<sqlt::SqliteCatalog> catalog_;
    std::unique_ptr<sqlt::Translator> translator_;
};

}  // namespace bstore
