/*
 * Decides whether a value may enter a column, and writes the same decision as SQL triggers. The
 * rules namespace holds the predicates and refusal texts; TableRules reads a table's declared
 * types once in its constructor, check() applies the predicates to a single value, and
 * triggerSql() spells the conditions out in SQL with the same texts. The C++ and SQL forms are
 * written separately, so a limit or formula changed in one must be changed in the other.
 * columnRuleTriggersSql() joins the triggers of a database's ruled tables into one script and
 * leaves running it to the caller.
 */
#include "bstore/columnrules.h"

#include "bstore/database.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace bstore {

namespace rules {

// Also the answer for text in a money column: amountRefusal() and the first money WHEN of the
// triggers treat it as no number.
std::string notFinite(std::string_view column) {
    return "字段 " + std::string(column) + " 的值不是有限的数字，不能保存！";
}

std::string amountTooLarge(std::string_view column) {
    return "字段 " + std::string(column) + " 的金额超出帐务允许的范围（绝对值须小于100000000），不能保存！";
}

std::string amountTooFine(std::string_view column) {
    return "字段 " + std::string(column) + " 的金额比百万分之一更精细（最多六位小数），不能保存！";
}

std::string notADate(std::string_view column) {
    return "字段 " + std::string(column) + " 的值不是有效的日期时间（格式 YYYY-MM-DD HH:MM:SS），不能保存！";
}

std::string textTooLong(std::string_view column, int units) {
    return "字段 " + std::string(column) + " 最多" + std::to_string(units) +
           "个字符（一个汉字算两个），输入的内容过长！";
}

// Worked example: one ASCII letter and one Chinese character are 2 characters and 4 bytes, so (2 +
// 4 + 1) / 2 = 3 units. The added 1 rounds up: a two-byte character gives (1 + 2 + 1) / 2 = 2.
int textUnits(std::string_view utf8) {
    // length() counts characters up to a NUL, each lead byte with its continuation bytes; the
    // byte count is the whole text (CAST AS BLOB).
    long chars = 0;
    for (size_t i = 0; i < utf8.size() && utf8[i] != '\0';) {
        const auto c = static_cast<unsigned char>(utf8[i++]);
        // A lead byte takes its continuation bytes (10xxxxxx) with it. A stray continuation byte
        // is below 0xC0 and counts as a character of its own.
        if (c >= 0xC0)
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return int((chars + long(utf8.size()) + 1) / 2);
}

bool isDateTime(std::string_view t) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
    // Reads exactly n digits; a sign or a space fails, which a library number parser might let
    // through.
    auto number = [&](size_t at, size_t n, int& out) {
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
        !number(17, 2, s))
        return false;
    static const int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12) return false;
    // Gregorian rule: 2000 is a leap year, 1900 is not, so '1900-02-29 00:00:00' is refused.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int last = daysIn[mo - 1] + (mo == 2 && leap ? 1 : 0);
    // Hour 24 and second 60 are refused; the trigger's round trip through julianday() must agree
    // with this.
    return d >= 1 && d <= last && h < 24 && mi < 60 && s < 60;
}

namespace {
// SQLite's round(x) for the values in question (|x| far below 2^52).
double sqliteRound(double r) {
    // The cast cuts toward zero, so adding half with the value's own sign rounds halves away from
    // zero: 2.5 becomes 3 and -2.5 becomes -3.
    return double(static_cast<sqlite3_int64>(r + (r < 0 ? -0.5 : 0.5)));
}
}  // namespace

// The order matters: the magnitude test comes before rounding, so millionths stay below 10^14 and
// fit the integer cast in sqliteRound().
std::optional<std::string> amountRefusal(std::string_view column, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (const auto* i = std::get_if<int64_t>(&v)) {
        // Compared on both sides instead of through an absolute value, which the smallest int64_t
        // does not have. An integer has no fraction, so fineness needs no test.
        if (*i >= int64_t(kAmountLimit) || *i <= -int64_t(kAmountLimit)) return amountTooLarge(column);
        return std::nullopt;
    }
    const auto* d = std::get_if<double>(&v);
    if (!d || !std::isfinite(*d)) return notFinite(column);
    if (std::fabs(*d) >= kAmountLimit) return amountTooLarge(column);
    const double micros = *d * 1000000;
    const double whole = sqliteRound(micros);
    // 1.2345675 is 1234567.5 millionths, half away from a whole one, and is refused. The test for
    // whole == 0 catches tiny values the slack would let pass: 0.00000004 is 0.04 millionths,
    // within 0.05 of zero.
    if (*d != 0 && (whole == 0 || std::fabs(micros - whole) >= kMillionthSlack)) return amountTooFine(column);
    return std::nullopt;
}

}  // namespace rules

