// The pre-update hook is declared only for builds that have it; Debian's SQLite does.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "audittrail.h"

#include <cstring>
#include <strings.h>

#include "remote/remoteserver.h"
#include "sqlitestatement.h"
#include "sqlt/catalog.h"
#include "statementguard.h"

namespace bsrv {

namespace {
// A missing value and an SQL NULL both give the word NULL. The text is fetched before its length
// because sqlite3_value_text may convert the value, and the length must be that of the converted
// form: integer 42 gives "42", two bytes.
std::string valueText(sqlite3_value* v) {
    if (!v || sqlite3_value_type(v) == SQLITE_NULL) return "NULL";
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_value_bytes(v))) : std::string();
}

// The storage classes must match before the contents are compared, so integer 1 and text "1" count
// as a change. Both pointers must be non-null, which record() tests before it calls.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int ta = sqlite3_value_type(a);
    const int tb = sqlite3_value_type(b);
    if (ta != tb) return false;
    switch (ta) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    // Text and blobs compare byte by byte, so a change of letter case alone counts. The lengths
    // are compared first, which keeps memcmp within both buffers.
    default: {
        const int n = sqlite3_value_bytes(a);
        return n == sqlite3_value_bytes(b) && std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), size_t(n)) == 0;
    }
    }
}

std::string utf8(const QString& s) {
    return s.toStdString();
}
}  // namespace

// Both statements carry IF NOT EXISTS, so a repeated call on a file that already has the table and
// its index changes nothing.
void AuditTrail::ensureTable(sqlite3* db) {
    runInternal(db,
                "CREATE TABLE IF NOT EXISTS TAB_AUDIT_TRAIL ("
                " AUDIT_ID INTEGER PRIMARY KEY,"
                " AUDIT_TIME DATE NOT NULL,"
                " ACTOR_KIND VARCHAR2(20),"
                " EMPLOYEE_CODE VARCHAR2(30),"
                " EMPLOYEE_NAME VARCHAR2(50),"
                " SITE_NAME VARCHAR2(50),"
                " WORKSTATION VARCHAR2(100),"
                " TABLE_NAME VARCHAR2(50) NOT NULL,"
                " KEY_TEXT VARCHAR2(1000),"
                " CHANGE_KIND VARCHAR2(10) NOT NULL,"
                " CHANGED_COLUMNS VARCHAR2(2000));"
                "CREATE INDEX IF NOT EXISTS TAB_AUDIT_TRAIL_I ON TAB_AUDIT_TRAIL (AUDIT_TIME)");
}

// SQLite keeps one pre-update hook per connection, so a second trail on the same connection would
// replace this one. The hook holds the object's address, which therefore must not move.
AuditTrail::AuditTrail(sqlite3* db, const sqlt::Catalog& catalog) : m_db(db), m_catalog(catalog) {
    sqlite3_preupdate_hook(m_db, &AuditTrail::onPreUpdate, this);
}

// Takes the hook off so that SQLite cannot call into a destroyed object. The connection must still
// be open at this point.
AuditTrail::~AuditTrail() {
    sqlite3_preupdate_hook(m_db, nullptr, nullptr);
}

// SQLite calls this before each row changes, while the old values can still be read. Rows are
// skipped when no Watch is alive and when the table is outside the main schema, such as a
// temporary one.
void AuditTrail::onPreUpdate(void* self, sqlite3* db, int op, const char* schema, const char* table,
                             sqlite3_int64 oldRowid, sqlite3_int64 newRowid) {
    auto* trail = static_cast<AuditTrail*>(self);
    // Depth 0 is the client's statement itself; deeper rows are the ledger's triggers at work.
    if (!trail->m_watching || sqlite3_preupdate_depth(db) != 0 || !schema || std::strcmp(schema, "main") != 0) return;
    // An inserted row has only a new rowid; an update or delete is named by the rowid the row had
    // before.
    trail->record(op, table, op == SQLITE_INSERT ? newRowid : oldRowid);
}

