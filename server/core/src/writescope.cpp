/*
 * Opens a transaction or savepoint on construction and undoes it on destruction unless commit()
 * got through. The gate is held from before BEGIN until after COMMIT or ROLLBACK.
 */
#include "writescope.h"

#include "sqlitestatement.h"
#include "remote/remoteserver.h"
#include "statementguard.h"
#include "writergate.h"

namespace bsrv {

WriteScope::WriteScope(sqlite3* db, StatementGuard& guard, Mode mode, WriterGate* gate, int waitMs)
    : m_db(db), m_guard(guard), m_mode(mode) {
    if (m_mode == Mode::OwnTransaction && gate) {
        if (!gate->acquire(std::chrono::milliseconds(waitMs)))
            throw remote::RemoteError(sqliteMessage(m_db, SQLITE_BUSY));
        m_gate = gate;
    }
    StatementGuard::Internal internal(m_guard);
    try {
        runInternal(m_db, m_mode == Mode::OwnTransaction ? "BEGIN IMMEDIATE" : "SAVEPOINT bsrv_write");
    } catch (...) {
        // No destructor runs after a throwing constructor, so the turn is returned here.
        if (m_gate) m_gate->release();
        throw;
    }
}

WriteScope::~WriteScope() {
    if (!m_open) return;
    StatementGuard::Internal internal(m_guard);
    // Destroyed at the end of the function, after the rollback has run.
    struct Release {
        WriterGate* gate;
        ~Release() {
            if (gate) gate->release();
        }
    } release{m_gate};
    if (m_mode == Mode::OwnTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        // ROLLBACK TO leaves the savepoint on the stack; RELEASE removes it.
        sqlite3_exec(m_db, "ROLLBACK TO bsrv_write", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "RELEASE bsrv_write", nullptr, nullptr, nullptr);
    }
}

void WriteScope::commit() {
    StatementGuard::Internal internal(m_guard);
    runInternal(m_db, m_mode == Mode::OwnTransaction ? "COMMIT" : "RELEASE bsrv_write");
    // When COMMIT throws, m_open stays true and the destructor rolls back.
    m_open = false;
    if (m_gate) m_gate->release();
}

}  // namespace bsrv
