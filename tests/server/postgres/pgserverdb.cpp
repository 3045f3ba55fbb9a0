#include "pgserverdb.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "bpgschema/pgschema.h"
#include "pgcluster.h"

namespace {
constexpr const char* kDatabase = "balance_server_test";

const char* const kRows = R"(
INSERT INTO "TAB_SITE" ("SITE_NAME", "TYPE") VALUES ('中心A', '财务中心'), ('网点1', '网点'), ('网点2', '网点'), ('网点9', '网点');
INSERT INTO "TAB_BALANCE_ACCOUNT" ("CENTER_NAME", "SITE_NAME", "BL_OPEN", "START_DATE")
  VALUES ('中心A', '网点1', 1, '2026-01-01 00:00:00'), ('中心A', '网点2', 1, '2026-01-01 00:00:00');
INSERT INTO "TAB_EMPLOYEE" ("EMPLOYEE_CODE", "EMPLOYEE_NAME", "OWNER_SITE", "EMPLOYEE_TYPE", "USER_TYPE", "PASSWORD_HASH", "BL_OPEN") VALUES
 ('E1', '张一', '网点1', '会计', '1', 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14', 1),
 ('E2', '李二', '网点2', '会计', '1', 'pbkdf2-sha256$1000$ffeeddccbbaa99887766554433221100$5b9f213a45c838e64b646316bb24b7afc670f337ed052f12e344bc78ce75b87c', 1);
)";
}  // namespace

PgServerDb::PgServerDb() {
    pgtest::PgCluster& cluster = pgtest::PgCluster::shared();
    static std::once_flag created;
    std::call_once(created, [&] { cluster.ensureDatabase(kDatabase); });
    static std::atomic<int> counter{0};
    m_schema = "s" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    m_conn = PQconnectdb(cluster.connectionString(kDatabase).c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(m_conn));
    exec("SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + m_schema + " CASCADE; CREATE SCHEMA " +
         m_schema + "; SET search_path = " + m_schema);
    bpgschema::createSchema(m_conn);
    exec(kRows);
}

PgServerDb::~PgServerDb() {
    PQclear(PQexec(m_conn, ("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE").c_str()));
    PQfinish(m_conn);
}

QString PgServerDb::conninfo(const std::string& extra) const {
    return QString::fromStdString(pgtest::PgCluster::shared().connectionString(kDatabase) +
                                  " options='-c search_path=" + m_schema + "' " + extra);
}

QString PgServerDb::uri() const {
    // host=… port=… user=… password=… dbname=… connect_timeout=… → postgresql://user:password@host:port/db?…
    const std::string info = pgtest::PgCluster::shared().connectionString(kDatabase);
    auto value = [&](const std::string& key) {
        const size_t at = info.find(key + "=");
        const size_t end = info.find(' ', at);
        return info.substr(at + key.size() + 1,
                           end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
    };
    return QString::fromStdString("postgresql://" + value("user") + ":" + value("password") + "@" + value("host") +
                                  ":" + value("port") + "/" + value("dbname") +
                                  "?connect_timeout=10&options=-csearch_path%3D" + m_schema);
}

void PgServerDb::exec(const std::string& sql) const {
    PGresult* r = PQexec(m_conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string message = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(message + sql);
}

std::string PgServerDb::scalar(const std::string& sql) const {
    PGresult* r = PQexec(m_conn, sql.c_str());
    std::string out = "<no row>";
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        out = std::string("<error> ") + PQresultErrorMessage(r);
    else if (PQntuples(r) > 0)
        out = PQgetisnull(r, 0, 0) ? "<null>" : PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
}

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
