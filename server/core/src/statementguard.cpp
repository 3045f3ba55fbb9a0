#include "statementguard.h"

#include <cstring>
#include <strings.h>

namespace bsrv {

namespace {
bool isSystemTable(const char* name) {
    return name && strncasecmp(name, "sqlite_", 7) == 0;
}

bool isForbiddenFunction(const char* name) {
    static const char* const names[] = {"load_extension", "readfile",       "writefile",
                                        "edit",           "fts3_tokenizer", "sqlite_offset"};
    for (const char* n : names)
        if (name && strcasecmp(name, n) == 0) return true;
    return false;
}

// Tables a client statement may read but never write, with the reason a clerk is shown.
struct ServerTable {
    const char* name;
    const char* refusal;
};

// The login bookkeeping is not even readable: it tells which codes are locked.
constexpr const char* kLoginTable = "TAB_EMPLOYEE_LOGIN_FAIL";
constexpr const char* kLoginRefusal =
    "登录记录表 TAB_EMPLOYEE_LOGIN_FAIL 属于服务器，不能在工作站上修改或读取 "
    "(TAB_EMPLOYEE_LOGIN_FAIL cannot be changed from a workstation, nor read)";
// The audit trail is the server's record of who wrote what; workstations neither read nor touch it
// (balance-db audit lists it on the server).
constexpr const char* kAuditRefusal =
    "审计记录表 TAB_AUDIT_TRAIL 属于服务器，不能在工作站上读取、修改或删除 "
    "(TAB_AUDIT_TRAIL cannot be read or changed from a workstation)";

bool isUnreadable(const char* table, const char** refusal) {
    if (table && strcasecmp(table, kLoginTable) == 0) {
        *refusal = kLoginRefusal;
        return true;
    }
    if (table && strcasecmp(table, StatementGuard::kAuditTable) == 0) {
        *refusal = kAuditRefusal;
        return true;
    }
    return false;
}

const ServerTable* serverTable(const char* name) {
    static const ServerTable tables[] = {
        // Whoever writes an employee row chooses that login's password record.
        {"TAB_EMPLOYEE",
         "员工表 TAB_EMPLOYEE 不能在工作站上修改：员工和登录口令由管理员在服务器上维护 "
         "(TAB_EMPLOYEE cannot be changed from a workstation)"},
        {kLoginTable, kLoginRefusal},
        {StatementGuard::kAuditTable, kAuditRefusal},
        // Kept by the ledger's triggers as details are booked; verify compares them with the details.
        {"TAB_BALANCE_SUM",
         "日汇总表 TAB_BALANCE_SUM 由帐务规则随结算明细记帐，不能在工作站上修改 "
         "(TAB_BALANCE_SUM cannot be changed from a workstation)"},
        {"TAB_BALANCE_SITEDAY_MONEY",
         "日余额表 TAB_BALANCE_SITEDAY_MONEY 由帐务规则随结算明细记帐，不能在工作站上修改 "
         "(TAB_BALANCE_SITEDAY_MONEY cannot be changed from a workstation)"},
        // The monthly snapshot is the server's own, taken on schedule.
        {"TAB_BALANCE_TIME_SITE",
         "月初余额表 TAB_BALANCE_TIME_SITE 由服务器按时生成，不能在工作站上修改 "
         "(TAB_BALANCE_TIME_SITE cannot be changed from a workstation)"},
        // A lowered value would hand out numbers (transfer orders) a second time.
        {"ORA_SEQUENCES",
         "序列表 ORA_SEQUENCES 由服务器分配号码，不能在工作站上修改 "
         "(ORA_SEQUENCES cannot be changed from a workstation)"},
    };
    if (!name) return nullptr;
    for (const ServerTable& t : tables)
        if (strcasecmp(name, t.name) == 0) return &t;
    return nullptr;
}

// The stored password records: read as NULL.
bool isPasswordColumn(const char* table, const char* column) {
    return table && column && strcasecmp(table, "TAB_EMPLOYEE") == 0 && strcasecmp(column, "PASSWORD_HASH") == 0;
}

bool isSiteSecret(const char* table, const char* column) {
    return table && column && strcasecmp(table, "TAB_SITE") == 0 && strcasecmp(column, "JY_PWD") == 0;
}
}  // namespace

StatementGuard::StatementGuard(sqlite3* db) : m_db(db) {
    sqlite3_set_authorizer(m_db, &StatementGuard::authorize, this);
}

StatementGuard::~StatementGuard() {
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
}

int StatementGuard::deny(std::string reason) {
    m_refusal = std::move(reason);
    return SQLITE_DENY;
}

int StatementGuard::authorize(void* self, int action, const char* a, const char* b, const char* dbName,
                              const char* trigger) {
    auto* guard = static_cast<StatementGuard*>(self);
    // Trigger bodies are the schema's own (the ledger's, and the temp triggers the
    // store adds); clients cannot create triggers. Internal scopes are the core's
    // own text. Everything else is the client's.
    const bool client = !guard->m_internal && !trigger;
    // Only the main schema: no attached files, no temp tables of the client's.
    if (client && dbName && strcmp(dbName, "main") != 0)
        return guard->deny("语句被拒绝：只能使用结算数据库自身的表 (not authorized: schema " + std::string(dbName) +
                           ")");
    if (client) {
        const bool write = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
        const char* unreadable = nullptr;
        if (action == SQLITE_READ && isUnreadable(a, &unreadable)) return guard->deny(unreadable);
        if (write) {
            if (const ServerTable* t = serverTable(a)) return guard->deny(t->refusal);
        }
        // A site's transfer password protects its money: no workstation overwrites one (the
        // settlement forms only read it).
        if (action == SQLITE_UPDATE && isSiteSecret(a, b))
            return guard->deny(
                "语句被拒绝：网点转账密码不能在工作站上修改 (JY_PWD cannot be changed from a workstation)");
        if (action == SQLITE_READ && isPasswordColumn(a, b)) return SQLITE_IGNORE;
        if (action == SQLITE_READ && isSiteSecret(a, b)) {
            ++guard->m_siteSecretReads;
            if (guard->m_hideSiteSecrets) return SQLITE_IGNORE;
        }
    }
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (!trigger && isSystemTable(a))
            return guard->deny("语句被拒绝：数据库的系统表 " + std::string(a) + " 不能修改 (not authorized)");
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (isForbiddenFunction(b))
            return guard->deny("语句被拒绝：函数 " + std::string(b) + " 不能使用 (not authorized)");
        return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        if (guard->m_internal) return SQLITE_OK;
        return guard->deny("语句被拒绝：事务由连接的 StartTransaction、Commit 和 Rollback 控制 (not authorized)");
    case SQLITE_PRAGMA:
        // The core's statement cache reads the schema cookie to notice a migration.
        if (guard->m_internal && a && strcasecmp(a, "schema_version") == 0 && !b) return SQLITE_OK;
        return guard->deny("语句被拒绝：工作站只能查询、插入、修改和删除结算表的数据 (not authorized)");
    default:
        // DDL, PRAGMA, ATTACH/DETACH, ANALYZE, REINDEX, virtual tables.
        return guard->deny("语句被拒绝：工作站只能查询、插入、修改和删除结算表的数据 (not authorized)");
    }
}

}  // namespace bsrv
