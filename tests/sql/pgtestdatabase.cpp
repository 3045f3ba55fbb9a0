/*
 * Gives each test object a private PostgreSQL schema inside one shared database, creates the test
 * tables there and drops the schema at the end. Oracle text goes through a translator that relies
 * on a catalog read back from that schema, and then into one transaction that sets the clock,
 * increments and binds the sequences and runs the statement. Native text takes the same path
 * without translation. Tables made after construction stay unknown to the translator until the
 * catalog is refreshed.
 */
#include "pgtestdatabase.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "pgcluster.h"
#include "sqlt/postgres_runtime.h"

namespace sqltest {

namespace {

// The SQLite schema of testdatabase.cpp on PostgreSQL's storage: DATE timestamp(0), NUMBER numeric.
const char* const kSchema = R"(
CREATE TABLE "TAB_SITE" (
  "SITE_NAME" varchar(50) NOT NULL PRIMARY KEY, "SITE_CODE" varchar(20), "TYPE" varchar(30),
  "SUPERIOR_SITE" varchar(50), "SUPERIOR_FINANCE_CENTER" varchar(50), "AREA_NAME" varchar(50));
CREATE INDEX "TAB_SITE_I3" ON "TAB_SITE" ("SUPERIOR_SITE");
CREATE TABLE "TAB_BALANCE_ACCOUNT" (
  "CENTER_NAME" varchar(50) NOT NULL, "SITE_NAME" varchar(50) NOT NULL, "BL_OPEN" numeric DEFAULT 1,
  "START_DATE" timestamp(0), "CUR_MONEY" numeric NOT NULL DEFAULT 0, "CONFIRM_MONEY" numeric NOT NULL DEFAULT 0,
  "WATCH_MONEY" numeric DEFAULT 0, "CLOSE_MONEY" numeric DEFAULT 0, "REMARK" varchar(500),
  PRIMARY KEY ("CENTER_NAME", "SITE_NAME"));
CREATE TABLE "TAB_BALANCE_DETAIL" (
  "GUID" varchar(32) NOT NULL PRIMARY KEY, "BALANCE_DATE" timestamp(0), "BALANCE_TYPE" varchar(30),
  "BALANCE_PRE_CONFIRM_MONEY" numeric DEFAULT 0, "BALANCE_BACK_CONFIRM_MONEY" numeric DEFAULT 0,
  "REMARK" varchar(500), "BILL_CODE" varchar(50), "BALANCE_CUR_MONEY" numeric, "BALANCE_CONFIRM_MONEY" numeric,
  "FINANCE_DATE" timestamp(0), "SOURCE_TYPE" varchar(20), "CENTER_NAME" varchar(50), "SITE_NAME" varchar(50),
  "BALANCE_ORDER" numeric, "BL_CONFIRM" numeric DEFAULT 0, "CONFIRM_MAN" varchar(50) DEFAULT 'nobody',
  "CONFIRM_SITE" varchar(50));
CREATE INDEX "TAB_BALANCE_DETAIL_I2" ON "TAB_BALANCE_DETAIL" ("BALANCE_DATE");
CREATE TABLE "TAB_BALANCE_TYPE" ("BALANCE_TYPE" varchar(30) PRIMARY KEY, "SUM_NAME" varchar(30), "SUM_NAME2" varchar(30),
  "BL_INPUT" numeric, "BL_INC" numeric);
CREATE TABLE "ORA_SEQUENCES" ("NAME" text PRIMARY KEY, "VALUE" bigint);
INSERT INTO "ORA_SEQUENCES" VALUES ('TRANSFER_ORDER', 100);
)";

constexpr const char* kDatabase = "balance_sql_test";

// An inner quote is doubled to stay part of the name: a"b becomes "a""b". Quoting also stops
// PostgreSQL from folding the name to lower case.
std::string quoteIdent(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// Sole owner of a libpq result: a copy would lead to a second PQclear of the same memory. A null
// result, which libpq returns when memory runs out, reads as a fatal error, so ok() is false for
// it.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    bool ok() const { return PQresultStatus(r_) == PGRES_COMMAND_OK || PQresultStatus(r_) == PGRES_TUPLES_OK; }
    std::string error() const { return PQresultErrorMessage(r_); }

private:
    PGresult* r_;
};

// The pointers borrow from values, which has to outlive the call; PQexecParams finishes before it
// returns, so a temporary list will do. The server infers the parameter types, and one call takes
// a single statement.
Result params(PGconn* c, const std::string& sql, const std::vector<std::string>& values) {
    std::vector<const char*> p;
    for (const auto& v : values) p.push_back(v.c_str());
    return Result(PQexecParams(c, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0));
}

constexpr Oid kNumericOid = 1700;

// Flattens a result into text for comparison with literals. SQL NULL becomes the word NULL while
// an empty string stays empty; numeric values go through trimNumber because PostgreSQL prints them
// with their scale, so 0 and 0.00 are different texts.
Rows rowsOf(PGresult* r) {
    Rows rows;
    for (int i = 0; i < PQntuples(r); ++i) {
        Row row;
        for (int c = 0; c < PQnfields(r); ++c) {
            if (PQgetisnull(r, i, c))
                row.emplace_back("NULL");
            else if (PQftype(r, c) == kNumericOid)
                row.push_back(trimNumber(PQgetvalue(r, i, c)));
            else
                row.emplace_back(PQgetvalue(r, i, c));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::unique_ptr<sqlt::MemoryCatalog> readPgCatalog(PGconn* conn, const std::string& schema) {
    auto cat = std::make_unique<sqlt::MemoryCatalog>();
    Result cols =
        params(conn,
               "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE table_schema = $1 "
               "ORDER BY table_name, ordinal_position",
               {schema});
    if (!cols.ok()) throw std::runtime_error("catalog: " + cols.error());
    // Ordering by ordinal_position keeps a composite key in its declared order, CENTER_NAME before
    // SITE_NAME for TAB_BALANCE_ACCOUNT.
    Result keys =
        params(conn,
               "SELECT k.table_name, k.column_name FROM information_schema.table_constraints t "
               "JOIN information_schema.key_column_usage k ON k.constraint_name = t.constraint_name "
               "AND k.table_schema = t.table_schema WHERE t.table_schema = $1 AND t.constraint_type = 'PRIMARY KEY' "
               "ORDER BY k.table_name, k.ordinal_position",
               {schema});
    if (!keys.ok()) throw std::runtime_error("catalog: " + keys.error());
    std::vector<sqlt::TableInfo> tables;
    for (int i = 0; i < PQntuples(cols.get()); ++i) {
        const std::string table = PQgetvalue(cols.get(), i, 0), type = PQgetvalue(cols.get(), i, 2);
        // The query sorts by table name, so a name that differs from the last entry starts a new
        // table and one pass is enough.
        if (tables.empty() || tables.back().name != table) tables.push_back({table, {}, {}});
        // Types that match neither test stay Text. The prefix test is needed because
        // information_schema reports a timestamp(0) column as "timestamp without time zone".
        sqlt::ColType t = sqlt::ColType::Text;
        if (type.rfind("timestamp", 0) == 0 || type == "date")
            t = sqlt::ColType::Date;
        else if (type == "numeric" || type == "integer" || type == "bigint" || type == "smallint" ||
                 type == "double precision" || type == "real")
            t = sqlt::ColType::Number;
        tables.back().columns.push_back({PQgetvalue(cols.get(), i, 1), t});
    }
    for (auto& t : tables) {
        for (int i = 0; i < PQntuples(keys.get()); ++i)
            if (t.name == PQgetvalue(keys.get(), i, 0)) t.primaryKey.emplace_back(PQgetvalue(keys.get(), i, 1));
        // Compared before the move below, which leaves t.name unspecified.
        const bool sequences = t.name == "ORA_SEQUENCES";
        cat->addTable(std::move(t));
        if (sequences) {
            // The schema is spelled out because the connection's search_path may point elsewhere.
            Result seq(PQexec(conn, ("SELECT \"NAME\" FROM " + quoteIdent(schema) + ".\"ORA_SEQUENCES\"").c_str()));
            if (!seq.ok()) throw std::runtime_error("catalog: " + seq.error());
            for (int i = 0; i < PQntuples(seq.get()); ++i) cat->addSequence(PQgetvalue(seq.get(), i, 0));
        }
    }
    return cat;
}

PgTestDatabase::PgTestDatabase(std::string clockNow) {
    now = std::move(clockNow);
    pgtest::PgCluster& cluster = pgtest::PgCluster::shared();
    static std::once_flag created;
    std::call_once(created, [&] { cluster.ensureDatabase(kDatabase); });
    // Fixed session settings make timestamps print like 2026-01-31 10:20:30 whatever the server's
    // defaults, and silence the notices that IF EXISTS would raise.
    conn_ = PQconnectdb((cluster.connectionString(kDatabase) +
                         " options='-c DateStyle=ISO,YMD -c TimeZone=UTC -c client_min_messages=warning'")
                            .c_str());
    // A failed connection is still an object to be freed, and a constructor that throws gets no
    // destructor call. The message is copied first since PQfinish frees it.
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn_);
        PQfinish(conn_);
        throw std::runtime_error("cannot connect to the test cluster: " + msg);
    }
    // once per process: the script replaces what it made, so a newer one always wins
    static std::once_flag runtime;
    std::call_once(runtime, [&] { exec(sqlt::postgresRuntimeScript()); });
    static std::atomic<int> counter{0};
    // Process id and counter keep parallel processes and instances apart, as in t4711_0 and
    // t4711_1. The DROP below clears what an earlier process with the same id may have left.
    schema_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    exec("DROP SCHEMA IF EXISTS " + quoteIdent(schema_) + " CASCADE; CREATE SCHEMA " + quoteIdent(schema_) +
         "; SET search_path = " + quoteIdent(schema_));
    exec(kSchema);
    refreshCatalog();
}

PgTestDatabase::~PgTestDatabase() {
    translator_.reset();
    PQclear(PQexec(conn_, ("DROP SCHEMA IF EXISTS " + quoteIdent(schema_) + " CASCADE").c_str()));
    PQfinish(conn_);
}

void PgTestDatabase::exec(const std::string& sql) {
    // PQexec stops at the first failing statement and returns the last result, so this one check
    // covers the whole text.
    Result r(PQexec(conn_, sql.c_str()));
    if (!r.ok()) throw std::runtime_error("postgresql: " + r.error());
}

void PgTestDatabase::refreshCatalog() {
    // The translator was built on *catalog_, so it goes before that catalog is replaced.
    translator_.reset();
    catalog_ = readPgCatalog(conn_, schema_);
    translator_ = std::make_unique<sqlt::Translator>(*catalog_, sqlt::Dialect::PostgreSQL);
}

Rows PgTestDatabase::run(const std::string& sql, const std::vector<std::string>& sequences, int* changes) {
    exec("BEGIN");
    try {
        // The true limits the setting to this transaction, so it is made anew on each run.
        Result clock = params(conn_, "SELECT set_config('ora.now', $1, true)", {now});
        if (!clock.ok()) throw std::runtime_error("clock: " + clock.error());
        // The executor's part of the sequence contract: increment, then bind, in one transaction.
        std::vector<std::string> values;
        // Values are collected in the order of the names, so the first name fills $1.
        // TRANSFER_ORDER starts at 100 and its first use binds 101; a rollback takes the increment
        // back as well.
        for (const auto& name : sequences) {
            Result inc = params(
                conn_, "UPDATE \"ORA_SEQUENCES\" SET \"VALUE\" = \"VALUE\" + 1 WHERE \"NAME\" = $1 RETURNING \"VALUE\"",
                {name});
            // An unknown name updates no row, which is no error to the server, hence the row count
            // check.
            if (!inc.ok() || PQntuples(inc.get()) != 1) throw std::runtime_error("sequence " + name);
            values.emplace_back(PQgetvalue(inc.get(), 0, 0));
        }
        Result r = params(conn_, sql, values);
        if (!r.ok()) throw std::runtime_error("postgresql: " + r.error() + "\n" + sql);
        Rows rows = rowsOf(r.get());
        // PQcmdTuples gives an empty string for statements without a row count, which atoi turns
        // into 0.
        if (changes) *changes = std::atoi(PQcmdTuples(r.get()));
        exec("COMMIT");
        return rows;
    } catch (...) {
        // The outcome is dropped so that the original exception is the one reported. Without the
        // rollback the connection would stay in its aborted transaction.
        PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

Rows PgTestDatabase::query(const std::string& oracleSql) {
    auto t = translator_->translate(oracleSql);
    return run(t->sql, t->sequences, nullptr);
}

int PgTestDatabase::execute(const std::string& oracleSql) {
    auto t = translator_->translate(oracleSql);
    int changes = 0;
    run(t->sql, t->sequences, &changes);
    return changes;
}

Rows PgTestDatabase::native(const std::string& sql) {
    return run(sql, {}, nullptr);
}

// Prepares and describes the statement without running it, so the names are known even for a query
// that yields no rows.
std::vector<std::string> PgTestDatabase::columnNames(const std::string& sql) {
    Result r(PQprepare(conn_, "", sql.c_str(), 0, nullptr));
    if (!r.ok()) throw std::runtime_error("postgresql: " + r.error() + "\n" + sql);
    Result d(PQdescribePrepared(conn_, ""));
    if (!d.ok()) throw std::runtime_error("postgresql: " + d.error());
    std::vector<std::string> names;
    for (int i = 0; i < PQnfields(d.get()); ++i) names.emplace_back(PQfname(d.get(), i));
    return names;
}

}  // namespace sqltest
