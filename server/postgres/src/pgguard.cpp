/*
 * Decides whether a workstation's statement may run, by throwing a RemoteError with the refusal
 * text or returning quietly. Names are searched in the Oracle text as it was sent; the translation
 * supplies only the statement kind and the target table. Some tables are refused on any mention,
 * others only as the target of a write, and JY_PWD may appear only as a plain column of a simple
 * SELECT. Where the text scan cannot tell, it leans towards refusing. Nothing is kept between
 * calls.
 */
#include "pgguard.h"

#include <cctype>
#include <strings.h>
#include <vector>

#include "remote/remoteserver.h"

namespace bpg {

namespace {
using remote::RemoteError;

// A table name, compared without regard to case, and the message thrown as it stands when that
// table is refused.
struct ServerTable {
    const char* name;
    const char* refusal;
};

constexpr const char* kLoginRefusal =
    "登录记录表 TAB_EMPLOYEE_LOGIN_FAIL 属于服务器，不能在工作站上修改或读取 "
    "(TAB_EMPLOYEE_LOGIN_FAIL cannot be changed from a workstation, nor read)";
constexpr const char* kAuditRefusal =
    "审计记录表 TAB_AUDIT_TRAIL 属于服务器，不能在工作站上读取、修改或删除 "
    "(TAB_AUDIT_TRAIL cannot be read or changed from a workstation)";

// Matched against every identifier in the text, so a mention in a subquery or join is refused as
// well as a write.
constexpr ServerTable kUnreadable[] = {
    {"TAB_EMPLOYEE_LOGIN_FAIL", kLoginRefusal},
    {"TAB_AUDIT_TRAIL", kAuditRefusal},
};

// Refused as write targets only; a SELECT on TAB_EMPLOYEE passes this list. The two unreadable
// tables are repeated here because checkApplyTable() consults no other list.
constexpr ServerTable kServerTables[] = {
    {"TAB_EMPLOYEE",
     "员工表 TAB_EMPLOYEE 不能在工作站上修改：员工和登录口令由管理员在服务器上维护 "
     "(TAB_EMPLOYEE cannot be changed from a workstation)"},
    {"TAB_EMPLOYEE_LOGIN_FAIL", kLoginRefusal},
    {"TAB_AUDIT_TRAIL", kAuditRefusal},
    {"TAB_BALANCE_SUM",
     "日汇总表 TAB_BALANCE_SUM 由帐务规则随结算明细记帐，不能在工作站上修改 "
     "(TAB_BALANCE_SUM cannot be changed from a workstation)"},
    {"TAB_BALANCE_SITEDAY_MONEY",
     "日余额表 TAB_BALANCE_SITEDAY_MONEY 由帐务规则随结算明细记帐，不能在工作站上修改 "
     "(TAB_BALANCE_SITEDAY_MONEY cannot be changed from a workstation)"},
    {"TAB_BALANCE_TIME_SITE",
     "月初余额表 TAB_BALANCE_TIME_SITE 由服务器按时生成，不能在工作站上修改 "
     "(TAB_BALANCE_TIME_SITE cannot be changed from a workstation)"},
    {"ORA_SEQUENCES",
     "序列表 ORA_SEQUENCES 由服务器分配号码，不能在工作站上修改 "
     "(ORA_SEQUENCES cannot be changed from a workstation)"},
};

// The pointer goes into a constant array, so it stays valid for the life of the program; nullptr
// means the table is not restricted.
const ServerTable* serverTable(const std::string& name) {
    for (const ServerTable& t : kServerTables)
        if (strcasecmp(name.c_str(), t.name) == 0) return &t;
    return nullptr;
}

std::string upper(std::string s) {
    // The cast matters for bytes above 127, such as UTF-8 text: toupper is undefined for negative
    // values.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Compares whole identifiers, not substrings: ORDER is found in "ORDER BY X" but not in "SELECT
// ORDER_ID".
bool mentions(const std::string& sql, const char* word) {
    const std::string want = upper(word);
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'') {
            // A doubled quote stays inside the literal: in 'it''s' the test steps over the second
            // quote of the pair and the scan goes on to the last one. An unclosed literal runs to
            // the end of the text.
            for (++i; i < sql.size(); ++i)
                if (sql[i] == '\'' && !(i + 1 < sql.size() && sql[i + 1] == '\'' && ++i)) break;
            ++i;
            continue;
        }
        if (c == '"') {
            const size_t end = sql.find('"', i + 1);
            const std::string name = sql.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            // Quoted names are folded to upper case too, so "jy_pwd" counts as JY_PWD even though
            // SQL would keep them apart.
            if (upper(name) == want) return true;
            i = end == std::string::npos ? sql.size() : end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '$'))
                ++j;
            if (upper(sql.substr(i, j - i)) == want) return true;
            i = j;
            continue;
        }
        ++i;
    }
    return false;
}

