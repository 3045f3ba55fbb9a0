#include "pgapplier.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "bstore/columnrules.h"
#include "changevalues.h"
#include "refusals.h"

namespace bpg {

namespace {
using remote::RemoteError;

std::string text(const QString& s) {
    return s.toStdString();
}

using bsrv::changevalues::dateText;
using bsrv::changevalues::isEmpty;
using bsrv::changevalues::quoted;

QString realText(double d) {
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// The value as its column takes it, as text for libpq; refused with the column's name.
Param param(const QVariant& v, sqlt::ColType type, const QString& column) {
    if (isEmpty(v)) return std::nullopt;
    if (type == sqlt::ColType::Date) return text(dateText(v, column));
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return std::to_string(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        if (!std::isfinite(v.toDouble())) throw RemoteError(bstore::rules::notFinite(text(column)));
        return text(realText(v.toDouble()));
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        if (type == sqlt::ColType::Number)
            throw RemoteError(text(QStringLiteral("字段 %1 是数字，不能写入日期").arg(column)));
        return text(dateText(v, column));
    default:
        break;
    }
    const QString s = v.toString();
    if (type == sqlt::ColType::Number) {
        const QString t = s.trimmed();
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (ok) return std::to_string(i);
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d)) throw RemoteError(bstore::rules::notFinite(text(column)));
        return text(realText(d));
    }
    return text(s);
}

const QVariant& valueAt(const remote::Row& row, int field) {
    static const QVariant null;
    return field < row.size() ? row.at(field) : null;
}

QString shownValue(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 2);
    return v.toString().left(60);
}

bool isSiteSecret(const QString& table, const QString& column) {
    return table.compare(QLatin1StringView("TAB_SITE"), Qt::CaseInsensitive) == 0 &&
           column.compare(QLatin1StringView("JY_PWD"), Qt::CaseInsensitive) == 0;
}

// "Key ("A", "B")=(x, y) already exists." → A, B
QStringList keyColumns(const std::string& detail) {
    QStringList columns;
    const QString d = QString::fromStdString(detail);
    const qsizetype open = d.indexOf(QLatin1Char('('));
    const qsizetype close = d.indexOf(QLatin1String(")="));
    if (open < 0 || close <= open) return columns;
    for (QString part : d.mid(open + 1, close - open - 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"'))) part = part.mid(1, part.size() - 2);
        columns.append(part);
    }
    return columns;
}
}  // namespace

std::string refusalText(const PgError& e, const std::function<QString(const QString&)>& values) {
    const std::string& s = e.sqlstate;
    const QString table = QString::fromStdString(e.table);
    auto sqliteShaped = [&](const char* prefix, const QStringList& columns) {
        QStringList qualified;
        for (const QString& c : columns) qualified.append(table + QLatin1Char('.') + c);
        return std::string(prefix) + ": " + text(qualified.join(QStringLiteral(", ")));
    };
    // The ledger's triggers and the runtime's functions raise texts written for the clerk.
    if (s == "P0001") return e.what();
    if (s == "23505")
        return bsrv::constraintRefusal(sqliteShaped("UNIQUE constraint failed", keyColumns(e.detail)), values)
            .value_or(e.what());
    if (s == "23502")
        return bsrv::constraintRefusal(
                   sqliteShaped("NOT NULL constraint failed", QStringList{QString::fromStdString(e.column)}), values)
            .value_or(e.what());
    if (s == "23503") return *bsrv::constraintRefusal("FOREIGN KEY constraint failed");
    if (s == "23514") return *bsrv::constraintRefusal("CHECK constraint failed");
    if (s == "22001") return "保存被拒绝：输入的内容超过字段允许的长度 (value too long)";
    if (s.rfind("22", 0) == 0) return "保存被拒绝：输入的值不符合字段的类型或范围 (" + std::string(e.what()) + ")";
    if (s == "53100") return "服务器磁盘已满，数据没有保存，请联系管理员 (disk full)";
    return bsrv::serverFailure("database failure", e.what());
}

