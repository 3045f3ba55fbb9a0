#pragma once
// Brackets one write. Outside a transaction it is its own BEGIN IMMEDIATE …
// COMMIT (the write lock is taken first, so a second writer waits its bounded
// time instead of failing half-way); inside one it is a savepoint, so a refused
// statement or change goes alone and the transaction stays usable. Rolls back in
// its destructor unless committed.

#include <sqlite3.h>

namespace bsrv {

class StatementGuard;
class WriterGate;

class WriteScope {
public:
    enum class Mode { OwnTransaction, Savepoint };
    // OwnTransaction passes the gate first (and fails "database busy" when it
    // stays closed for waitMs); a savepoint is already inside the writer's turn.
    WriteScope(sqlite3* db, StatementGuard& guard, Mode mode, WriterGate* gate = nullptr, int waitMs = 0);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    void commit();

private:
    sqlite3* m_db;
    StatementGuard& m_guard;
    Mode m_mode;
    WriterGate* m_gate = nullptr;
    bool m_open = true;
};

}  // namespace bsrv
