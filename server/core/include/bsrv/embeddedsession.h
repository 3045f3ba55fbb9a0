#pragma once
// The server core inside the caller's process, handed out as a remote::RemoteServer: no
// socket, no login; the same translation, ledger rules, apply and transactions as
// balance-server. Whoever owns the core (the host in embedded mode, the tools, tests)
// opens one here and gives it to its data sets; the TCP client knows nothing of it.

#include <QString>
#include <memory>

#include "bsrv/core_export.h"
#include "remote/remoteserver.h"

namespace bsrv {

class ServerCore;
class Session;

class BSRV_CORE_EXPORT EmbeddedSession final : public remote::RemoteServer {
public:
    // The one factory. On a file: the process-wide core of that file (see sharedCore).
    // Throws remote::RemoteError when the file cannot be opened or holds no schema.
    static std::unique_ptr<EmbeddedSession> open(const QString& databaseFile);
    // On a core of the caller's own (its options, say the login lock, apply).
    static std::unique_ptr<EmbeddedSession> open(std::shared_ptr<ServerCore> core);

    // The core of a file shared by every embedded session on it in this process, opened
    // on first use and closed with the last session.
    static std::shared_ptr<ServerCore> sharedCore(const QString& databaseFile);

    ~EmbeddedSession() override;
    EmbeddedSession(const EmbeddedSession&) = delete;
    EmbeddedSession& operator=(const EmbeddedSession&) = delete;

    remote::RowSet query(const QString& sql, int dbid) override;
    void queryInto(const QString& sql, int dbid, remote::RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid) override;
    remote::ApplyResult apply(const remote::ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    QDateTime serverTime() override;
    remote::EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;
    remote::EmployeeLogin loginAdministrator(const QString& name, const QString& password) override;
    remote::EmployeeLogin changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                         const QString& newPassword) override;
    remote::EmployeeCommandResult administerEmployees(const remote::EmployeeCommand& command) override;

    ServerCore& core() const { return *m_core; }

private:
    explicit EmbeddedSession(std::shared_ptr<ServerCore> core);

    std::shared_ptr<ServerCore> m_core;
    std::unique_ptr<Session> m_session;
};

}  // namespace bsrv
