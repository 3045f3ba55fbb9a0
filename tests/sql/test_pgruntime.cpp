// The runtime script on databases it must refuse, and on one where it runs again.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "pgcluster.h"
#include "sqlt/postgres_runtime.h"

namespace {

std::string runScript(const std::string& database) {
    PGconn* c = PQconnectdb(pgtest::PgCluster::shared().connectionString(database).c_str());
    std::string error = PQstatus(c) == CONNECTION_OK ? "" : PQerrorMessage(c);
    if (error.empty()) {
        PGresult* r = PQexec(c, sqlt::postgresRuntimeScript());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(r);
        PQclear(r);
        // a failed script leaves nothing behind: its transaction is rolled back
        PQclear(PQexec(c, "ROLLBACK"));
    }
    PQfinish(c);
    return error;
}

TEST(PgRuntime, RefusesADatabaseThatDoesNotCompareTextByCodePoint) {
    pgtest::PgCluster& cluster = pgtest::PgCluster::shared();
    PGconn* c = PQconnectdb(cluster.connectionString("postgres").c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    // C.UTF-8 sorts like C but is another collation; a database made with it must be refused all the same
    PQclear(PQexec(c, "SELECT pg_advisory_lock(736176)"));
    PGresult* exists = PQexec(c, "SELECT 1 FROM pg_database WHERE datname = 'balance_sql_utf8collate'");
    if (PQntuples(exists) == 0)
        PQclear(PQexec(c,
                       "CREATE DATABASE balance_sql_utf8collate TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE "
                       "'C.UTF-8' LC_CTYPE 'C.UTF-8'"));
    PQclear(exists);
    PQclear(PQexec(c, "SELECT pg_advisory_unlock(736176)"));
    PQfinish(c);
    const std::string error = runScript("balance_sql_utf8collate");
    EXPECT_NE(error.find("排序规则必须是 C"), std::string::npos) << error;
}

TEST(PgRuntime, RunsAgainOnADatabaseThatHasIt) {
    pgtest::PgCluster::shared().ensureDatabase("balance_sql_test");
    EXPECT_EQ(runScript("balance_sql_test"), "");
    EXPECT_EQ(runScript("balance_sql_test"), "");
}

}  // namespace
