#pragma once
// The server core inside the client process, on a local database file: no socket,
// no login; the same translation, ledger rules, apply and transactions as
// balance-server. Connections to one file in a process share one core.

#include <QString>
#include <memory>

#include "platform/remoteserver.h"

namespace bsrv {
class ServerCore;
class Session;
} // namespace bsrv

namespace platform {

class EmbeddedServer : public RemoteServer {
public:
    // Throws RemoteError when the file cannot be opened or holds no schema.
    explicit EmbeddedServer(const QString& databaseFile);
    explicit EmbeddedServer(std::shared_ptr<bsrv::ServerCore> core);
    ~EmbeddedServer() override;

    RowSet query(const QString& sql, int dbid) override;
    void queryInto(const QString& sql, int dbid, RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid) override;
    ApplyResult apply(const ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    QDateTime serverTime() override;
    EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;
    EmployeeLogin loginAdministrator(const QString& name, const QString& password) override;

    // The process-wide core of a file, opened on first use.
    static std::shared_ptr<bsrv::ServerCore> coreFor(const QString& databaseFile);

private:
    std::shared_ptr<bsrv::ServerCore> m_core;
    std::unique_ptr<bsrv::Session> m_session;
};

} // namespace platform
