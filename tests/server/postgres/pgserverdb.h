#pragma once
// The settlement schema on the throw-away cluster for a server test: a schema of its own (made by
// bpgschema::createSchema, dropped at the end) with the rows of tests/server/testdatabase.h: two
// open accounts of "中心A" (网点1, 网点2), 网点9 without one, employees E1 and E2.

#include <libpq-fe.h>

#include <QString>
#include <string>

class PgServerDb {
public:
    PgServerDb();
    ~PgServerDb();
    PgServerDb(const PgServerDb&) = delete;
    PgServerDb& operator=(const PgServerDb&) = delete;

    // libpq keyword form, the schema on its search path; extra is appended (application_name=…).
    QString conninfo(const std::string& extra = {}) const;
    // The same as a postgresql:// URI, for balance-server --db.
    QString uri() const;
    // First column of the first row, "<null>" or "<no row>".
    std::string scalar(const std::string& sql) const;
    void exec(const std::string& sql) const;

private:
    PGconn* m_conn = nullptr;
    std::string m_schema;
};