PgApplier::PgApplier(const sqlt::TableInfo& table, const QList<remote::FieldDef>& fields)
    : m_table(QString::fromStdString(table.name)) {
    for (int i = 0; i < fields.size(); ++i) {
        const remote::FieldDef& f = fields.at(i);
        if (!f.inUpdateTable) continue;
        for (const sqlt::ColumnInfo& c : table.columns) {
            const QString name = QString::fromStdString(c.name);
            if (name.compare(f.name, Qt::CaseInsensitive) != 0) continue;
            bool key = false;
            for (const std::string& k : table.primaryKey)
                key = key || QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0;
            m_columns.push_back(Column{i, name, c.type, key});
        }
    }
    if (table.primaryKey.empty()) throw RemoteError(text(QStringLiteral("表 %1 没有主键，不能保存修改").arg(m_table)));
    for (const std::string& k : table.primaryKey) {
        const Column* found = nullptr;
        for (const Column& c : m_columns)
            if (c.name.compare(QString::fromStdString(k), Qt::CaseInsensitive) == 0) found = &c;
        m_key.push_back(found);
    }
}

void PgApplier::requireKey() const {
    int next = 1;
    keyCondition(next);
}

QString PgApplier::keyCondition(int& next) const {
    QStringList parts;
    for (const Column* k : m_key) {
        if (!k) throw RemoteError(text(QStringLiteral("表 %1 的主键字段不在数据集中，不能保存修改").arg(m_table)));
        parts.append(quoted(k->name) + QLatin1StringView(" = $") + QString::number(next++));
    }
    return parts.join(QLatin1StringView(" AND "));
}

void PgApplier::keyParams(const remote::Row& row, std::vector<Param>& params) const {
    for (const Column* k : m_key) {
        const QVariant& v = valueAt(row, k->field);
        if (isEmpty(v)) throw RemoteError(text(QStringLiteral("主键字段 %1 为空，找不到要保存的记录").arg(k->name)));
        params.push_back(param(v, k->type, k->name));
    }
}

bool PgApplier::changed(const Column& c, const remote::ChangeRecord& change) const {
    if (!change.changed.isEmpty()) return c.field < change.changed.size() && change.changed.at(c.field);
    return valueAt(change.oldValues, c.field) != valueAt(change.newValues, c.field);
}

std::string PgApplier::keyText(const remote::Row& row) const {
    QStringList parts;
    for (const Column* k : m_key)
        if (k) parts.append(k->name + QLatin1Char('=') + valueAt(row, k->field).toString());
    return text(parts.join(QStringLiteral(", ")));
}

std::string PgApplier::changedColumns(const remote::ChangeRecord& change) const {
    QStringList names;
    for (const Column& c : m_columns)
        if (changed(c, change)) names.append(c.name);
    return text(names.join(QLatin1Char(',')));
}

std::string PgApplier::refusal(const PgError& e, const remote::ChangeRecord& change) const {
    const remote::Row& row = change.kind == remote::ChangeRecord::Kind::Delete ? change.oldValues : change.newValues;
    return refusalText(e, [&](const QString& name) {
        for (const Column& c : m_columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0) return shownValue(valueAt(row, c.field));
        return QString();
    });
}

void PgApplier::write(PgConn& c, const remote::ChangeRecord& change) {
    const Statement st = build(change);
    if (st.sql.empty()) return;
    const PgResult r = c.exec(st.sql, st.params);
    if (st.mustHit && r.affected() == 0) throw RemoteError(missingRow(c, change));
}

std::string PgApplier::missingRow(PgConn& c, const remote::ChangeRecord& change) const {
    std::vector<Param> key;
    keyParams(change.oldValues, key);
    int next = 1;
    const QString probe =
        QLatin1StringView("SELECT 1 FROM ") + quoted(m_table) + QLatin1StringView(" WHERE ") + keyCondition(next);
    const bool exists = c.exec(text(probe), key).rows() > 0;
    return exists ? "记录已被其他用户修改，请刷新后重试" : "记录已被其他用户删除，请刷新后重试";
}

PgApplier::InsertRow PgApplier::insertRow(const remote::ChangeRecord& change) const {
    InsertRow row;
    row.cells.reserve(m_columns.size());
    row.given.reserve(m_columns.size());
    for (const Column& col : m_columns) {
        const QVariant& v = valueAt(change.newValues, col.field);
        const bool given = !isEmpty(v);
        row.cells.push_back(given ? param(v, col.type, col.name) : Param());
        row.given.push_back(given);
    }
    return row;
}

size_t PgApplier::bulkRows() const {
    // well below the 65535 parameters of one statement
    return std::clamp<size_t>(30000 / std::max<size_t>(1, m_columns.size()), 1, 1000);
}

