#pragma once
// Test double of the far side: RemoteServer over a SQLite file with plain SQLite SQL (no
// translator). Apply follows the server's rules: one transaction, a savepoint per change,
// a refused change rolled back alone.

#include <remote/remoteserver.h>

struct sqlite3;

namespace platform {

class MemoryServer : public RemoteServer {
public:
    explicit MemoryServer(const QString& path);
    ~MemoryServer() override;

    // Runs a script of statements (schema, fixtures); throws RemoteError.
    void exec(const QString& script);
    // The settlement schema and ledger rules of the source tree.
    void loadSchema();

    RowSet query(const QString& sql, int dbid) override;
    qint64 execute(const QString& sql, int dbid) override;
    ApplyResult apply(const ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    QDateTime serverTime() override;

    int applyCalls = 0;
    int lastDbid = -1;
    QString lastSql;

private:
    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
};

}  // namespace platform
