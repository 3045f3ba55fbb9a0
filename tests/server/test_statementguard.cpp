// The authorizer on session connections refuses at compile time, whatever text
// reaches SQLite, so nothing can slip past the translator.
#include <gtest/gtest.h>

#include "bstore/database.h"
#include "statementguard.h"
#include "testdatabase.h"

namespace {

int prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc;
}

TEST(StatementGuard, RefusesEverythingButReadsAndWritesOfTheSchema)
{
    TestDatabase file;
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(file.path().toStdString(), o);
    bsrv::StatementGuard guard(db.handle());
    for (const char* sql : {"CREATE TABLE X (A)", "CREATE TEMP TABLE X (A)", "DROP TABLE TAB_SITE",
                            "ALTER TABLE TAB_SITE ADD COLUMN X", "CREATE INDEX X ON TAB_SITE (TYPE)",
                            "CREATE TRIGGER X AFTER INSERT ON TAB_SITE BEGIN SELECT 1; END", "CREATE VIEW X AS SELECT 1",
                            "PRAGMA journal_mode", "PRAGMA writable_schema=1", "ATTACH ':memory:' AS X", "DETACH X",
                            "BEGIN", "COMMIT", "SAVEPOINT X", "RELEASE X", "ANALYZE", "REINDEX",
                            "SELECT load_extension('x')", "DELETE FROM sqlite_master", "SELECT * FROM temp.sqlite_master"})
        EXPECT_NE(prepare(db.handle(), sql), SQLITE_OK) << sql;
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
    EXPECT_EQ(prepare(db.handle(), "BEGIN IMMEDIATE"), SQLITE_AUTH);
}

} // namespace