PgApplier::Statement PgApplier::insertMany(const std::vector<InsertRow>& rows) const {
    std::vector<bool> used(m_columns.size(), false);
    for (const InsertRow& r : rows)
        for (size_t k = 0; k < m_columns.size(); ++k) used[k] = used[k] || r.given[k];
    QStringList names;
    for (size_t k = 0; k < m_columns.size(); ++k)
        if (used[k]) names.append(quoted(m_columns[k].name));
    if (names.isEmpty()) return {};
    std::string sql = text(QLatin1StringView("INSERT INTO ") + quoted(m_table) + QLatin1StringView(" (") +
                           names.join(QLatin1StringView(", ")) + QLatin1StringView(") VALUES "));
    std::vector<Param> params;
    params.reserve(rows.size() * size_t(names.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        sql += r ? ", (" : "(";
        bool first = true;
        for (size_t k = 0; k < m_columns.size(); ++k) {
            if (!used[k]) continue;
            if (!first) sql += ", ";
            first = false;
            if (!rows[r].given[k]) {
                sql += "DEFAULT";
                continue;
            }
            params.push_back(rows[r].cells[k]);
            sql += '$' + std::to_string(params.size());
        }
        sql += ')';
    }
    return {std::move(sql), std::move(params), false};
}

PgApplier::Statement PgApplier::build(const remote::ChangeRecord& change) const {
    std::vector<Param> params;
    QString sql;
    bool mustHit = true;
    switch (change.kind) {
    case remote::ChangeRecord::Kind::Insert: {
        InsertRow row = insertRow(change);
        QStringList names, marks;
        for (size_t k = 0; k < m_columns.size(); ++k) {
            if (!row.given[k]) continue;  // the column's default
            names.append(quoted(m_columns[k].name));
            params.push_back(std::move(row.cells[k]));
            marks.append(QLatin1Char('$') + QString::number(params.size()));
        }
        if (names.isEmpty())
            sql = QLatin1StringView("INSERT INTO ") + quoted(m_table) + QLatin1StringView(" DEFAULT VALUES");
        else
            sql = QLatin1StringView("INSERT INTO ") + quoted(m_table) + QLatin1StringView(" (") +
                  names.join(QLatin1StringView(", ")) + QLatin1StringView(") VALUES (") +
                  marks.join(QLatin1StringView(", ")) + QLatin1Char(')');
        mustHit = false;
        break;
    }
    case remote::ChangeRecord::Kind::Modify: {
        QStringList sets;
        std::vector<const Column*> read;
        for (const Column& col : m_columns) {
            if (!changed(col, change)) continue;
            params.push_back(param(valueAt(change.newValues, col.field), col.type, col.name));
            sets.append(quoted(col.name) + QLatin1StringView(" = $") + QString::number(params.size()));
            if (!isSiteSecret(m_table, col.name)) read.push_back(&col);
        }
        if (sets.isEmpty()) return {};
        int next = int(params.size()) + 1;
        QString where = keyCondition(next);
        keyParams(change.oldValues, params);
        // A lost update is refused: every changed column must still hold what the client read.
        for (const Column* col : read) {
            Param was;
            try {
                was = param(valueAt(change.oldValues, col->field), col->type, col->name);
            } catch (const RemoteError&) {
                was = text(valueAt(change.oldValues, col->field).toString());
            }
            params.push_back(was);
            const QString cast = col->type == sqlt::ColType::Date     ? QStringLiteral("::timestamp")
                                 : col->type == sqlt::ColType::Number ? QStringLiteral("::numeric")
                                                                      : QStringLiteral("::text");
            const QString current =
                col->type == sqlt::ColType::Text ? quoted(col->name) + QStringLiteral("::text") : quoted(col->name);
            where += QLatin1StringView(" AND ") + current + QLatin1StringView(" IS NOT DISTINCT FROM $") +
                     QString::number(params.size()) + cast;
        }
        sql = QLatin1StringView("UPDATE ") + quoted(m_table) + QLatin1StringView(" SET ") +
              sets.join(QLatin1StringView(", ")) + QLatin1StringView(" WHERE ") + where;
        break;
    }
    case remote::ChangeRecord::Kind::Delete: {
        int next = 1;
        sql = QLatin1StringView("DELETE FROM ") + quoted(m_table) + QLatin1StringView(" WHERE ") + keyCondition(next);
        keyParams(change.oldValues, params);
        break;
    }
    }
    return {text(sql), std::move(params), mustHit};
}

}  // namespace bpg