void AuditTrail::record(int op, const char* table, sqlite3_int64 rowid) {
    Entry e;
    e.table = table ? table : "";
    e.kind = op == SQLITE_INSERT ? "insert" : op == SQLITE_DELETE ? "delete" : "update";
    // A table the catalog does not know still gets an entry, with its rowid as key and no column
    // names.
    const sqlt::TableInfo* info = m_catalog.findTable(e.table);
    const int count = sqlite3_preupdate_count(m_db);
    // The hook offers no old values for an insert and no new ones for a delete. An update reads
    // the old side here, so its key is the one the row had before the change.
    auto column = [&](int i) {
        sqlite3_value* v = nullptr;
        if (op == SQLITE_INSERT)
            sqlite3_preupdate_new(m_db, i, &v);
        else
            sqlite3_preupdate_old(m_db, i, &v);
        return v;
    };
    // Columns are matched by position, up to the shorter of the two counts. The outer loop follows
    // the order of the primary key, so key columns A and B holding 1 and 2 give "A=1, B=2".
    if (info) {
        e.table = info->name;
        for (const std::string& k : info->primaryKey)
            for (int i = 0; i < count && i < int(info->columns.size()); ++i)
                if (strcasecmp(info->columns[size_t(i)].name.c_str(), k.c_str()) == 0) {
                    if (!e.key.empty()) e.key += ", ";
                    e.key += k + "=" + valueText(column(i));
                }
        // An update that leaves every value as it was still gets an entry, with an empty column
        // list.
        if (op == SQLITE_UPDATE)
            for (int i = 0; i < count && i < int(info->columns.size()); ++i) {
                sqlite3_value* before = nullptr;
                sqlite3_value* after = nullptr;
                sqlite3_preupdate_old(m_db, i, &before);
                sqlite3_preupdate_new(m_db, i, &after);
                if (before && after && !sameValue(before, after)) {
                    if (!e.columns.empty()) e.columns += ",";
                    e.columns += info->columns[size_t(i)].name;
                }
            }
    }
    if (e.key.empty()) e.key = "rowid=" + std::to_string(rowid);
    m_pending.push_back(std::move(e));
}

// With five entries pending, a mark of 3 drops the last two. A mark at or past the end does
// nothing, so a mark taken before a flush does no harm after it.
void AuditTrail::discardFrom(size_t mark) {
    if (mark < m_pending.size()) m_pending.resize(mark);
}

// Only the pointer to kind is kept, so the text must live until the entry is flushed or discarded;
// a string literal does.
void AuditTrail::add(const std::string& table, const char* kind, std::string key) {
    m_pending.push_back(Entry{table, kind, std::move(key), {}});
}

void AuditTrail::flush(StatementGuard& guard, const QDateTime& at, const SessionActor& actor,
                       const QString& workstation) {
    if (m_pending.empty()) return;
    StatementGuard::Internal internal(guard);
    // Prepared at the first flush that has entries, then reused for as long as the trail lives.
    if (!m_insert)
        m_insert = std::make_unique<SqliteStatement>(
            m_db,
            "INSERT INTO TAB_AUDIT_TRAIL (AUDIT_TIME, ACTOR_KIND, EMPLOYEE_CODE, EMPLOYEE_NAME, SITE_NAME, "
            "WORKSTATION, TABLE_NAME, KEY_TEXT, CHANGE_KIND, CHANGED_COLUMNS) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    sqlite3_stmt* s = m_insert->get();
    const std::string time = utf8(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const char* kind = actor.kind == SessionActor::Kind::Employee        ? "employee"
                       : actor.kind == SessionActor::Kind::Administrator ? "administrator"
                                                                         : nullptr;
    const std::string code = utf8(actor.code), name = utf8(actor.name), site = utf8(actor.site),
                      where = utf8(workstation);
    // SQLITE_STATIC means SQLite does not copy the text, so each string must outlive the step that
    // uses it: the locals last to the end of the function and the entries until the list is
    // cleared. Empty text is stored as NULL.
    auto text = [s](int i, const std::string& v) {
        if (v.empty())
            sqlite3_bind_null(s, i);
        else
            sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_STATIC);
    };
    // No Watch may be alive during this loop. The INSERT itself passes through onPreUpdate, and
    // record() would then append to the list being walked.
    for (const Entry& e : m_pending) {
        sqlite3_reset(s);
        text(1, time);
        if (kind)
            sqlite3_bind_text(s, 2, kind, -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(s, 2);
        text(3, code);
        text(4, name);
        text(5, site);
        text(6, where);
        text(7, e.table);
        text(8, e.key);
        sqlite3_bind_text(s, 9, e.kind, -1, SQLITE_STATIC);
        text(10, e.columns);
        m_insert->step();
    }
    sqlite3_reset(s);
    // Cleared only after the last row, so an exception on the way leaves all entries pending.
    m_pending.clear();
}

}  // namespace bsrv
