/*
 * Runs the server core inside the calling process and offers its session through the remote
 * interface's types. open finds or creates the core for a database file, and the constructor opens
 * one session on it; the calls after that go straight to this session, so a transaction started
 * here covers the later calls on the same object. Exceptions from those calls pass through as they
 * are, since only the core's creation is wrapped in asRemoteError.
 */
#include "bsrv/embeddedsession.h"

#include <QFileInfo>
#include <map>
#include <mutex>

#include "bsrv/servercore.h"
#include "bsrv/session.h"

namespace bsrv {

namespace {
// Turns a standard exception into a RemoteError with the same text; a RemoteError passes through
// as the same object.
template <typename F>
auto asRemoteError(F&& f) {
    try {
        return f();
    } catch (const remote::RemoteError&) {
        throw;
    } catch (const std::exception& e) {
        throw remote::RemoteError(e.what());
    }
}
}  // namespace

std::shared_ptr<ServerCore> EmbeddedSession::sharedCore(const QString& databaseFile) {
    static std::mutex mutex;
    // Weak references, so the map keeps no core alive: once the last session on a file is gone,
    // the next open builds a new core.
    static std::map<QString, std::weak_ptr<ServerCore>> cores;
    const QString key = QFileInfo(databaseFile).absoluteFilePath();
    // Held while the core is built too, so two threads opening the same file at once end up
    // sharing one core. If building throws, the entry stays empty and the next call tries again.
    std::lock_guard lock(mutex);
    if (auto existing = cores[key].lock()) return existing;
    auto core = asRemoteError([&] { return std::make_shared<ServerCore>(databaseFile); });
    cores[key] = core;
    return core;
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::open(const QString& databaseFile) {
    return open(sharedCore(databaseFile));
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::open(std::shared_ptr<ServerCore> core) {
    return std::unique_ptr<EmbeddedSession>(new EmbeddedSession(std::move(core)));
}

// The session is opened from m_core because the parameter has been moved from; this needs m_core
// declared before m_session.
EmbeddedSession::EmbeddedSession(std::shared_ptr<ServerCore> core)
    : m_core(std::move(core)), m_session(m_core->openSession()) {}

EmbeddedSession::~EmbeddedSession() = default;

remote::RowSet EmbeddedSession::query(const QString& sql, int dbid) {
    return m_session->query(sql, dbid);
}
void EmbeddedSession::queryInto(const QString& sql, int dbid, remote::RowSink& sink) {
    m_session->queryInto(sql, dbid, sink);
}
qint64 EmbeddedSession::execute(const QString& sql, int dbid) {
    return m_session->execute(sql, dbid);
}
remote::ApplyResult EmbeddedSession::apply(const remote::ApplyRequest& request) {
    return m_session->apply(request);
}
void EmbeddedSession::startTransaction() {
    m_session->startTransaction();
}
void EmbeddedSession::commit() {
    m_session->commit();
}
void EmbeddedSession::rollback() {
    m_session->rollback();
}
bool EmbeddedSession::inTransaction() const {
    return m_session->inTransaction();
}
QDateTime EmbeddedSession::serverTime() {
    return m_session->serverTime();
}
remote::EmployeeLogin EmbeddedSession::loginEmployee(const QString& site, const QString& code,
                                                     const QString& password) {
    return m_session->loginEmployee(site, code, password);
}

remote::EmployeeLogin EmbeddedSession::loginAdministrator(const QString& name, const QString& password) {
    return m_session->loginAdministrator(name, password);
}

remote::EmployeeLogin EmbeddedSession::changePassword(const QString& site, const QString& code,
                                                      const QString& oldPassword, const QString& newPassword) {
    return m_session->changePassword(site, code, oldPassword, newPassword);
}

remote::EmployeeCommandResult EmbeddedSession::administerEmployees(const remote::EmployeeCommand& command) {
    return m_session->administerEmployees(command);
}

}  // namespace bsrv
