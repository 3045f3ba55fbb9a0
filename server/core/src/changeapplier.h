#pragma once
// Writes one change of a client data set's change log to its update table. The
// statements are the server's own, with every value bound: the client supplies
// values, never SQL. Runs inside the caller's savepoint.

#include <QString>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "remote/remoteserver.h"

namespace bstore {
class Database;
}

namespace sqlt {
struct TableInfo;
}

namespace bsrv {

class StatementCache;
class StatementGuard;

class ChangeApplier {
public:
    // Throws remote::RemoteError when the request cannot be applied at all
    // (unknown table, key columns missing from the fields). The statements are
    // compiled under the session's guard (a change log is the client's write) and kept in the
    // connection's cache, so the next apply on it finds them compiled.
    ChangeApplier(sqlite3* db, StatementCache& statements, const sqlt::TableInfo& table,
                  const QList<remote::FieldDef>& fields);

    // Throws remote::RemoteError unless every key column is among the fields, as
    // modifications and deletions need to find their rows.
    void requireKey() const;

    // Writes one change; throws remote::RemoteError with the refusal.
    void write(const remote::ChangeRecord& change);

    // Writes changes[first .. first+count) — all inserts into TAB_BALANCE_DETAIL — as one run of
    // the store's bulk booking, which checks and books them as the ledger's triggers would, with
    // one write per account, daily sum and day balance instead of four per detail. Returns each
    // change's refusal (nothing when it is in). Must run in the core's Internal scope (the run
    // writes the ledger's own tables); throws bstore::StoreError when the database fails as a
    // whole, and then nothing of the run is left.
    std::vector<std::optional<std::string>> insertRun(bstore::Database& db, const QList<remote::ChangeRecord>& changes,
                                                      int first, int count);

    const QString& table() const { return m_table; }
    // "COLUMN=value, …" of the row's primary key, as the audit trail records it.
    std::string keyText(const remote::Row& row) const;

private:
    struct Column {
        int field;     // index into the request's fields and rows
        QString name;  // as the catalog spells it
        int type;      // sqlt::ColType
        bool key;
    };
    void insert(const remote::ChangeRecord& change);
    void modify(const remote::ChangeRecord& change);
    void remove(const remote::ChangeRecord& change);
    QString keyCondition(int& next) const;
    void bindKey(sqlite3_stmt* stmt, const remote::Row& old, int first) const;
    // read: columns that must still hold what the client read (a modification's changed columns).
    void run(const QString& sql, const std::vector<std::pair<const Column*, QVariant>>& values,
             const remote::Row* keyRow, bool mustHitRow,
             const std::vector<std::pair<const Column*, QVariant>>* read = nullptr);
    bool rowExists(const remote::Row& keyRow);

    sqlite3* m_db;
    StatementCache& m_statements;
    QString m_table;
    std::vector<Column> m_columns;     // fields that are columns of the table
    std::vector<const Column*> m_key;  // in primary key order
};

}  // namespace bsrv
