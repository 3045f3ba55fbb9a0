#pragma once
// One client's view of the server: its statements, its open transaction and its
// own SQLite connection per database file (WAL: readers never wait; one writer at
// a time with BEGIN IMMEDIATE and a bounded wait). Ending a session rolls back
// whatever it left open, which is what happens when a client is killed.

#include <QString>
#include <map>
#include <memory>

#include "platform/remoteserver.h"

namespace bsrv {

class CommandLimit;
class DatabaseFile;
class ServerCore;
struct SessionConnection;

class Session : public platform::RemoteServer {
public:
    Session(ServerCore& core, QString user);
    ~Session() override;

    platform::RowSet query(const QString& sql, int dbid) override;
    // Rows go to the sink as the statement steps; nothing is held here.
    void queryInto(const QString& sql, int dbid, platform::RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid) override;
    platform::ApplyResult apply(const platform::ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    QDateTime serverTime() override;
    // Decided on a connection of its own, whatever this session has open.
    platform::EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;

    const QString& user() const { return m_user; }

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

    ServerCore& m_core;
    QString m_user;
    std::map<const DatabaseFile*, std::unique_ptr<SessionConnection>> m_connections;
    bool m_inTransaction = false;
    std::unique_ptr<CommandLimit> m_limit;
};

} // namespace bsrv
