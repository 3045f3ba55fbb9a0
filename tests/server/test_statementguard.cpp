// The authorizer on session connections refuses at compile time, whatever text
// reaches SQLite, so nothing can slip past the translator.
#include <gtest/gtest.h>

#include "bstore/database.h"
#include "statementguard.h"
#include "testdatabase.h"

namespace {

// Compiles the text without stepping it, so even an accepted DELETE changes no row. The authorizer
// runs during compilation, which makes this enough to see its verdict. When compilation fails stmt
// stays null, and finalizing null does nothing, so both outcomes share one path.
int prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc;
}

TEST(StatementGuard, RefusesEverythingButReadsAndWritesOfTheSchema) {
    TestDatabase file;
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(file.path().toStdString(), o);
    bsrv::StatementGuard guard(db.handle());
    // Any code other than SQLITE_OK passes here, while the checks further down insist on
    // SQLITE_AUTH.
    for (const char* sql : {"CREATE TABLE X (A)",
                            "CREATE TEMP TABLE X (A)",
                            "DROP TABLE TAB_SITE",
                            "ALTER TABLE TAB_SITE ADD COLUMN X",
                            "CREATE INDEX X ON TAB_SITE (TYPE)",
                            "CREATE TRIGGER X AFTER INSERT ON TAB_SITE BEGIN SELECT 1; END",
                            "CREATE VIEW X AS SELECT 1",
                            "PRAGMA journal_mode",
                            "PRAGMA writable_schema=1",
                            "ATTACH ':memory:' AS X",
                            "DETACH X",
                            "BEGIN",
                            "COMMIT",
                            "SAVEPOINT X",
                            "RELEASE X",
                            "ANALYZE",
                            "REINDEX",
                            "SELECT load_extension('x')",
                            "DELETE FROM sqlite_master",
                            "SELECT * FROM temp.sqlite_master"})
        EXPECT_NE(prepare(db.handle(), sql), SQLITE_OK) << sql;
    // Reading sqlite_master compiles although deleting from it was refused above. The recursive
    // query is listed because SQLite asks the authorizer about recursion as a separate action.
    for (const char* sql : {"SELECT * FROM TAB_SITE", "INSERT INTO TAB_SITE (SITE_NAME) VALUES ('新')",
                            "UPDATE TAB_SITE SET TYPE = 'x'", "DELETE FROM TAB_SITE WHERE 0",
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3) SELECT * FROM n",
                            "SELECT name FROM sqlite_master"})
        EXPECT_EQ(prepare(db.handle(), sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db.handle());
    {
        bsrv::StatementGuard::Internal internal(guard);
        EXPECT_EQ(prepare(db.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);
        EXPECT_EQ(prepare(db.handle(), "PRAGMA journal_mode"), SQLITE_AUTH) << "the core never needs PRAGMA";
    }
    // The same text that compiled inside the block is refused again, which shows that the
    // destructor ends the exemption.
    EXPECT_EQ(prepare(db.handle(), "BEGIN IMMEDIATE"), SQLITE_AUTH);
}

// The server's tables: refused to the client's text with a reason naming them, open to the
// core's own text and to the ledger's triggers.
TEST(StatementGuard, ServerTablesAreWrittenOnlyByTriggersAndTheCoresOwnText) {
    TestDatabase file;
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(file.path().toStdString(), o);
    bsrv::StatementGuard guard(db.handle());
    // Each pair holds the table name expected in the refusal and the statement that provokes it.
    // The lower-case tab_employee entry still expects TAB_EMPLOYEE, so the letter case used in the
    // statement must neither get past the check nor show up in the reason.
    const std::pair<const char*, const char*> writes[] = {
        {"TAB_EMPLOYEE", "DELETE FROM TAB_EMPLOYEE"},
        {"TAB_EMPLOYEE", "INSERT INTO tab_employee (EMPLOYEE_CODE) VALUES ('1')"},
        {"TAB_EMPLOYEE", "UPDATE TAB_EMPLOYEE SET EMPLOYEE_NAME = 'x'"},
        {"TAB_BALANCE_SUM", "UPDATE TAB_BALANCE_SUM SET DETAIL_COUNT = 0"},
        {"TAB_BALANCE_SITEDAY_MONEY", "DELETE FROM TAB_BALANCE_SITEDAY_MONEY"},
        {"TAB_BALANCE_TIME_SITE",
         "INSERT INTO TAB_BALANCE_TIME_SITE (SELECT_TIME, CENTER_NAME, SITE_NAME) "
         "VALUES ('2026-01-01 08:59:59', 'a', 'b')"},
        {"ORA_SEQUENCES", "UPDATE ORA_SEQUENCES SET VALUE = 0"},
    };
    for (const auto& [table, sql] : writes) {
        EXPECT_EQ(prepare(db.handle(), sql), SQLITE_AUTH) << sql;
        // The reason is read before the next prepare, while it still belongs to the refusal just
        // provoked.
        EXPECT_NE(guard.refusal().find(std::string(table) + " cannot be changed from a workstation"), std::string::npos)
            << sql << ": " << guard.refusal();
        // Lives until the end of the loop body, so the next pass starts under the client's rules
        // again.
        bsrv::StatementGuard::Internal internal(guard);
        EXPECT_EQ(prepare(db.handle(), sql), SQLITE_OK) << sql << " from the core itself";
    }
    // Only writes to these tables are refused; reading them compiles, the password hash column
    // included.
    for (const char* sql : {"SELECT * FROM TAB_BALANCE_SUM", "SELECT * FROM ORA_SEQUENCES",
                            "SELECT EMPLOYEE_CODE, PASSWORD_HASH FROM TAB_EMPLOYEE"})
        EXPECT_EQ(prepare(db.handle(), sql), SQLITE_OK) << sql;
    // A booking writes the daily sum and the day balance from inside the ledger's triggers.
    db.exec(
        "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY,"
        " CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES ('G', '2026-03-05 10:00:00', '存款', 3, 3, '中心A', '网点1', 1)");
    // No Internal object was alive during the insert, so the sums could only be written through
    // the trigger exemption. The fixture adds no details of its own, so the one booking of 3 is
    // the whole sum. The value is read over a separate connection, which sees only committed data.
    EXPECT_EQ(file.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM"), "3");
    EXPECT_EQ(file.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SITEDAY_MONEY"), "3");
}

}  // namespace
