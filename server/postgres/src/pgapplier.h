#pragma once
// Writes one change of a client data set's change log on PostgreSQL, with every value bound, the
// same checks as on SQLite: the key must be among the fields, a modification only lands while
// every changed column still holds what the client read.

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "pgconn.h"
#include "remote/remoteserver.h"
#include "sqlt/catalog.h"

namespace bpg {

class PgApplier {
public:
    // Throws remote::RemoteError as the SQLite applier does (no primary key).
    PgApplier(const sqlt::TableInfo& table, const QList<remote::FieldDef>& fields);
    void requireKey() const;
    // Throws remote::RemoteError (a value the column refuses, a lost update) or PgError.
    void write(PgConn& c, const remote::ChangeRecord& change);

    // The statement of one change, its values bound; empty sql when nothing of the table changed.
    // Throws remote::RemoteError for a value its column refuses.
    struct Statement {
        std::string sql;
        std::vector<Param> params;
        bool mustHit = false;  // a modification or deletion that found no row was refused
    };
    Statement build(const remote::ChangeRecord& change) const;

    // A run of inserts goes as one statement, so the ledger's statement trigger sums each
    // account once for the run instead of once per row. The values of one insert, checked as
    // build() checks them; an empty cell takes the column's default.
    struct InsertRow {
        std::vector<Param> cells;  // one per column of the data set in the table
        std::vector<bool> given;
    };
    // Throws remote::RemoteError for a value its column refuses.
    InsertRow insertRow(const remote::ChangeRecord& change) const;
    // One INSERT … VALUES of all the rows; empty sql when no row gives any column.
    Statement insertMany(const std::vector<InsertRow>& rows) const;
    // How many rows insertMany takes at most, within the parameters one statement may bind.
    size_t bulkRows() const;
    // Why a modification or deletion found no row: changed or deleted by another user.
    std::string missingRow(PgConn& c, const remote::ChangeRecord& change) const;
    std::string keyText(const remote::Row& row) const;
    // The changed columns of a modification, as the audit trail records them.
    std::string changedColumns(const remote::ChangeRecord& change) const;
    // The refusal a clerk reads for a database error of a write of this change.
    std::string refusal(const PgError& e, const remote::ChangeRecord& change) const;

private:
    struct Column {
        int field;
        QString name;
        sqlt::ColType type;
        bool key;
    };
    bool changed(const Column& c, const remote::ChangeRecord& change) const;
    QString keyCondition(int& next) const;
    void keyParams(const remote::Row& row, std::vector<Param>& params) const;

    QString m_table;
    std::vector<Column> m_columns;
    std::vector<const Column*> m_key;
};

// Database error → the clerk's words: the ledger's own texts as they are, constraint refusals in
// the words the SQLite side uses, anything else as the server's failure.
std::string refusalText(const PgError& e, const std::function<QString(const QString&)>& values = {});

}  // namespace bpg
