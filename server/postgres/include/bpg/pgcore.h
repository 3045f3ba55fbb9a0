#pragma once
// The server core on PostgreSQL: the same sessions as bsrv::ServerCore (queries streaming rows,
// statements, apply of change logs with a savepoint per row inside one transaction, session
// transactions, sequences, server time, employee and administrator logins), over libpq with a
// bounded pool of connections per database. Several balance-server processes may share one
// database; they keep nothing between them but what the database holds.
//
// Database numbers map to connection strings. A number whose database is a streaming replica
// (pg_is_in_recovery) serves only queries run outside a transaction; every write, and every
// command inside a session transaction, goes to the main database instead, so a replica that
// lags behind may show older rows to a report but never takes or hides a write.
//
// A serialization failure or a deadlock of a command that runs in a transaction of its own is
// run again, at most CoreOptions-independent kRetries times, then reported; inside a session
// transaction it rolls the transaction back and says so.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "bpg/pgcore_export.h"
#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "remote/remoteserver.h"

namespace bpg {

class PgDatabase;
class PgConn;
class PgSession;

// Whether a --db argument names a PostgreSQL database (postgresql://… or postgres://…) rather
// than a file.
BPG_PGCORE_EXPORT bool isConnectionString(const QString& database);
// The connection string with its password blanked, for messages and logs.
BPG_PGCORE_EXPORT QString shownConnection(const QString& conninfo);

class BPG_PGCORE_EXPORT PgCore {
public:
    static constexpr int kRetries = 5;

    // Connects to the main database and reads its catalog. Throws std::runtime_error with a
    // clear message (never the password) when it does not connect, holds no settlement schema,
    // or is a replica.
    explicit PgCore(const QString& conninfo, bsrv::CoreOptions options = {});
    ~PgCore();
    PgCore(const PgCore&) = delete;
    PgCore& operator=(const PgCore&) = delete;

    // Database number → connection string (a replica is recognised as one). Throws like the
    // constructor.
    void setDatabase(int number, const QString& conninfo);
    bool isReplica(int number) const;

    std::unique_ptr<PgSession> openSession(const QString& user = QString());
    std::unique_ptr<PgSession> openRemoteSession(const QString& user, const QString& workstation);

    QDateTime now() const;
    const bsrv::CoreOptions& options() const { return m_options; }
    // The PostgreSQL text an Oracle-dialect statement runs as. Throws remote::RemoteError.
    QString explain(const QString& sql) const;

    // Where the commands of a number go: queries outside a transaction may read a replica.
    PgDatabase& reading(int number) const;
    PgDatabase& writing(int number) const;
    PgDatabase& main() const { return *m_main; }

    std::chrono::milliseconds administratorDelay(const QString& name) const;
    void administratorChecked(const QString& name, bool accepted);

private:
    std::shared_ptr<PgDatabase> open(const QString& conninfo);

    bsrv::CoreOptions m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<PgDatabase> m_main;
    QMap<int, std::shared_ptr<PgDatabase>> m_numbered;
    QMap<QString, int> m_administratorFailures;
};

class BPG_PGCORE_EXPORT PgSession final : public remote::RemoteServer {
public:
    PgSession(PgCore& core, QString user, bsrv::SessionAccess access, QString workstation);
    ~PgSession() override;

    remote::RowSet query(const QString& sql, int dbid) override;
    void queryInto(const QString& sql, int dbid, remote::RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid) override;
    remote::ApplyResult apply(const remote::ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    QDateTime serverTime() override;
    remote::EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;
    remote::EmployeeLogin loginAdministrator(const QString& name, const QString& password) override;
    remote::EmployeeLogin changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                         const QString& newPassword) override;
    // For an administrator of the server's configuration, or an employee whose right (BL_ADMIN,
    // enabled) is read again at each command.
    remote::EmployeeCommandResult administerEmployees(const remote::EmployeeCommand& command) override;

    const bsrv::SessionActor& actor() const { return m_actor; }
    // From any thread: stops the running command (its work rolled back) and refuses later ones.
    void interrupt();

private:
    struct Held;
    struct AuditEntry {
        std::string table;
        const char* kind;
        std::string key;
        std::string columns;
    };
    // Runs work on a connection of db: inside the session transaction on the one it holds
    // (a savepoint around the command), otherwise in a transaction of its own when write is
    // set (BEGIN … COMMIT, run again after a serialization failure or deadlock while retry
    // allows), or as a plain read.
    template <typename F>
    void run(PgDatabase& db, bool write, bool retry, F&& work);
    PgConn& held(PgDatabase& db);
    void setClock(PgConn& c);
    void flushAudit(PgConn& c, std::vector<AuditEntry>& entries);
    void requireLogin() const;
    void requireAdministrator(PgConn& c) const;
    void rollbackAll() noexcept;
    void running(PgConn* c);

    PgCore& m_core;
    QString m_user;
    bsrv::SessionAccess m_access;
    QString m_workstation;
    bsrv::SessionActor m_actor;
    bool m_inTransaction = false;
    std::map<PgDatabase*, std::unique_ptr<Held>> m_held;
    std::atomic<bool> m_interrupted{false};
    std::mutex m_runningMutex;
    PgConn* m_running = nullptr;
};

}  // namespace bpg
