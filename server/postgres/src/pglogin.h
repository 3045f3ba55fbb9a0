#pragma once
// Employee logins on PostgreSQL, decided as on SQLite (bauth::EmployeeAuthenticator): the same
// checks, refusals, throttles and lock after repeated wrong passwords. The counts live in the
// database (BALANCE_LOGIN_FAILURES, one row per employee, changed under a row lock in short
// transactions of their own), so every server on the database sees the same series.

#include <functional>

#include "bauth/employeeauthenticator.h"
#include "pgconn.h"

namespace bpg {

// Creates the counts' table when the database lacks it.
void ensureLoginTable(PgConn& c);

// Throws PgError when the database fails.
bauth::LoginResult loginEmployee(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                                 const QString& employeeCode, const QString& password);

// One entry of the audit trail for a change the server's own statements make, written on c
// inside the change's transaction: table, key text, kind, the changed columns of an update.
using PgAuditHook =
    std::function<void(PgConn& c, const QString& table, const QString& key, const char* kind, const QString& columns)>;

// The employee's own change, as bauth::EmployeeAuthenticator::changePassword decides it: the old
// password checked as a login checks it (counted, locked, throttled), the new one against the
// rules and against the old; accepted, the new record replaces the old, the forced change is
// over and the change is in the trail. Throws PgError when the database fails.
bauth::LoginResult changePassword(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                                  const QString& employeeCode, const QString& oldPassword, const QString& newPassword,
                                  const PgAuditHook& audit);

}  // namespace bpg
