/*
 * Runs the server core inside this process and offers it through the EmbeddedServer calls. Servers
 * opened on one database file share one core, found through a process-wide map, while each holds a
 * session of its own. The calls forward straight to that session, so transaction and login state
 * belong to one EmbeddedServer.
 */
#include "platform/embeddedserver.h"

#include <QFileInfo>
#include <map>
#include <mutex>

#include "bsrv/servercore.h"
#include "bsrv/session.h"

namespace platform {

std::shared_ptr<bsrv::ServerCore> EmbeddedServer::coreFor(const QString& databaseFile)
{
    static std::mutex mutex;
    // Weak pointers let a core end with its last user; an expired entry makes lock() return null
    // and a new core is built.
    static std::map<QString, std::weak_ptr<bsrv::ServerCore>> cores;
    const QString key = QFileInfo(databaseFile).absoluteFilePath();
    // Held while the core is built too, so two threads opening one file cannot each create a core.
    std::lock_guard lock(mutex);
    if (auto existing = cores[key].lock())
        return existing;
    try {
        auto core = std::make_shared<bsrv::ServerCore>(databaseFile);
        cores[key] = core;
        return core;
    } catch (const RemoteError&) {
        // Passed on unchanged; other standard exceptions become RemoteError, so callers have one
        // type to catch.
        throw;
    } catch (const std::exception& e) {
        throw RemoteError(e.what());
    }
}

EmbeddedServer::EmbeddedServer(const QString& databaseFile) : EmbeddedServer(coreFor(databaseFile)) {}

// The session comes from m_core, so m_core has to stay declared before m_session.
EmbeddedServer::EmbeddedServer(std::shared_ptr<bsrv::ServerCore> core)
    : m_core(std::move(core)), m_session(m_core->openSession())
{
}

EmbeddedServer::~EmbeddedServer() = default;

RowSet EmbeddedServer::query(const QString& sql, int dbid) { return m_session->query(sql, dbid); }
void EmbeddedServer::queryInto(const QString& sql, int dbid, RowSink& sink) { m_session->queryInto(sql, dbid, sink); }
qint64 EmbeddedServer::execute(const QString& sql, int dbid) { return m_session->execute(sql, dbid); }
ApplyResult EmbeddedServer::apply(const ApplyRequest& request) { return m_session->apply(request); }
void EmbeddedServer::startTransaction() { m_session->startTransaction(); }
void EmbeddedServer::commit() { m_session->commit(); }
void EmbeddedServer::rollback() { m_session->rollback(); }
bool EmbeddedServer::inTransaction() const { return m_session->inTransaction(); }
QDateTime EmbeddedServer::serverTime() { return m_session->serverTime(); }
EmployeeLogin EmbeddedServer::loginEmployee(const QString& site, const QString& code, const QString& password)
{
    return m_session->loginEmployee(site, code, password);
}
EmployeeLogin EmbeddedServer::loginAdministrator(const QString& name, const QString& password)
{
    return m_session->loginAdministrator(name, password);
}

} // namespace platform
