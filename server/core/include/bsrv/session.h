#pragma once
// One client's view of the server: its statements, its open transaction and its
// own SQLite connection per database file (WAL: readers never wait; one writer at
// a time with BEGIN IMMEDIATE and a bounded wait). Ending a session rolls back
// whatever it left open, which is what happens when a client is killed.
//
// A remote session (a client of balance-server, past the shared server login) runs
// nothing until an employee or an administrator of the configuration has logged in
// on it; from then on it carries that person, and every write it makes is entered in
// the audit trail under their name. A local session (embedded: the client holds the
// file itself) runs at once; its writes are entered under whoever logged in, if anyone.

#include <QString>
#include <map>
#include <memory>

#include "bsrv/core_export.h"
#include "remote/remoteserver.h"

struct sqlite3;
namespace bauth {
struct LoginOptions;
struct LoginResult;
}  // namespace bauth
namespace sqlt {
struct TableInfo;
}

namespace bsrv {

class CommandLimit;
class DatabaseFile;
class ServerCore;
struct SessionConnection;

enum class SessionAccess { Local, Remote };

// Who a session works for, fixed at its employee (or administrator) login.
struct SessionActor {
    enum class Kind { None, Employee, Administrator };
    Kind kind = Kind::None;
    QString code;  // employee code, or the administrator's login name
    QString name;
    QString site;                // the employee's site; empty for an administrator
    bool administrator = false;  // an employee with the administrator's right (BL_ADMIN) at login
};

class BSRV_CORE_EXPORT Session : public remote::RemoteServer {
public:
    Session(ServerCore& core, QString user, SessionAccess access = SessionAccess::Local,
            QString workstation = QString());
    ~Session() override;

    remote::RowSet query(const QString& sql, int dbid) override;
    // Rows go to the sink as the statement steps; nothing is held here.
    void queryInto(const QString& sql, int dbid, remote::RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid) override;
    remote::ApplyResult apply(const remote::ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    QDateTime serverTime() override;
    // Decided on a connection of its own, whatever this session has open. An accepted
    // login binds the session to the employee.
    remote::EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;
    // An administrator login named in the server's configuration ([administrators]).
    remote::EmployeeLogin loginAdministrator(const QString& name, const QString& password) override;
    // The employee's own change, on a connection of its own; accepted, it binds the session as a
    // login does and the change is in the audit trail under the employee.
    remote::EmployeeLogin changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                         const QString& newPassword) override;
    // For an administrator of the configuration, or an employee whose administrator's right holds
    // at the time of the command; every change in the audit trail under them.
    remote::EmployeeCommandResult administerEmployees(const remote::EmployeeCommand& command) override;

    const QString& user() const { return m_user; }
    const SessionActor& actor() const { return m_actor; }

    // From any thread: stops the command running now (its work is rolled back) and
    // refuses every later one. For a client that went away and for shutdown.
    void interrupt();

private:
    class Command;
    // The database connections are borrowed from the file's pool for one command, or
    // until the transaction ends; this gives them back when nothing is open.
    void releaseConnections() noexcept;
    SessionConnection& connection(int dbid);
    // Inside a session transaction: makes sure this connection's BEGIN has run.
    void joinTransaction(SessionConnection& c);
    void rollbackAll() noexcept;
    // Throws unless the session may run commands.
    void requireLogin() const;
    void flushAudit(SessionConnection& c);
    void bindEmployee(const remote::EmployeeLogin& answer, bool administrator);
    bauth::LoginOptions loginOptions() const;
    static remote::EmployeeLogin loginAnswer(const bauth::LoginResult& result);
    // Throws RemoteError unless the session's person may administer the employee logins now.
    void requireAdministrator(sqlite3* db) const;
    // The change log's writes on c, inside the caller's transaction or savepoint (each change
    // in a savepoint of its own, so a refused one goes alone).
    remote::ApplyResult writeChanges(SessionConnection& c, const sqlt::TableInfo& table,
                                     const remote::ApplyRequest& request);

    ServerCore& m_core;
    QString m_user;
    SessionAccess m_access;
    QString m_workstation;
    SessionActor m_actor;
    std::map<const DatabaseFile*, std::unique_ptr<SessionConnection>> m_connections;
    bool m_inTransaction = false;
    std::unique_ptr<CommandLimit> m_limit;
};

}  // namespace bsrv
