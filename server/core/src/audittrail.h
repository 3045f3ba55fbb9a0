#pragma once
// The server's record of every write a session makes: when, who (the employee or
// administrator the session carries, their site, the workstation), which table,
// which row (its key) and what kind of change. The rows a client statement or change
// touches are seen by SQLite's pre-update hook on the session's connection (the
// statement's own rows only: what the ledger's triggers write follows from them), kept
// in memory and written into TAB_AUDIT_TRAIL inside the same transaction, so an entry
// exists exactly when its write does. Clients can neither read nor change the table.

#include <QDateTime>
#include <QString>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bsrv/session.h"

namespace sqlt {
class Catalog;
}

namespace bsrv {

class SqliteStatement;
class StatementGuard;

class AuditTrail {
public:
    static constexpr const char* kTable = "TAB_AUDIT_TRAIL";
    // Creates the table when the file lacks it (files made before the trail existed).
    static void ensureTable(sqlite3* db);

    AuditTrail(sqlite3* db, const sqlt::Catalog& catalog);
    ~AuditTrail();
    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Rows changed while one is alive are the client's writes and get an entry.
    class Watch {
    public:
        explicit Watch(AuditTrail& t) : m_trail(t) { ++m_trail.m_watching; }
        ~Watch() { --m_trail.m_watching; }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        AuditTrail& m_trail;
    };

    // Entries not yet written; a refused change drops what it added since its mark.
    size_t mark() const { return m_pending.size(); }
    void discardFrom(size_t mark);
    void discardAll() { m_pending.clear(); }

    // An entry the hook cannot see (rows the bulk booking writes).
    void add(const std::string& table, const char* kind, std::string key);

    // Writes the pending entries, inside the caller's transaction or savepoint.
    // Throws remote::RemoteError.
    void flush(StatementGuard& guard, const QDateTime& at, const SessionActor& actor, const QString& workstation);

private:
    struct Entry {
        std::string table;
        const char* kind;
        std::string key;
        std::string columns;  // changed columns of an update
    };
    static void onPreUpdate(void* self, sqlite3* db, int op, const char* schema, const char* table,
                            sqlite3_int64 oldRowid, sqlite3_int64 newRowid);
    void record(int op, const char* table, sqlite3_int64 rowid);

    sqlite3* m_db;
    const sqlt::Catalog& m_catalog;
    int m_watching = 0;
    std::vector<Entry> m_pending;
    std::unique_ptr<SqliteStatement> m_insert;
};

}  // namespace bsrv
