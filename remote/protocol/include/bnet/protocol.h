#pragma once
// Names on the wire. A client sends one request frame and reads replies until one
// without "more"; the first request of a connection must be a login.
//
//   request  {op, ...}                  reply {ok: true, tx: bool, ...} | {ok: false, tx, error}
//   login    {user, password}           {}
//   query    {sql, dbid}                {fields, table, rows, more} then {rows, more} ... until more = false
//            Version 2 streams: rows go out while the statement steps. The first frame's
//            field types are those known before the first row ("open" marks a column whose
//            values decide its type); the last frame (more = false) repeats "fields" with
//            the settled types. A failure after rows were sent arrives as {ok: false, error}
//            in place of the next frame. A version 1 client (its login's "version") gets
//            the whole result read first and settled types in the first frame.
//            "rows" is always the last member of a frame.
//   execute  {sql, dbid}                {affected}
//   apply    {request}                  {result}
//   begin / commit / rollback           {}
//   time                                {time}
//   employee-login {site, code, password} {accepted, message, code, name, type, usertype, site, mustchange}
//            mustchange: the password was right but an administrator gave it; not accepted
//            until the employee changes it (change-password)
//   admin-login {user, password}        the same answer, for an administrator the server's configuration names
//   change-password {site, code, password, newpassword}
//                                       the employee's own change; the same answer as employee-login
//   Until one of these is accepted, every other request is refused.
//   employee-admin {action, code, site, name, type, usertype, admin, password}
//                                       {message, employees: [{code, name, site, type, usertype, open,
//                                       admin, mustchange, haspassword, failures, lockeduntil}]}
//            for an administrator only; action is one of list, add, set-password, disable,
//            enable, unlock, grant-admin, revoke-admin

#include <QLatin1StringView>

namespace bnet {

struct Protocol {
    static constexpr int kVersion = 2;
    static constexpr int kFirstStreamingVersion = 2;
    static constexpr QLatin1StringView kOp{"op"};
    static constexpr QLatin1StringView kOk{"ok"};
    static constexpr QLatin1StringView kError{"error"};
    static constexpr QLatin1StringView kInTransaction{"tx"};
    static constexpr QLatin1StringView kMore{"more"};
    static constexpr QLatin1StringView kVersionKey{"version"};

    static constexpr QLatin1StringView kLogin{"login"};
    static constexpr QLatin1StringView kQuery{"query"};
    static constexpr QLatin1StringView kExecute{"execute"};
    static constexpr QLatin1StringView kApply{"apply"};
    static constexpr QLatin1StringView kBegin{"begin"};
    static constexpr QLatin1StringView kCommit{"commit"};
    static constexpr QLatin1StringView kRollback{"rollback"};
    static constexpr QLatin1StringView kTime{"time"};

    static constexpr QLatin1StringView kUser{"user"};
    static constexpr QLatin1StringView kPassword{"password"};
    static constexpr QLatin1StringView kSql{"sql"};
    static constexpr QLatin1StringView kDbid{"dbid"};
    static constexpr QLatin1StringView kFields{"fields"};
    static constexpr QLatin1StringView kTable{"table"};
    static constexpr QLatin1StringView kRows{"rows"};
    static constexpr QLatin1StringView kAffected{"affected"};
    static constexpr QLatin1StringView kRequest{"request"};
    static constexpr QLatin1StringView kResult{"result"};
    static constexpr QLatin1StringView kTimeValue{"time"};

    static constexpr QLatin1StringView kEmployeeLogin{"employee-login"};
    static constexpr QLatin1StringView kAdminLogin{"admin-login"};
    static constexpr QLatin1StringView kSite{"site"};
    static constexpr QLatin1StringView kCode{"code"};
    static constexpr QLatin1StringView kAccepted{"accepted"};
    static constexpr QLatin1StringView kMessage{"message"};
    static constexpr QLatin1StringView kName{"name"};
    static constexpr QLatin1StringView kType{"type"};
    static constexpr QLatin1StringView kUserType{"usertype"};
    static constexpr QLatin1StringView kMustChange{"mustchange"};

    static constexpr QLatin1StringView kChangePassword{"change-password"};
    static constexpr QLatin1StringView kNewPassword{"newpassword"};
    static constexpr QLatin1StringView kEmployeeAdmin{"employee-admin"};
    static constexpr QLatin1StringView kAction{"action"};
    static constexpr QLatin1StringView kAdminFlag{"admin"};
    static constexpr QLatin1StringView kEmployees{"employees"};
    static constexpr QLatin1StringView kOpen{"open"};
    static constexpr QLatin1StringView kHasPassword{"haspassword"};
    static constexpr QLatin1StringView kFailures{"failures"};
    static constexpr QLatin1StringView kLockedUntil{"lockeduntil"};
};

}  // namespace bnet
