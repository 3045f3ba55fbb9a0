/*
 * Turns SQLite failures into sentences for clerks. refusalMessage sorts by result code: constraint
 * failures go on to constraintRefusal, which recognises SQLite's message by its opening words, and
 * the builders for unique and not-null failures split off the table and column names after the
 * colon and replace them through two lookup tables. A full disk and failures of the server get
 * fixed sentences while the database's text is logged. Whatever matches none of this comes back as
 * the database's own text. Nothing is remembered between calls.
 */
#include "refusals.h"

#include <QLoggingCategory>
#include <QStringList>

// Same category name as in session.cpp, so one logging rule covers both.
Q_LOGGING_CATEGORY(lcRefusals, "balance.core")

namespace bsrv {

namespace {
struct Label {
    const char* name;
    const char* words;
};

// What the forms call the records and the fields a key is made of.
constexpr Label kTables[] = {
    {"TAB_BALANCE_ACCOUNT", "结算帐户"},
    {"TAB_BALANCE_ACCOUNT1", "帐户"},
    {"TAB_BALANCE_AT", "转帐帐户"},
    {"TAB_BALANCE_TYPE", "结算类型"},
    {"TAB_TRANS_TYPE", "中转费类型"},
    {"TAB_BALANCE_FEE", "固定费用"},
    {"TAB_BALANCE_DETAIL", "结算明细"},
    {"TAB_BALANCE_DETAIL1", "结算明细"},
    {"TAB_BALANCE_DETAIL_EMP", "职员明细"},
    {"TAB_TRANSFER_DETAIL", "转帐明细"},
    {"TAB_SITE", "网点资料"},
    {"TAB_CFT_LOWMONEY", "最低金额设置"},
    {"TAB_SITE_ACCOUNT", "支付帐户"},
    {"TAB_BILL", "运单"},
    {"TAB_ACCOUNT_LIST", "帐户清单"},
    {"TAB_PAY_MODE", "付款方式"},
    {"TAB_SERVICMODE", "服务方式"},
};
constexpr Label kColumns[] = {
    {"CENTER_NAME", "财务中心"},
    {"SITE_NAME", "网点"},
    {"BALANCE_TYPE", "结算类型"},
    {"BALANCE_CODE", "类型编码"},
    {"GUID", "单据编号"},
    {"EMPLOYEE_CODE", "职员编号"},
    {"SITE_CODE", "网点编号"},
    {"BILL_CODE", "单号"},
    {"PAYMENT_TYPE", "支付方式"},
    {"TYPE", "类型"},
    {"BALANCE_DATE", "结算日期"},
    {"BALANCE_ORDER", "流水号"},
    {"SELECT_TIME", "时间"},
    {"BALANCE_CUR_MONEY", "金额"},
    {"BALANCE_CONFIRM_MONEY", "确认金额"},
};

QString words(const Label* begin, const Label* end, const QString& name) {
    for (const Label* l = begin; l != end; ++l)
        if (name.compare(QLatin1StringView(l->name), Qt::CaseInsensitive) == 0) return QString::fromUtf8(l->words);
    // A name without an entry comes back as it is, so a table added to the schema shows its
    // database name until it gets a row above.
    return name;
}
QString tableWords(const QString& t) {
    return words(std::begin(kTables), std::end(kTables), t);
}
QString columnWords(const QString& c) {
    return words(std::begin(kColumns), std::end(kColumns), c);
}

// "UNIQUE constraint failed: T.A, T.B" → table T, columns A and B.
void splitColumns(const QString& text, QString* table, QStringList* columns) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) return;
    for (const QString& part : text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        const qsizetype dot = p.indexOf(QLatin1Char('.'));
        // A unique index on an expression is reported as index 'NAME', with no dot. Table and
        // columns then stay empty, and the callers must cope with that.
        if (dot < 0) continue;
        *table = p.left(dot);
        columns->append(p.mid(dot + 1));
    }
}

QString quoted(const QString& v) {
    return QStringLiteral("“%1”").arg(v);
}

