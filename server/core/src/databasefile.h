#pragma once
// One database file the server answers for: its path, its catalog and translator
// (shared by every session on it: the translator caches and is thread-safe), and
// how a session opens its own connection to it.

#include <QString>
#include <memory>
#include <mutex>
#include <sqlite3.h>

#include "bsrv/servercore.h"
#include "connectionpool.h"
#include "groupcommit.h"
#include "writergate.h"

namespace bstore {
class Database;
}

namespace sqlt {
class Catalog;
class Translator;
struct TableInfo;
}  // namespace sqlt

namespace bsrv {

class DatabaseFile {
public:
    using Connection = std::unique_ptr<bstore::Database>;

    DatabaseFile(QString path, const CoreOptions& options);
    ~DatabaseFile();

    const QString& path() const { return m_path; }
    const sqlt::Catalog& catalog() const { return *m_catalog; }
    sqlt::Translator& translator() const { return *m_translator; }
    // Table of the schema by name, case-insensitive; null when unknown.
    const sqlt::TableInfo* table(const QString& name) const;

    // A new connection through the store (WAL, synchronous FULL, bounded busy
    // wait, runtime functions, ledger refusal texts). Throws std::runtime_error.
    Connection openConnection() const;

    WriterGate& writers() const { return m_writers; }
    // Single-request writes outside session transactions commit in groups (behind the gate).
    GroupCommit& groups() const { return m_groups; }
    // The connections the sessions borrow (openConnection makes them).
    ConnectionPool& pool() const { return *m_pool; }
    int writeWaitMs() const { return m_options.writeWaitMs; }

    // Measures the planner's statistics anew when the details have outgrown them (ANALYZE, in the
    // writer's turn); returns whether it did.
    bool refreshStatistics();

    void takeMonthlySnapshot(const QDateTime& at);
    // Takes the snapshot due at `at` unless the file already holds it (a server
    // that was down at the time catches up on start).
    bool catchUpMonthlySnapshot(const QDateTime& at);

private:
    QString m_path;
    const CoreOptions& m_options;
    Connection m_maintenance;
    std::mutex m_maintenanceMutex;
    mutable WriterGate m_writers;
    mutable GroupCommit m_groups{m_writers};
    std::unique_ptr<ConnectionPool> m_pool;
    std::unique_ptr<sqlt::Catalog> m_catalog;
    std::unique_ptr<sqlt::Translator> m_translator;
};

}  // namespace bsrv
