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
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
};

class ServerCore {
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
    // thread at a time and may outlive nothing but its core.
    std::unique_ptr<Session> openSession(const QString& user = QString());

    QDateTime now() const;
    const CoreOptions& options() const { return m_options; }

    // The ledger's monthly balance snapshot, on every distinct database file.
    void takeMonthlySnapshot(const QDateTime& at);
    // The snapshot due last before `now`, on every file that lacks it; returns
    // how many files caught up.
    int catchUpMonthlySnapshot(const QDateTime& now);

    std::shared_ptr<DatabaseFile> file(int number) const;

private:
    std::shared_ptr<DatabaseFile> openFile(const QString& path);
    std::vector<std::shared_ptr<DatabaseFile>> distinctFiles() const;

    CoreOptions m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<DatabaseFile> m_main;
    QMap<int, std::shared_ptr<DatabaseFile>> m_numbered;
};

} // namespace bsrv
