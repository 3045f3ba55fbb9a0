#pragma once
// One client's view of the server: its statements, its open transaction and its
// own SQLite connection per database file (WAL: readers never wait; one writer at
// a time with BEGIN IMMEDIATE and a bounded wait). Ending a session rolls back
// whatever it left open, which is what happens when a client is killed.

#include <QString>
#include <map>
#include <memory>

#include "bsrv/core_export.h"
#include "remote/remoteserver.h"

namespace bsrv {

class DatabaseFile;
class ServerCore;
struct SessionConnection;

class BSRV_CORE_EXPORT Session : public remote::RemoteServer {
public:
    Session(ServerCore& core, QString user);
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
    // Decided on a connection of its own, whatever this session has open.
    remote::EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;

    const QString& user() const { return m_user; }

private:
    SessionConnection& connection(int dbid);
    // Inside a session transaction: makes sure this connection's BEGIN has run.
    void joinTransaction(SessionConnection& c);
    void rollbackAll() noexcept;

    ServerCore& m_core;
    QString m_user;
    std::map<const DatabaseFile*, std::unique_ptr<SessionConnection>> m_connections;
    bool m_inTransaction = false;
};

} // namespace bsrv
