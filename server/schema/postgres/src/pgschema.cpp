/*
 * Sends SQL over the caller's libpq connection and turns failures into PgSchemaError, with the
 * SQLSTATE when the server gave one. Operations of several steps open a Scope, which starts a
 * transaction only on an idle connection and rolls it back when an exception leaves before
 * commit(). Creating the schema insists on an idle connection; snapshots and confirmations also
 * join a transaction the caller has open, and then last only if the caller commits.
 */
#include "bpgschema/pgschema.h"

#include <cstdio>

#include "pgresult.h"
#include "sqlt/postgres_runtime.h"

namespace bpgschema {

namespace detail {
extern const std::string_view kSchemaSql;
extern const std::string_view kLedgerSql;

Result run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw PgSchemaError("数据库连接已断开：" + std::string(conn ? PQerrorMessage(conn) : ""));
    PGresult* r = nullptr;
    // PQexec accepts several statements in one string and returns the last result; PQexecParams
    // accepts only one, so scripts must come without parameters.
    if (params.empty()) {
        r = PQexec(conn, sql.c_str());
    } else {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        r = PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    }
    // Owned before the status check, so the throw below also clears it; a null result reads as
    // PGRES_FATAL_ERROR.
    Result result(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        throw PgSchemaError(r ? errorText(r) : PQerrorMessage(conn), state ? state : "");
    }
    return result;
}

// A null or broken connection reports PQTRANS_UNKNOWN, so no BEGIN is sent and the first run()
// throws.
Scope::Scope(PGconn* conn, const char* begin) : conn_(conn), own_(PQtransactionStatus(conn) == PQTRANS_IDLE) {
    if (own_) run(conn_, begin);
}

Scope::~Scope() {
    // Not through run(): it may throw, and an exception from a destructor during unwinding would
    // end the program.
    if (own_ && !done_) PQclear(PQexec(conn_, "ROLLBACK"));
}

void Scope::commit() {
    if (own_) run(conn_, "COMMIT");
    done_ = true;
}

}  // namespace detail

using detail::Result;
using detail::run;

std::string_view schemaSql() {
    return detail::kSchemaSql;
}

std::string_view ledgerSql() {
    return detail::kLedgerSql;
}

std::string errorText(const PGresult* result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    std::string message = primary && *primary ? primary : PQresultErrorMessage(result);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // Values a column's type refuses before any rule sees them: the clerk reads what is wrong in
    // Chinese, the database's own words follow for whoever reads the log.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    // A ledger refusal (P0001) matches none of these codes, so its message passes through
    // unchanged.
    const char* clerk = code == "22001" ? "输入的内容超出字段允许的长度，不能保存！"
                        : code == "22007" || code == "22008" ? "日期时间无效（格式 YYYY-MM-DD HH:MM:SS），不能保存！"
                        : code == "22P02" ? "输入的值格式无效（例如数字中含有文字），不能保存！"
                        : code == "22003" ? "数值超出允许的范围，不能保存！"
                                          : nullptr;
    return clerk ? std::string(clerk) + " (" + message + ")" : message;
}

bool hasSchema(PGconn* conn) {
    // One table stands for the whole set. With no current schema the comparison is null and the
    // answer false, hence createSchema's separate test.
    const Result r = run(conn,
                         "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                         "AND table_name = 'TAB_BALANCE_DETAIL'");
    return r.rows() > 0;
}

void createSchema(PGconn* conn) {
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) throw PgSchemaError("建立数据库结构时连接不能处在事务中");
    // The runtime script is a transaction of its own and may run again.
    run(conn, sqlt::postgresRuntimeScript());
    // A failure from here on undoes the tables and rules, while the runtime installed above stays.
    detail::Scope tx(conn, "BEGIN");
    run(conn, "SET LOCAL client_min_messages = warning");
    if (run(conn, "SELECT current_schema() IS NOT NULL").text(0, 0) != "t")
        throw PgSchemaError("search_path 中没有可用的模式（schema），无法建立数据库结构");
    if (hasSchema(conn)) throw PgSchemaError("数据库中已有结算表，不能重复建立");
    run(conn, std::string(detail::kSchemaSql));
    run(conn, std::string(detail::kLedgerSql));
    tx.commit();
}

namespace {

bool validDateTime(const std::string& text) {
    int y, m, d, hh, mm, ss;
    char tail = 0;
    // A seventh conversion means trailing text: "2024-1-15 10:20:30x" has 19 characters but scans
    // as 7 and is refused.
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &m, &d, &hh, &mm, &ss, &tail) != 6)
        return false;
    static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is tested first, which keeps the daysIn index in range. 2023-02-29 passes the
    // table's 29 and fails on leap.
    if (m < 1 || m > 12 || d < 1 || d > daysIn[m - 1] || (m == 2 && d == 29 && !leap)) return false;
    return hh >= 0 && hh < 24 && mm >= 0 && mm < 60 && ss >= 0 && ss < 60;
}

int64_t snapshot(PGconn* conn, const std::string& selectTime, bool current) {
    if (!validDateTime(selectTime)) throw PgSchemaError("时间\"" + selectTime + "\"无效，格式应为 YYYY-MM-DD HH:MM:SS");
    detail::Scope tx(conn, "BEGIN");
    const Result r =
        run(conn, "SELECT \"BALANCE_TAKE_SNAPSHOT\"($1::timestamp(0), $2::boolean)", {selectTime, current ? "t" : "f"});
    tx.commit();
    return r.integer(0, 0);
}

}  // namespace

int64_t takeSnapshot(PGconn* conn, const std::string& selectTime) {
    return snapshot(conn, selectTime, false);
}

int64_t takeSnapshotOfCurrentBalances(PGconn* conn, const std::string& selectTime) {
    return snapshot(conn, selectTime, true);
}

void markPaid(PGconn* conn, const std::string& guid) {
    detail::Scope tx(conn, "BEGIN");
    // The row lock keeps a second confirmation waiting until this one has committed.
    const Result r =
        run(conn, "SELECT \"BL_CONFIRM\" = 1 FROM \"TAB_BALANCE_DETAIL\" WHERE \"GUID\" = $1 FOR UPDATE", {guid});
    if (r.rows() == 0) throw PgSchemaError("没有GUID为\"" + guid + "\"的结算明细！");
    // A null BL_CONFIRM counts as pending. Throwing here releases the row lock only when the
    // transaction is our own.
    if (!r.isNull(0, 0) && r.text(0, 0) == "t")
        throw PgSchemaError("GUID为\"" + guid + "\"的结算明细已经确认，不能重复确认！");
    run(conn, "UPDATE \"TAB_BALANCE_DETAIL\" SET \"BL_CONFIRM\" = 1 WHERE \"GUID\" = $1", {guid});
    tx.commit();
}

}  // namespace bpgschema
