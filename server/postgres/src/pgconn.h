#pragma once
// A libpq connection as the core uses it: statements with text parameters, errors carried with
// their SQLSTATE and the fields a refusal needs, and whether the server is still there.

#include <libpq-fe.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bpg {

// A failed command. sqlstate is empty when the connection itself failed (the server went away).
class PgError : public std::runtime_error {
public:
    PgError(const std::string& message, std::string state, std::string tableName = {}, std::string constraintName = {},
            std::string detailText = {}, std::string columnName = {})
        : std::runtime_error(message),
          sqlstate(std::move(state)),
          table(std::move(tableName)),
          constraint(std::move(constraintName)),
          detail(std::move(detailText)),
          column(std::move(columnName)) {}
    std::string sqlstate, table, constraint, detail, column;
    // Serialization failure or deadlock: the same work may succeed when run again.
    bool retryable() const { return sqlstate == "40001" || sqlstate == "40P01"; }
    bool connectionLost() const { return sqlstate.empty() || sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01"; }
};

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : m_r(r) {}
    ~PgResult() { PQclear(m_r); }
    PgResult(PgResult&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept {
        std::swap(m_r, o.m_r);
        return *this;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return m_r; }
    int rows() const { return PQntuples(m_r); }
    bool isNull(int row, int col) const { return PQgetisnull(m_r, row, col); }
    std::string text(int row, int col) const { return PQgetvalue(m_r, row, col); }
    long long affected() const;

private:
    PGresult* m_r = nullptr;
};

// A parameter: nullopt is NULL.
using Param = std::optional<std::string>;

class PgConn {
public:
    // Throws PgError (empty sqlstate) with libpq's reason when it does not connect.
    explicit PgConn(const std::string& conninfo);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    PGconn* get() const { return m_conn; }
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    bool inFailedOrOpenTransaction() const { return PQtransactionStatus(m_conn) != PQTRANS_IDLE; }

    // Simple statements (BEGIN, SAVEPOINT, the clock) sent together with the next command when
    // it has no parameters, else just before it: one round trip instead of two.
    void prepend(const std::string& sql) { m_pending += m_pending.empty() ? sql : "; " + sql; }
    bool hasPending() const { return !m_pending.empty(); }
    void dropPending() { m_pending.clear(); }
    // ROLLBACK, forgetting what the transaction had set (the clock).
    void rollback();
    // The server clock this connection's sysdate reads ('YYYY-MM-DD HH:MM:SS'), set once per change.
    void setClock(const std::string& now);

    // Runs text (several statements allowed, no parameters). Throws PgError.
    PgResult exec(const std::string& sql);
    // One statement with $1.. parameters. Throws PgError.
    PgResult exec(const std::string& sql, const std::vector<Param>& params);
    // Sends one statement whose rows come back one at a time (next()).
    void send(const std::string& sql, const std::vector<Param>& params);
    // The next result of a sent statement: a single row (PGRES_SINGLE_TUPLE), the final one
    // (PGRES_TUPLES_OK or PGRES_COMMAND_OK, with the fields but no rows), or none when all came.
    // Throws PgError for an error result, after reading what remains.
    std::optional<PgResult> next();
    // Statements sent in one pipeline, their results read in order: one round trip for all. Stops
    // at the first that fails: its error goes to *error, its index to *failedAt, and the results
    // of those before it come back (the ones after it did not run). Throws PgError when the
    // connection fails.
    struct Piped {
        std::string sql;
        std::vector<Param> params;
    };
    std::vector<PgResult> pipeline(const std::vector<Piped>& statements, std::optional<PgError>* error,
                                   size_t* failedAt);

    // Asks the server to stop the running statement (from any thread).
    void cancel();

    // The error of a result, as PgError.
    PgError errorOf(const PGresult* r) const;

private:
    void flushPending();
    PGconn* m_conn = nullptr;
    PGcancel* m_cancel = nullptr;
    std::string m_pending;
    std::string m_clock;
};

// Text with the password of a connection string blanked, for messages and the log.
std::string redacted(const std::string& conninfo);

}  // namespace bpg
