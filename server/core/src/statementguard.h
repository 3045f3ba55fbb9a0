#pragma once
// The last line behind the translator: an SQLite authorizer on every session
// connection. Whatever text reaches prepare, it may only read and write the
// schema's tables; schema changes, PRAGMA, ATTACH, transaction control and
// extension loading are refused while compiling. The core's own transaction
// statements pass only inside an Internal scope.
//
// Some tables belong to the server, not to the workstations: the employees and
// their login records (a client that could write them could set any login's
// password), and what the ledger keeps (daily sums, day balances, the monthly
// snapshot, the sequence numbers). Client text never writes them; the ledger's
// triggers and the core's own statements (inside an Internal scope) do.

#include <sqlite3.h>
#include <string>

#include "bsrv/core_export.h"

namespace bsrv {

class BSRV_CORE_EXPORT StatementGuard {
public:
    explicit StatementGuard(sqlite3* db);
    ~StatementGuard();
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

    class Internal {
    public:
        explicit Internal(StatementGuard& g) : m_guard(g) { ++m_guard.m_internal; }
        ~Internal() { --m_guard.m_internal; }
        Internal(const Internal&) = delete;
        Internal& operator=(const Internal&) = delete;

    private:
        StatementGuard& m_guard;
    };

    // Inside an Internal scope: what is compiled now is the core's own text.
    bool internal() const { return m_internal > 0; }

    // Why the guard last refused a statement, in words for the clerk. SQLite
    // itself only says "not authorized"; a prepare that failed with SQLITE_AUTH
    // on this connection was refused for this reason.
    const std::string& refusal() const { return m_refusal; }

    // The sites' transfer password hashes (TAB_SITE.JY_PWD). While a client query is
    // compiled the guard counts the places that read the column; with hideSiteSecrets
    // every such read is NULL, as the login password records always are.
    void watchSiteSecrets(bool hide) {
        m_siteSecretReads = 0;
        m_hideSiteSecrets = hide;
    }
    int siteSecretReads() const { return m_siteSecretReads; }

    static constexpr const char* kAuditTable = "TAB_AUDIT_TRAIL";

private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* dbName, const char* trigger);
    int deny(std::string reason);
    sqlite3* m_db;
    int m_internal = 0;
    std::string m_refusal;
    int m_siteSecretReads = 0;
    bool m_hideSiteSecrets = true;
};

}  // namespace bsrv