namespace {

// The tables whose columns carry ledger money, and those the ledger alone writes (their values
// come from checked details; a trigger there would cost every booking).
const char* const kMoneyTables[] = {"TAB_BALANCE_DETAIL", "TAB_BALANCE_DETAIL1", "TAB_BALANCE_DETAIL_EMP",
                                    "TAB_TRANSFER_DETAIL"};
// These names mean money only together with a table listed above; elsewhere the declared type
// alone picks the rule.
const char* const kMoneyColumns[] = {"BALANCE_CONFIRM_MONEY", "BALANCE_CUR_MONEY"};
const char* const kUnruledTables[] = {"TAB_BALANCE_SUM", "TAB_BALANCE_SITEDAY_MONEY", "TAB_BALANCE_TIME_SITE",
                                      "ORA_SEQUENCES", "TAB_EMPLOYEE_LOGIN_FAIL"};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Makes an SQL string literal; a single quote inside is doubled so it does not end the literal.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// VARCHAR2(n) / VARCHAR(n) / CHAR(n): n, else 0.
int declaredLength(const std::string& type) {
    const std::string t = upper(type);
    if (t.find("CHAR") == std::string::npos) return 0;
    const size_t open = t.find('(');
    if (open == std::string::npos) return 0;
    // atoi stops at the first non-digit, so "VARCHAR2(50)" gives 50. A length that does not start
    // with a number gives 0, which the constructor takes as no length rule.
    return std::atoi(t.c_str() + open + 1);
}

}  // namespace

bool TableRules::isMoneyColumn(std::string_view table, std::string_view column) {
    bool moneyTable = false;
    for (const char* t : kMoneyTables) moneyTable = moneyTable || strcasecmp(std::string(table).c_str(), t) == 0;
    if (!moneyTable) return false;
    for (const char* c : kMoneyColumns)
        if (strcasecmp(std::string(column).c_str(), c) == 0) return true;
    return false;
}

// Prepares the query without stepping it: names and declared types are known after the prepare,
// and no row is read.
TableRules::TableRules(sqlite3* db, const std::string& table) : table_(table) {
    // The declared types as a statement reports them (no PRAGMA: session connections refuse it).
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT * FROM " + quoted(table) + " LIMIT 0";
    // Qualified because the member check() hides the namespace's function of the same name.
    bstore::check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), "columns");
    const int n = sqlite3_column_count(stmt);
    for (int index = 0; index < n; ++index) {
        const std::string name = sqlite3_column_name(stmt, index);
        const char* typeText = sqlite3_column_decltype(stmt, index);
        // SQLite reports a null type for a column declared without one; the empty string then
        // matches no type rule.
        const std::string type = upper(typeText ? typeText : "");
        Rule rule{Rule::Kind::Text, name, index, 0};
        bool ruled = true;
        // Money is tested before the declared type, so a money column gets the amount rules
        // whatever its type says.
        if (isMoneyColumn(table, name))
            rule.kind = Rule::Kind::Money;
        else if (type == "DATE")
            rule.kind = Rule::Kind::Date;
        else if ((rule.units = declaredLength(type)) > 0)
            rule.kind = Rule::Kind::Text;
        else
            ruled = false;
        // One entry per table column, ruled or not, so a table position indexes ruleOf_ directly.
        // The entry must be taken before the push, while size() is still the new rule's index.
        ruleOf_.push_back(ruled ? int(rules_.size()) : -1);
        if (ruled) rules_.push_back(rule);
    }
    sqlite3_finalize(stmt);
}

