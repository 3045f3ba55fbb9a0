#pragma once
// libpq results that clear themselves, and statements that throw PgSchemaError on failure.
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "bpgschema/pgschema.h"

namespace bpgschema::detail {

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
    std::string text(int row, int column) const { return PQgetvalue(r_, row, column); }
    long long integer(int row, int column) const { return std::stoll(PQgetvalue(r_, row, column)); }

private:
    PGresult* r_;
};

// Runs sql (several statements allowed when there are no parameters); throws on failure.
Result run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});

// The transaction the call runs in: its own when the connection is idle, else the caller's.
class Scope {
public:
    Scope(PGconn* conn, const char* begin);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    void commit();

private:
    PGconn* conn_;
    bool own_;
    bool done_ = false;
};

}  // namespace bpgschema::detail
