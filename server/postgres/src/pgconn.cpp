/*
 * Runs SQL over one libpq connection and turns failed commands into PgError. Text queued by
 * prepend() or setClock() waits in m_pending: plain exec() joins it in front of its own text,
 * while the paths that bind parameters send it first through flushPending(). A statement begun
 * with send() is read with next() until that returns nothing, and only then can the connection
 * take another command. pipeline() sends and reads a whole batch in one call.
 */
#include "pgconn.h"

#include <cstdlib>
#include <regex>

namespace bpg {

long long PgResult::affected() const {
    const char* n = PQcmdTuples(m_r);
    return n && *n ? std::atoll(n) : 0;
}

PgConn::PgConn(const std::string& conninfo) {
    m_conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The text is copied before PQfinish frees it. The destructor does not run when a
        // constructor throws, so the connection has to be closed here.
        std::string why = PQerrorMessage(m_conn);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(why, {});
    }
    m_cancel = PQgetCancel(m_conn);
    // Dates travel as 'YYYY-MM-DD HH:MM:SS' and mean the server's wall clock; notices stay quiet.
    PQclear(PQexec(m_conn,
                   "SET DateStyle = ISO, YMD; SET TimeZone = 'UTC'; SET client_min_messages = warning;"
                   " SET client_encoding = 'UTF8'"));
}

PgConn::~PgConn() {
    if (m_cancel) PQfreeCancel(m_cancel);
    if (m_conn) PQfinish(m_conn);
}

PgError PgConn::errorOf(const PGresult* r) const {
    auto field = [&](int code) {
        const char* v = r ? PQresultErrorField(r, code) : nullptr;
        return std::string(v ? v : "");
    };
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty()) {
        message = r ? PQresultErrorMessage(r) : "";
        if (message.empty()) message = PQerrorMessage(m_conn);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    }
    std::string state = field(PG_DIAG_SQLSTATE);
    if (!ok()) state.clear();  // whatever the result says, the connection is gone
    return PgError(message, state, field(PG_DIAG_TABLE_NAME), field(PG_DIAG_CONSTRAINT_NAME),
                   field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_COLUMN_NAME));
}

void PgConn::flushPending() {
    if (m_pending.empty()) return;
    // m_pending has to be empty before exec() runs, or exec() would put the same text in front
    // again and send it twice.
    const std::string pending = std::move(m_pending);
    m_pending.clear();
    exec(pending);
}

void PgConn::rollback() {
    // Queued text left in place would go out ahead of the ROLLBACK. ROLLBACK also undoes a
    // set_config made inside the transaction, so m_clock is emptied and the next setClock() sends
    // the time again.
    m_pending.clear();
    m_clock.clear();
    exec("ROLLBACK");
}

void PgConn::setClock(const std::string& now) {
    if (now == m_clock) return;
    // the text is the core's own timestamp: digits, '-', ':' and a space
    prepend("SELECT set_config('ora.now', '" + now + "', false)");
    m_clock = now;
}

PgResult PgConn::exec(const std::string& sql) {
    // With BEGIN queued, exec of SELECT 1 sends "BEGIN; SELECT 1". PQexec hands back the last
    // command's result or the first error, so a failure of queued text is thrown here too.
    const std::string text = m_pending.empty() ? sql : m_pending + "; " + sql;
    m_pending.clear();
    PgResult r(PQexec(m_conn, text.c_str()));
    const auto s = PQresultStatus(r.get());
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) throw errorOf(r.get());
    return r;
}

namespace {
// The pointers borrow from params, which must outlive the call that sends them. Nullopt becomes a
// null pointer, hence SQL NULL; an empty string stays an empty string.
std::vector<const char*> values(const std::vector<Param>& params) {
    std::vector<const char*> v;
    v.reserve(params.size());
    for (const Param& p : params) v.push_back(p ? p->c_str() : nullptr);
    return v;
}
}  // namespace