std::optional<std::string> TableRules::check(int index, const Value& v) const {
    // A position outside the table, or a column without a rule, accepts any value.
    if (index < 0 || size_t(index) >= ruleOf_.size() || ruleOf_[size_t(index)] < 0) return std::nullopt;
    const Rule& rule = rules_[size_t(ruleOf_[size_t(index)])];
    switch (rule.kind) {
    case Rule::Kind::Money:
        return rules::amountRefusal(rule.column, v);
    case Rule::Kind::Date:
        // NULL passes, but a number is refused even though SQLite could read it as a date.
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        if (const auto* s = std::get_if<std::string>(&v); s && rules::isDateTime(*s)) return std::nullopt;
        return rules::notADate(rule.column);
    case Rule::Kind::Text:
        // Only text is measured; NULL and numbers pass, as the typeof test in the trigger lets
        // them.
        if (const auto* s = std::get_if<std::string>(&v); s && rules::textUnits(*s) > rule.units)
            return rules::textTooLong(rule.column, rule.units);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string TableRules::triggerSql() const {
    // Without rules there would be a CASE with no WHEN and an UPDATE OF with no columns, neither
    // of which is valid SQL.
    if (rules_.empty()) return {};
    // One CASE per statement: a refusal in a column's WHEN names that column; the order of the
    // WHENs is the order DetailBooking checks them in.
    auto conditions = [&](bool onUpdate) {
        std::string out = "  SELECT CASE\n";
        for (const Rule& r : rules_) {
            const std::string x = "NEW." + quoted(r.column);
            // On update a rule looks only at a value that really changes, so a row holding an
            // older, unfit value can still be rewritten with it. IS NOT also compares NULLs, where
            // <> would yield NULL.
            const std::string changed = onUpdate ? x + " IS NOT OLD." + quoted(r.column) + " AND " : "";
            switch (r.kind) {
            case Rule::Kind::Text:
                out += "    WHEN " + changed + "typeof(" + x + ") = 'text' AND (length(" + x + ") + length(CAST(" + x +
                       " AS BLOB)) + 1) / 2 > " + std::to_string(r.units) + " THEN RAISE(ABORT, " +
                       literal(rules::textTooLong(r.column, r.units)) + ")\n";
                break;
            case Rule::Kind::Date:
                // The round trip normalizes impossible dates: '2023-02-30 00:00:00' comes back as
                // '2023-03-02 00:00:00', differs from the input and is refused.
                out += "    WHEN " + changed + x + " IS NOT NULL AND (typeof(" + x +
                       ") <> 'text' OR datetime(julianday(" + x + ")) IS NOT " + x + ") THEN RAISE(ABORT, " +
                       literal(rules::notADate(r.column)) + ")\n";
                break;
            case Rule::Kind::Money:
                // Must stay ahead of the size test: abs() of non-numeric text is 0, which would
                // pass the limits, and an infinity would be reported as merely too large.
                out += "    WHEN " + changed + x + " IS NOT NULL AND (typeof(" + x +
                       ") NOT IN ('integer', 'real') OR abs(" + x + ") > 1.7976931348623157e308) THEN RAISE(ABORT, " +
                       literal(rules::notFinite(r.column)) + ")\n";
                out += "    WHEN " + changed + "abs(" + x + ") >= 100000000 THEN RAISE(ABORT, " +
                       literal(rules::amountTooLarge(r.column)) + ")\n";
                // The literals here and in the size test repeat kAmountLimit and kMillionthSlack
                // and must change with them.
                out += "    WHEN " + changed + x + " <> 0 AND (round(" + x + " * 1000000) = 0 OR abs(" + x +
                       " * 1000000 - round(" + x + " * 1000000)) >= 0.05) THEN RAISE(ABORT, " +
                       literal(rules::amountTooFine(r.column)) + ")\n";
                break;
            }
        }
        return out + "  END;\n";
    };
    std::string columns;
    for (const Rule& r : rules_) columns += (columns.empty() ? "" : ", ") + quoted(r.column);
    const std::string name = "BSTORE_RULES_" + table_;
    // IF NOT EXISTS keeps triggers already in the file, so new rule text does not replace theirs.
    // hasColumnRules() in database.cpp finds them by the BSTORE_RULES_ prefix.
    return "CREATE TRIGGER IF NOT EXISTS " + quoted(name + "_I") + " BEFORE INSERT ON " + quoted(table_) + "\nBEGIN\n" +
           conditions(false) + "END;\n" + "CREATE TRIGGER IF NOT EXISTS " + quoted(name + "_U") + " BEFORE UPDATE OF " +
           columns + " ON " + quoted(table_) + "\nBEGIN\n" + conditions(true) + "END;\n";
}

std::string columnRuleTriggersSql(sqlite3* db) {
    // Names are collected and the query finalized before TableRules prepares statements of its
    // own. SQLite's internal tables are left out because they cannot carry triggers.
    std::vector<std::string> tables;
    {
        sqlite3_stmt* stmt = nullptr;
        check(db,
              sqlite3_prepare_v2(db,
                                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                                 "ORDER BY name",
                                 -1, &stmt, nullptr),
              "tables");
        while (sqlite3_step(stmt) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    std::string sql;
    for (const std::string& t : tables) {
        bool unruled = false;
        for (const char* u : kUnruledTables) unruled = unruled || strcasecmp(t.c_str(), u) == 0;
        if (!unruled) sql += TableRules(db, t).triggerSql();
    }
    return sql;
}

}  // namespace bstore
