#pragma once
// The server core: the databases a server answers for and the sessions on them.
// The same core runs behind balance-server and inside a client (embedded mode).
//
// Database numbers: a data set may direct its commands to a database number
// (SetDBID). Every number maps to the main database unless setDatabase() gave it
// a file of its own.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "bsrv/core_export.h"

namespace bsrv {

class DatabaseFile;
class Session;

struct CoreOptions {
    // How long a writer waits for another writer before "database busy".
    int writeWaitMs = 5000;
    // Server clock (sysdate, server time); empty: the system's local time.
    std::function<QDateTime()> clock;
    // Employee logins: wrong passwords in a row before a lock, and how long the lock lasts.
    int loginMaxFailures = 5;
    int loginLockSeconds = 15 * 60;
    // Longest run of one command (query, statement, apply, commit) before it is stopped and
    // rolled back; 0: no limit.
    int statementLimitMs = 0;
    // SQLite connections per database file shared by all sessions; 0: no bound. A command that
    // finds all in use waits writeWaitMs for one.
    int poolSize = 0;
    // Administrator logins ([administrators] of the server's configuration): name → password
    // record. Their sessions run statements like an employee's and are audited under the name.
    QMap<QString, QString> administrators;
};

class BSRV_CORE_EXPORT ServerCore {
public:
    // Opens the main database, which must exist and hold the schema. Throws
    // std::runtime_error naming the file otherwise.
    explicit ServerCore(const QString& mainDatabase, CoreOptions options = {});
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    void setDatabase(int number, const QString& path);
    QString databasePath(int number) const;

    // A session for one client. Sessions are independent; each is used by one
    // thread at a time and may outlive nothing but its core. A remote session (a
    // client of balance-server) runs nothing before an employee login; workstation is
    // what the audit trail records for it (the peer address).
    std::unique_ptr<Session> openSession(const QString& user = QString());
    std::unique_ptr<Session> openRemoteSession(const QString& user, const QString& workstation);

    QDateTime now() const;
    const CoreOptions& options() const { return m_options; }

    // The ledger's monthly balance snapshot, on every distinct database file.
    void takeMonthlySnapshot(const QDateTime& at);
    // The snapshot due last before `now`, on every file that lacks it; returns
    // how many files caught up.
    int catchUpMonthlySnapshot(const QDateTime& now);

    // The planner's statistics measured anew on every file whose details have outgrown them
    // (balance-server asks hourly); returns how many files were measured.
    int refreshStatistics();

    std::shared_ptr<DatabaseFile> file(int number) const;

    // Administrator logins are few and guessable from anywhere the server is reachable: each
    // wrong password for a name doubles the wait before the next check of that name (from
    // 250 ms up to 8 s); a right one clears it.
    std::chrono::milliseconds administratorDelay(const QString& name) const;
    void administratorChecked(const QString& name, bool accepted);

private:
    std::shared_ptr<DatabaseFile> openFile(const QString& path);
    std::vector<std::shared_ptr<DatabaseFile>> distinctFiles() const;

    CoreOptions m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<DatabaseFile> m_main;
    QMap<int, std::shared_ptr<DatabaseFile>> m_numbered;
    QMap<QString, int> m_administratorFailures;
};

}  // namespace bsrv