PgResult PgConn::exec(const std::string& sql, const std::vector<Param>& params) {
    if (params.empty()) return exec(sql);
    flushPending();
    const auto v = values(params);
    PgResult r(PQexecParams(m_conn, sql.c_str(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 0));
    const auto s = PQresultStatus(r.get());
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) throw errorOf(r.get());
    return r;
}

void PgConn::send(const std::string& sql, const std::vector<Param>& params) {
    flushPending();
    const auto v = values(params);
    if (!PQsendQueryParams(m_conn, sql.c_str(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 0))
        throw errorOf(nullptr);
    // Has to come right after the send, before the first PQgetResult; otherwise libpq gathers the
    // whole result in memory.
    PQsetSingleRowMode(m_conn);
}

std::optional<PgResult> PgConn::next() {
    PGresult* raw = PQgetResult(m_conn);
    if (!raw) return std::nullopt;
    PgResult r(raw);
    const auto s = PQresultStatus(raw);
    if (s == PGRES_SINGLE_TUPLE || s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) return r;
    // The error is copied out first, then the remaining results are read to the end, without which
    // the connection would refuse the next command.
    PgError e = errorOf(raw);
    while (PGresult* rest = PQgetResult(m_conn)) PQclear(rest);
    throw e;
}

std::vector<PgResult> PgConn::pipeline(const std::vector<Piped>& statements, std::optional<PgError>* error,
                                       size_t* failedAt) {
    flushPending();
    std::vector<PgResult> results;
    if (statements.empty()) return results;
    if (!PQenterPipelineMode(m_conn)) throw errorOf(nullptr);
    struct Leave {
        PGconn* c;
        ~Leave() {
            if (PQpipelineStatus(c) != PQ_PIPELINE_OFF) PQexitPipelineMode(c);
        }
    } leave{m_conn};
    for (const Piped& p : statements) {
        const auto v = values(p.params);
        if (!PQsendQueryParams(m_conn, p.sql.c_str(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 0))
            throw errorOf(nullptr);
    }
    // Marks the end of the batch: after an error the server skips statements up to this point.
    if (!PQpipelineSync(m_conn)) throw errorOf(nullptr);
    for (size_t i = 0; i < statements.size(); ++i) {
        PGresult* raw = PQgetResult(m_conn);
        if (!raw) throw errorOf(nullptr);
        PgResult r(raw);
        while (PGresult* rest = PQgetResult(m_conn)) PQclear(rest);  // up to the command's end
        const auto status = PQresultStatus(raw);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            // If the second of three statements fails, results holds the first, *failedAt is 1,
            // and the third arrives as PGRES_PIPELINE_ABORTED and is passed over. *error must be
            // empty on entry, or no result is kept.
            if (!*error) results.push_back(std::move(r));
        } else if (status != PGRES_PIPELINE_ABORTED && !*error) {
            *error = errorOf(raw);
            *failedAt = i;
        }
        if (!ok()) throw errorOf(nullptr);
    }
    // the sync point
    for (;;) {
        PGresult* raw = PQgetResult(m_conn);
        if (!raw) {
            if (!ok()) throw errorOf(nullptr);
            continue;
        }
        const bool sync = PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
        PQclear(raw);
        if (sync) break;
    }
    return results;
}

void PgConn::cancel() {
    char buffer[256];
    if (m_cancel) PQcancel(m_cancel, buffer, sizeof buffer);
}

std::string redacted(const std::string& conninfo) {
    // The quoted form is tried first so that spaces and escaped quotes inside it are covered:
    // password='a b' user=x becomes password=*** user=x.
    static const std::regex keyword(R"((password\s*=\s*)('([^'\\]|\\.)*'|\S+))", std::regex::icase);
    static const std::regex uri(R"(^(postgres(ql)?://[^:/@]*:)[^@]*@)", std::regex::icase);
    std::string s = std::regex_replace(conninfo, keyword, "$1***");
    s = std::regex_replace(s, uri, "$1***@");
    static const std::regex query(R"(([?&]password=)[^&]*)", std::regex::icase);
    return std::regex_replace(s, query, "$1***");
}

}  // namespace bpg
