/*
 * Turns Oracle-style SQL into SQLite SQL and runs it against one database, returning names, types,
 * rows and a change count. The translator works from a catalog read from the same connection, so
 * reloadCatalog has to run again before a later schema change is taken into account. In run, a
 * translation lists the sequences it needs; their next values are drawn first and bound as
 * parameters, then the statement is stepped to its end. Failures leave as exceptions.
 */
#include "bstore/executor.h"

#include "bstore/database.h"

#include <sqlite3.h>

#include <optional>

namespace bstore {

Executor::Executor(Database& db) : db_(db) {
    reloadCatalog();
}

Executor::~Executor() = default;

void Executor::reloadCatalog() {
    // The translator was built on *catalog_, so it must go before the old catalog is destroyed by
    // the assignment below.
    translator_.reset();
    catalog_ = std::make_unique<sqlt::SqliteCatalog>(db_.handle());
    translator_ = std::make_unique<sqlt::Translator>(*catalog_, sqlt::Dialect::SQLite, 4096, db_.textOrder());
}

std::string Executor::explain(std::string_view oracleSql) {
    // Only translates, so no sequence moves and no table is touched.
    return translator_->translate(oracleSql)->sql;
}

namespace {

struct StatementHandle {
    sqlite3_stmt* stmt = nullptr;
    ~StatementHandle() { sqlite3_finalize(stmt); }
};

// Increments and reads in one statement, so the result is the stored value after the step: 4 in
// the table becomes 5 and 5 is returned.
int64_t nextSequenceValue(sqlite3* db, const std::string& name) {
    StatementHandle h;
    check(db,
          sqlite3_prepare_v2(db, "UPDATE ORA_SEQUENCES SET VALUE = VALUE + 1 WHERE NAME = ?1 RETURNING VALUE", -1,
                             &h.stmt, nullptr),
          "sequence");
    sqlite3_bind_text(h.stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(h.stmt);
    if (rc != SQLITE_ROW) {
        // A real error is raised here first; SQLITE_DONE passes check and means that no row had
        // this name.
        check(db, rc, "sequence");
        throw StoreError("序列\"" + name + "\"不存在！");
    }
    const int64_t value = sqlite3_column_int64(h.stmt, 0);
    check(db, sqlite3_step(h.stmt), "sequence");
    return value;
}

}  // namespace

ResultSet Executor::run(std::string_view oracleSql) {
    const std::shared_ptr<const sqlt::Translation> t = translator_->translate(oracleSql);
    sqlite3* db = db_.handle();

    std::optional<Transaction> tx;
    // Sequence increments and the statement that uses them are committed together. h is declared
    // later, so on an exception it is finalized before tx is destroyed.
    if (!t->sequences.empty()) tx.emplace(db);

    StatementHandle h;
    check(db, sqlite3_prepare_v2(db, t->sql.c_str(), static_cast<int>(t->sql.size()), &h.stmt, nullptr), "prepare");
    // The i-th sequence goes to parameter i + 1. A name listed twice draws two numbers.
    for (size_t i = 0; i < t->sequences.size(); ++i)
        check(db, sqlite3_bind_int64(h.stmt, static_cast<int>(i + 1), nextSequenceValue(db, t->sequences[i])), "bind");

    ResultSet result;
    result.kind = t->kind;
    const int columns = sqlite3_column_count(h.stmt);
    // A data change can have columns too, through RETURNING. Translated names are used only when
    // their number equals the column count, since otherwise positions could not be matched.
    if (t->kind == sqlt::StatementKind::Select || columns > 0) {
        for (int c = 0; c < columns; ++c) {
            const size_t i = static_cast<size_t>(c);
            result.columns.push_back(i < t->resultNames.size() && t->resultNames.size() == static_cast<size_t>(columns)
                                         ? t->resultNames[i]
                                         : std::string(sqlite3_column_name(h.stmt, c)));
            result.types.push_back(i < t->resultTypes.size() ? t->resultTypes[i] : sqlt::ColType::Unknown);
        }
    }
    for (;;) {
        const int rc = sqlite3_step(h.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) check(db, rc, "step");
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(h.stmt, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(h.stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(h.stmt, c));
                break;
            case SQLITE_NULL:
                row.emplace_back(std::monostate{});
                break;
            default: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(h.stmt, c));
                // Text and blobs are copied by byte length, so embedded zero bytes survive. SQLite
                // gives a null pointer for an empty blob, hence the fallback.
                row.emplace_back(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(h.stmt, c))));
            }
            }
        }
        result.rows.push_back(std::move(row));
    }
    if (t->kind != sqlt::StatementKind::Select) result.changes = sqlite3_changes64(db);
    if (tx) tx->commit();
    return result;
}

}  // namespace bstore
