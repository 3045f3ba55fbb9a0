/*
 * Gives a test a PostgreSQL schema of its own inside one shared database. The constructor
 * connects, creates a uniquely named schema, makes it the search path and only then builds the
 * tables, so unqualified names land in it. Further connections get the same search path when they
 * connect, and the destructor drops the schema with all it holds.
 */
#include "pgledgerdb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "bpgschema/pgschema.h"
#include "pgcluster.h"

namespace {

constexpr const char* kDatabase = "balance_ledger_test";

PGconn* open(const std::string& schema) {
    pgtest::PgCluster& cluster = pgtest::PgCluster::shared();
    static std::once_flag created;
    // Runs once per process; if it throws, the next call tries again.
    std::call_once(created, [&] { cluster.ensureDatabase(kDatabase); });
    // Fixes date format and time zone, so results read as text do not depend on the cluster's
    // settings.
    const std::string options = " options='-c DateStyle=ISO,YMD -c TimeZone=UTC -c client_min_messages=warning" +
                                (schema.empty() ? std::string() : " -c search_path=" + schema) + "'";
    PGconn* conn = PQconnectdb((cluster.connectionString(kDatabase) + options).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Even a failed connection has to be finished, and its message is copied first because
        // PQfinish frees it.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test cluster: " + message);
    }
    return conn;
}

}  // namespace

PgLedgerDb::PgLedgerDb() {
    static std::atomic<int> counter{0};
    // Process id and counter, such as l4711_0 and l4711_1, keep parallel processes and several
    // objects in one process apart.
    schema_ = "l" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    conn_ = open("");
    const std::string made = tryExec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_ +
                                     "; SET search_path = " + schema_);
    if (!made.empty()) throw std::runtime_error(made);
    bpgschema::createSchema(conn_);
}

PgLedgerDb::~PgLedgerDb() {
    PQclear(PQexec(conn_, ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str()));
    PQfinish(conn_);
}

PGconn* PgLedgerDb::connect() const {
    return open(schema_);
}

std::string PgLedgerDb::tryExec(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    std::string error;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = bpgschema::errorText(r);
    // An error without text must not look like success, which is "".
    if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = "failed";
    PQclear(r);
    return error;
}

std::vector<std::vector<std::string>> PgLedgerDb::rows(const std::string& sql) const {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::vector<std::vector<std::string>> out;
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << bpgschema::errorText(r) << "\n" << sql;
        PQclear(r);
        return out;
    }
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> row;
        // PQgetvalue gives an empty string for NULL, so NULL is asked for separately.
        for (int c = 0; c < PQnfields(r); ++c) row.emplace_back(PQgetisnull(r, i, c) ? "NULL" : PQgetvalue(r, i, c));
        out.push_back(std::move(row));
    }
    PQclear(r);
    return out;
}

std::string PgLedgerDb::text(const std::string& sql) const {
    const auto r = rows(sql);
    return r.empty() || r[0].empty() || r[0][0] == "NULL" ? "" : r[0][0];
}
