#pragma once
// The settlement schema with the ledger rules on PostgreSQL for a test: a schema of its own in a
// database of the shared test cluster, made by bpgschema::createSchema and dropped at the end.
#include <libpq-fe.h>

#include <string>
#include <vector>

class PgLedgerDb {
public:
    PgLedgerDb();
    ~PgLedgerDb();
    PgLedgerDb(const PgLedgerDb&) = delete;
    PgLedgerDb& operator=(const PgLedgerDb&) = delete;

    PGconn* conn() const { return conn_; }
    const std::string& schema() const { return schema_; }
    // A second connection on the same schema (the caller finishes it).
    PGconn* connect() const;

    // Runs SQL; "" on success, else the primary message of the error.
    static std::string tryExec(PGconn* conn, const std::string& sql);
    std::string tryExec(const std::string& sql) const { return tryExec(conn_, sql); }
    // Rows of a query as text ("NULL" for NULL); fails the test on error.
    std::vector<std::vector<std::string>> rows(const std::string& sql) const;
    // First column of the first row ("" for NULL or no row).
    std::string text(const std::string& sql) const;

private:
    PGconn* conn_ = nullptr;
    std::string schema_;
};