// Chooses between three sentences: with the typed values, with the column names only, or with the
// record alone when the text named no column.
std::string uniqueMessage(const QString& text, const ColumnValues& values) {
    QString table;
    QStringList columns;
    splitColumns(text, &table, &columns);
    QStringList named;
    QStringList typed;
    for (const QString& c : columns) {
        named.append(columnWords(c));
        // An empty std::function would throw when called, so it is tested first; an unknown value
        // then looks the same as an empty one.
        const QString v = values ? values(c) : QString();
        if (!v.isEmpty()) typed.append(columnWords(c) + quoted(v));
    }
    const QString record = tableWords(table);
    // Values are shown only when every column of the key has one. With SITE_CODE known and GUID
    // unknown, typed holds 1 entry against 2 columns, and the sentence below names both fields
    // without values.
    if (!typed.isEmpty() && typed.size() == columns.size())
        return QStringLiteral("保存被拒绝：%1已存在（%2），不能重复添加")
            .arg(record, typed.join(QStringLiteral("，")))
            .toStdString();
    if (named.isEmpty()) return QStringLiteral("保存被拒绝：%1已存在，不能重复添加").arg(record).toStdString();
    return QStringLiteral("保存被拒绝：已有相同%1的%2，不能重复添加")
        .arg(named.join(QStringLiteral("、")), record)
        .toStdString();
}

std::string notNullMessage(const QString& text) {
    QString table;
    QStringList columns;
    splitColumns(text, &table, &columns);
    // SQLite names a single column in this message, so the first is enough; without one, general
    // words for a required field stand in.
    const QString column = columns.isEmpty() ? QStringLiteral("必填字段") : quoted(columnWords(columns.first()));
    return QStringLiteral("保存被拒绝：%1的%2不能为空").arg(tableWords(table), column).toStdString();
}

// Expects the primary code, the low byte of an extended one. Codes not listed, such as
// SQLITE_BUSY, keep the database's text in refusalMessage.
bool isServerFailure(int primary) {
    switch (primary) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL:
    case SQLITE_NOLFS:
    case SQLITE_FULL:
        return true;
    default:
        return false;
    }
}
}  // namespace

// Works from the text alone, because some callers have no result code; the wording of SQLite's
// messages is therefore part of what this relies on.
std::optional<std::string> constraintRefusal(const std::string& databaseText, const ColumnValues& values) {
    const QString text = QString::fromStdString(databaseText);
    auto starts = [&](const char* prefix) { return text.startsWith(QLatin1StringView(prefix)); };
    std::optional<std::string> words;
    if (starts("UNIQUE constraint failed") || starts("PRIMARY KEY constraint failed"))
        words = uniqueMessage(text, values);
    else if (starts("NOT NULL constraint failed"))
        words = notNullMessage(text);
    else if (starts("FOREIGN KEY constraint failed"))
        words = "保存被拒绝：引用的记录不存在，或此记录仍被其他数据使用";
    else if (starts("CHECK constraint failed"))
        words = "保存被拒绝：数据不符合规则，请检查输入的内容";
    // Only recognised refusals are logged here; for other text the caller gets nothing back and
    // decides itself.
    if (words) qCInfo(lcRefusals, "refused: %s", qPrintable(text));
    return words;
}

std::string serverFailure(const char* what, const std::string& detail) {
    qCWarning(lcRefusals, "%s: %s", what, detail.c_str());
    return "服务器处理数据时出错，请稍后再试；如仍不行请联系管理员（原因已记入服务器日志）(server error)";
}

std::string refusalMessage(sqlite3* db, int rc, const ColumnValues& values) {
    // The connection's extended code, when it is about this failure.
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // The low byte of an extended code is its primary code: 2067 (unique) & 0xff is 19,
    // SQLITE_CONSTRAINT, so it fits an rc of 19 and is kept. If the connection's last error has
    // another low byte, it belongs to a different call and rc is used instead.
    if ((code & 0xff) != (rc & 0xff)) code = rc;
    const char* raw = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const QString text = QString::fromUtf8(raw ? raw : sqlite3_errstr(rc));
    if ((code & 0xff) == SQLITE_CONSTRAINT) {
        // RAISE texts (the ledger's triggers, the store's functions) are written for the clerk.
        if (code == SQLITE_CONSTRAINT_TRIGGER || code == SQLITE_CONSTRAINT_FUNCTION) return text.toStdString();
        // A constraint text with an unfamiliar opening passes through unchanged.
        if (auto words = constraintRefusal(text.toStdString(), values)) return *words;
        return text.toStdString();
    }
    // Asked before isServerFailure, which lists SQLITE_FULL too, so that a full disk gets its own
    // sentence and not the general one.
    if ((code & 0xff) == SQLITE_FULL) {
        qCWarning(lcRefusals, "database full: %s", qPrintable(text));
        return "服务器磁盘已满，数据没有保存，请联系管理员 (disk full)";
    }
    if (isServerFailure(code & 0xff)) return serverFailure("database failure", text.toStdString());
    return text.toStdString();
}

}  // namespace bsrv
