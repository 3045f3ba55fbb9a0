#pragma once
// Employee logins on PostgreSQL, decided as on SQLite (bauth::EmployeeAuthenticator): the same
// checks, refusals, throttles and lock after repeated wrong passwords. The counts live in the
// database (BALANCE_LOGIN_FAILURES, one row per employee, changed under a row lock in short
// transactions of their own), so every server on the database sees the same series.

#include "bauth/employeeauthenticator.h"
#include "pgconn.h"

namespace bpg {

// Creates the counts' table when the database lacks it.
void ensureLoginTable(PgConn& c);

// Throws PgError when the database fails.
bauth::LoginResult loginEmployee(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                                 const QString& employeeCode, const QString& password);

}  // namespace bpg