bool plainSelectShape(const std::string& sql) {
    // Sorting, grouping or comparing rows could reveal something about a value without showing it,
    // so any of these words disqualifies the statement, even as a quoted column name.
    for (const char* w : {"ORDER", "GROUP", "DISTINCT", "UNION", "INTERSECT", "EXCEPT", "MINUS", "OVER", "WITH",
                          "HAVING", "WINDOW", "CONNECT", "START"})
        if (mentions(sql, w)) return false;
    const std::string u = upper(sql);
    const size_t first = u.find("SELECT");
    // The second SELECT is sought as a bare substring, so a subquery fails the test and so does a
    // column called SELECTED.
    return first != std::string::npos && u.find("SELECT", first + 6) == std::string::npos;
}

namespace {
// The select list of a plain SELECT, split at its top-level commas; false when it cannot be told.
bool selectList(const std::string& sql, std::vector<std::string>* items, size_t* end) {
    *end = sql.size();
    // upper() changes bytes in place and keeps the length, so positions found in u are valid in
    // sql.
    const std::string u = upper(sql);
    size_t at = u.find("SELECT");
    if (at == std::string::npos) return false;
    at += 6;
    int depth = 0;
    std::string item;
    for (size_t i = at; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'') return false;  // literals in the list: not a plain column list
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Only depth 0 separates items: "NVL(A, B), C" gives two items, and the FROM in
        // EXTRACT(YEAR FROM D) does not end the list.
        if (depth == 0 &&
            (c == ',' || (u.compare(i, 5, "FROM ") == 0 && (i == 0 || !std::isalnum((unsigned char)u[i - 1]))))) {
            items->push_back(item);
            item.clear();
            if (c != ',') {
                *end = i;
                return true;
            }
            continue;
        }
        item += c;
    }
    // Without a recognised FROM the whole remainder is the last item and *end stays at the end of
    // the text, so the caller judges all of it as a select item.
    items->push_back(item);
    return true;
}

// [qualifier.]JY_PWD [[AS] alias]
bool bareSecret(const std::string& item) {
    std::vector<std::string> words;
    std::string w;
    for (char c : item) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!w.empty()) words.push_back(upper(w));
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(upper(w));
    if (words.empty()) return false;
    std::string column = words[0];
    // Cuts at the last dot, so S.JY_PWD becomes JY_PWD.
    if (const size_t dot = column.rfind('.'); dot != std::string::npos) column = column.substr(dot + 1);
    if (column != "JY_PWD" && column != "\"JY_PWD\"") return false;
    // "JY_PWD", "JY_PWD P" and "JY_PWD AS P" pass; a dangling "JY_PWD AS" does not, and
    // NVL(JY_PWD, 0) has already failed on its first word.
    if (words.size() == 1) return true;
    if (words.size() == 2) return words[1] != "AS";
    return words.size() == 3 && words[1] == "AS";
}

bool secretOnlyAsColumn(const std::string& sql) {
    if (!plainSelectShape(sql)) return false;
    std::vector<std::string> items;
    size_t end = 0;
    if (!selectList(sql, &items, &end)) return false;
    // "SELECT SITE_NAME, JY_PWD FROM TAB_SITE" passes. Adding "WHERE JY_PWD LIKE ..." fails on the
    // last test, which covers everything from FROM onwards.
    for (const auto& item : items)
        if (mentions(item, "JY_PWD") && !bareSecret(item)) return false;
    return !mentions(sql.substr(end), "JY_PWD");
}
}  // namespace

void checkClientStatement(const std::string& oracleSql, const sqlt::Translation& t) {
    for (const ServerTable& u : kUnreadable)
        if (mentions(oracleSql, u.name)) throw RemoteError(u.refusal);
    // Every kind other than Select counts as a write, so a kind added later is restricted by
    // default.
    const bool write = t.kind != sqlt::StatementKind::Select;
    if (write)
        if (const ServerTable* s = serverTable(t.targetTable)) throw RemoteError(s->refusal);
    // Applies to reads and writes alike, whichever table the column is taken from.
    if (mentions(oracleSql, "PASSWORD_HASH"))
        throw RemoteError(
            "语句被拒绝：登录口令记录不能在工作站上读取或使用 (PASSWORD_HASH cannot be read from a workstation)");
    if (mentions(oracleSql, "JY_PWD")) {
        // Gives the more exact message for an UPDATE of TAB_SITE, wherever in it JY_PWD stands;
        // the general rule below would refuse the statement anyway.
        if (t.kind == sqlt::StatementKind::Update && strcasecmp(t.targetTable.c_str(), "TAB_SITE") == 0)
            throw RemoteError(
                "语句被拒绝：网点转账密码不能在工作站上修改 (JY_PWD cannot be changed from a workstation)");
        // Read anywhere but as a plain result column, the hash could be learnt a piece at a time.
        if (write || !secretOnlyAsColumn(oracleSql))
            throw RemoteError(
                "语句被拒绝：网点转账密码只能作为查询结果读取 (JY_PWD may only be read as a result column)");
    }
}

// Takes a bare table name, since a change log has no statement text to scan.
void checkApplyTable(const std::string& table) {
    if (const ServerTable* s = serverTable(table)) throw RemoteError(s->refusal);
}

}  // namespace bpg
