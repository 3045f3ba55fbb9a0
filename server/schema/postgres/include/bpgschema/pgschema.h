#pragma once
// The settlement database on PostgreSQL: creating the schema (the ora runtime, the tables of
// server/schema/postgres/schema.sql and the ledger rules of ledger.sql) on a libpq connection, and
// the ledger operations outside the triggers (verify, monthly snapshots, marking a recharge paid),
// with the results and texts of their SQLite counterparts in bstore.
//
// Every function works in the schema first on the connection's search_path. A ledger refusal is
// an error with SQLSTATE P0001 whose primary message (PG_DIAG_MESSAGE_PRIMARY) is the clerk's text;
// errorText() gives it.

#include <libpq-fe.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bpgschema {

class PgSchemaError : public std::runtime_error {
public:
    PgSchemaError(const std::string& message, std::string sqlstate = {})
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
    // Five characters, empty when the failure is not the server's (no connection, bad argument).
    const std::string& sqlstate() const { return sqlstate_; }

private:
    std::string sqlstate_;
};

// The embedded texts.
std::string_view schemaSql();
std::string_view ledgerSql();

// The schema version createSchema makes (the SQLite file's user_version for the same tables).
inline constexpr int kSchemaVersion = 2;

// Creates the ora runtime (sqlt::postgresRuntimeScript), then the tables, indexes, seeded rows and
// ledger rules in one transaction. The connection must not be inside a transaction. Throws
// PgSchemaError when the schema already holds the settlement tables or the database refuses
// (collation not C, encoding not UTF8, no right to create).
void createSchema(PGconn* conn);

// True when the current schema holds the settlement tables.
bool hasSchema(PGconn* conn);

// The clerk's text of a failed result: the primary message without "ERROR:" and context lines. A
// value its column's type refuses before any rule runs (text longer than varchar(n) characters, a
// date or a number that does not read) gets a Chinese text, the database's words in brackets.
std::string errorText(const PGresult* result);

struct VerifyReport {
    int64_t accounts = 0;
    int64_t bookedDetails = 0;
    int64_t dailySums = 0;
    int64_t dayBalances = 0;
    int64_t problemCount = 0;           // all problems found
    std::vector<std::string> problems;  // the first maxProblems of them, one line each
    bool ok() const { return problemCount == 0; }
};

// The checks of bstore::verifyLedger, in one repeatable-read snapshot (inside the caller's
// transaction when one is open): balances against the sum of confirmed details, running numbers
// 1, 2, 3 … without gap or repeat, each before balance the previous after balance and
// after = before + amount on both tracks, booked exactly the confirmed details, TAB_BALANCE_SUM and
// TAB_BALANCE_SITEDAY_MONEY as the details give them. The problem lines read as bstore's.
VerifyReport verifyLedger(PGconn* conn, size_t maxProblems = 100);

// bstore::takeSnapshot / takeSnapshotOfCurrentBalances on PostgreSQL: one TAB_BALANCE_TIME_SITE
// row per account at selectTime ('YYYY-MM-DD HH:MM:SS'), replacing a snapshot of the same time.
// Returns the accounts written.
int64_t takeSnapshot(PGconn* conn, const std::string& selectTime);
int64_t takeSnapshotOfCurrentBalances(PGconn* conn, const std::string& selectTime);

// bstore::markPaid: confirms one pending detail, which the ledger books in the same transaction.
void markPaid(PGconn* conn, const std::string& guid);

}  // namespace bpgschema
