/*
 * Turns change records from a client into INSERT, UPDATE and DELETE statements on one table. The
 * constructor matches the data set's fields to the table's columns and key once; write() then
 * picks insert, modify or remove, which build the SQL and hand it to run() to bind, step and turn
 * failures into RemoteError. Updates and deletes find their row by the key the client read, and
 * updates also check that the changed columns still hold what it read. insertRun() is the bulk
 * path: it passes inserts to a DetailBooking and returns refusals per record.
 */
#include "changeapplier.h"

#include <cmath>
#include <map>

#include "bstore/columnrules.h"
#include "bstore/detailbooking.h"
#include "changevalues.h"
#include "refusals.h"
#include "sqlitestatement.h"
#include "statementcache.h"
#include "sqlt/catalog.h"

namespace bsrv {

namespace {
using remote::RemoteError;

std::string text(const QString& s) {
    return s.toStdString();
}

using changevalues::dateText;
using changevalues::isEmpty;
using changevalues::quoted;

// The value as the column takes it: dates as the fixed text form, numbers from text typed into a
// grid; refused with the column's name when it is neither.
bstore::Value storeValue(const QVariant& v, int type, const QString& column) {
    const auto colType = static_cast<sqlt::ColType>(type);
    // Tested before the type, so an empty value becomes NULL in a column of any type, dates and
    // numbers included.
    if (isEmpty(v)) return std::monostate{};
    if (colType == sqlt::ColType::Date) return dateText(v, column).toStdString();
    // Values that arrive as numbers keep their own type whatever the column is; date columns have
    // already returned above.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return int64_t(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // SQLite would store a NaN as NULL; refused as the column rules refuse infinities.
        if (!std::isfinite(v.toDouble())) throw RemoteError(bstore::rules::notFinite(text(column)));
        return v.toDouble();
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        if (colType == sqlt::ColType::Number)
            throw RemoteError(text(QStringLiteral("字段 %1 是数字，不能写入日期").arg(column)));
        // A date bound for a column that is neither date nor number goes on as text below.
        break;
    default:
        break;
    }
    const QString s = v.typeId() == QMetaType::QDateTime ? dateText(v, column) : v.toString();
    // The integer reading is tried first, so "12" is stored as an integer, while " 12.50 " is
    // trimmed and becomes the real 12.5. Text such as "abc" fails both readings and is refused.
    if (colType == sqlt::ColType::Number) {
        const QString t = s.trimmed();
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (ok) return int64_t(i);
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d)) throw RemoteError(bstore::rules::notFinite(text(column)));
        return d;
    }
    return s.toStdString();
}

// The index counts from 1, as SQLite's parameters do. Text is bound with SQLITE_TRANSIENT because
// the converted value dies when this function returns, before the statement is stepped.
void bindValue(sqlite3_stmt* stmt, int index, const QVariant& v, int type, const QString& column) {
    const bstore::Value value = storeValue(v, type, column);
    if (const auto* i = std::get_if<int64_t>(&value))
        sqlite3_bind_int64(stmt, index, *i);
    else if (const auto* d = std::get_if<double>(&value))
        sqlite3_bind_double(stmt, index, *d);
    else if (const auto* t = std::get_if<std::string>(&value))
        sqlite3_bind_text(stmt, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(stmt, index);
}

// A row shorter than the field list reads as null at its end. The shared static null lets the
// result be a reference in both cases.
const QVariant& valueAt(const remote::Row& row, int field) {
    static const QVariant null;
    return field < row.size() ? row.at(field) : null;
}

// A value as the client read it, for comparing with what the row holds now. Text the column
// type would refuse is compared as it came (a malformed value read back unchanged).
void bindReadValue(sqlite3_stmt* stmt, int index, const QVariant& v, int type, const QString& column) {
    // Without the fallback a malformed stored value could never be corrected: if a number column
    // holds "abc", converting the old value throws, and the update would be refused although the
    // new value is good.
    try {
        bindValue(stmt, index, v, type, column);
    } catch (const RemoteError&) {
        const std::string t = v.toString().toStdString();
        sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
}

// The value a clerk typed, as a refusal quotes it.
QString shownValue(const QVariant& v) {
    // Numbers are shown with two decimals, so 12.5 reads "12.50", and other text is cut at 60
    // characters to keep the message short.
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 2);
    return v.toString().left(60);
}

// The transfer password hash is never compared with what a client says it read: the answer
// would tell whether a guessed hash is the stored one.
bool isSiteSecret(const QString& table, const QString& column) {
    return table.compare(QLatin1StringView("TAB_SITE"), Qt::CaseInsensitive) == 0 &&
           column.compare(QLatin1StringView("JY_PWD"), Qt::CaseInsensitive) == 0;
}
}  // namespace

ChangeApplier::ChangeApplier(sqlite3* db, StatementCache& statements, const sqlt::TableInfo& table,
                             const QList<remote::FieldDef>& fields)
    : m_db(db), m_statements(statements), m_table(QString::fromStdString(table.name)) {
    // A field that is not flagged for the update table, or that matches no column by name, is
    // dropped here without an error and is never written. Names match regardless of case.
    for (int i = 0; i < fields.size(); ++i) {
        const remote::FieldDef& f = fields.at(i);
        if (!f.inUpdateTable) continue;
        for (const sqlt::ColumnInfo& c : table.columns) {
            const QString name = QString::fromStdString(c.name);
            if (name.compare(f.name, Qt::CaseInsensitive) != 0) continue;
            bool key = false;
            for (const std::string& k : table.primaryKey)
                key = key || QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0;
            m_columns.push_back(Column{i, name, static_cast<int>(c.type), key});
        }
    }
    if (table.primaryKey.empty()) throw RemoteError(text(QStringLiteral("表 %1 没有主键，不能保存修改").arg(m_table)));
    // The key entries point into m_columns, so that list must be complete before this loop and
    // must not change after it. A key column without a field leaves a null entry: inserts still
    // work, but keyCondition() refuses updates and deletes.
    for (const std::string& k : table.primaryKey) {
        const Column* found = nullptr;
        for (const Column& c : m_columns)
            if (c.name.compare(QString::fromStdString(k), Qt::CaseInsensitive) == 0) found = &c;
        m_key.push_back(found);
    }
}

// A refused change leaves as an exception. Nothing is rolled back here; undoing earlier work is up
// to the caller.
void ChangeApplier::write(const remote::ChangeRecord& change) {
    switch (change.kind) {
    case remote::ChangeRecord::Kind::Insert:
        insert(change);
        break;
    case remote::ChangeRecord::Kind::Modify:
        modify(change);
        break;
    case remote::ChangeRecord::Kind::Delete:
        remove(change);
        break;
    }
}

void ChangeApplier::insert(const remote::ChangeRecord& change) {
    std::vector<std::pair<const Column*, QVariant>> values;
    QStringList names;
    for (const Column& c : m_columns) {
        const QVariant& v = valueAt(change.newValues, c.field);
        // A field the user emptied and one never filled look the same here, so both take the
        // default.
        if (isEmpty(v)) continue;  // leave the column to its default
        names.append(quoted(c.name));
        values.emplace_back(&c, v);
    }
    QString sql;
    if (names.isEmpty()) {
        // SQLite does not accept an empty column list, so a record without any value needs this
        // form.
        sql = QLatin1StringView("INSERT INTO ") + quoted(m_table) + QLatin1StringView(" DEFAULT VALUES");
    } else {
        QStringList marks;
        for (int i = 0; i < names.size(); ++i) marks.append(QStringLiteral("?"));
        sql = QLatin1StringView("INSERT INTO ") + quoted(m_table) + QLatin1StringView(" (") +
              names.join(QLatin1StringView(", ")) + QLatin1StringView(") VALUES (") +
              marks.join(QLatin1StringView(", ")) + QLatin1Char(')');
    }
    // An insert has no earlier row to find, hence no key row and no check that a row was hit.
    run(sql, values, nullptr, false);
}

// Entry i of the result belongs to changes[first + i]; an entry without a value means the record
// was accepted. The range must lie within the list.
std::vector<std::optional<std::string>> ChangeApplier::insertRun(bstore::Database& db,
                                                                 const QList<remote::ChangeRecord>& changes, int first,
                                                                 int count) {
    std::vector<std::optional<std::string>> refusals{size_t(count)};
    bstore::DetailBooking run(db);
    // One shape per set of filled columns: empty values take the column's default, as insert() does.
    std::map<std::vector<bool>, int> shapes;
    std::vector<bool> filled(m_columns.size());
    std::vector<std::string> names;
    std::vector<bstore::Value> values;
    for (int i = 0; i < count; ++i) {
        const remote::ChangeRecord& change = changes.at(first + i);
        names.clear();
        values.clear();
        try {
            // names and values grow in step, so position n in one belongs to position n in the
            // other. insert() below relies on that order.
            for (size_t c = 0; c < m_columns.size(); ++c) {
                const Column& column = m_columns[c];
                const QVariant& v = valueAt(change.newValues, column.field);
                filled[c] = !isEmpty(v);
                if (!filled[c]) continue;
                names.push_back(text(column.name));
                values.push_back(storeValue(v, column.type, column.name));
            }
        } catch (const RemoteError& e) {
            // A value that cannot be converted refuses its own record only; the run goes on with
            // the next.
            refusals[size_t(i)] = e.what();
            continue;
        }
        // With columns A, B and C and B empty, the pattern is true, false, true. The first record
        // with that pattern registers a shape, and later ones reuse its number.
        auto shape = shapes.find(filled);
        if (shape == shapes.end()) shape = shapes.emplace(filled, run.shape(names)).first;
        refusals[size_t(i)] = run.insert(shape->second, values);
        // Constraint refusals are reworded to quote the value typed for the column. If
        // constraintRefusal() has no wording, the original text stands.
        if (refusals[size_t(i)])
            if (auto words = constraintRefusal(*refusals[size_t(i)], [&](const QString& name) {
                    for (const Column& column : m_columns)
                        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
                            return shownValue(valueAt(change.newValues, column.field));
                    return QString();
                }))
                refusals[size_t(i)] = std::move(words);
    }
    run.finish();
    return refusals;
}

void ChangeApplier::modify(const remote::ChangeRecord& change) {
    std::vector<std::pair<const Column*, QVariant>> values;
    QStringList sets;
    for (const Column& c : m_columns) {
        // When the client sends change flags they alone decide, even if old and new values are
        // equal; a field past the end of the flags counts as unchanged. Without flags the old and
        // new values are compared.
        bool changed;
        if (!change.changed.isEmpty())
            changed = c.field < change.changed.size() && change.changed.at(c.field);
        else
            changed = valueAt(change.oldValues, c.field) != valueAt(change.newValues, c.field);
        if (!changed) continue;
        sets.append(quoted(c.name) + QLatin1StringView(" = ?"));
        values.emplace_back(&c, valueAt(change.newValues, c.field));
    }
    if (sets.isEmpty()) return;  // nothing of the update table changed
    // The plain marks in the SET list take numbers 1 to n, so the key starts at n + 1. With two
    // changed columns and a one-column key, the SET uses 1 and 2, the key 3 and the read values 4
    // and 5.
    int next = static_cast<int>(values.size()) + 1;
    QString where = keyCondition(next);
    // A lost update is refused: every changed column must still hold what the client read.
    std::vector<std::pair<const Column*, QVariant>> read;
    for (const auto& [column, value] : values) {
        // Only the comparison is left out; the new value is still written by the SET list.
        if (isSiteSecret(m_table, column->name)) continue;
        const QString mark = QLatin1Char('?') + QString::number(next++);
        // datetime() gives NULL for text it cannot read as a date, and coalesce then falls back to
        // the raw column. IS is used because, unlike =, it also matches a NULL that was read with
        // a NULL still stored.
        const QString name = quoted(column->name);
        // A date compares as the stored text form (a date-only value reads back as midnight).
        const QString current = column->type == static_cast<int>(sqlt::ColType::Date)
                                    ? QStringLiteral("coalesce(datetime(%1), %1)").arg(name)
                                    : name;
        where += QLatin1StringView(" AND ") + current + QLatin1StringView(" IS ") + mark;
        read.emplace_back(column, valueAt(change.oldValues, column->field));
    }
    const QString sql = QLatin1StringView("UPDATE ") + quoted(m_table) + QLatin1StringView(" SET ") +
                        sets.join(QLatin1StringView(", ")) + QLatin1StringView(" WHERE ") + where;
    run(sql, values, &change.oldValues, true, &read);
}

// Only the key is compared, not the other columns as in modify(), so a row that someone else has
// edited is still deleted. A row already gone is refused.
void ChangeApplier::remove(const remote::ChangeRecord& change) {
    int next = 1;
    const QString sql =
        QLatin1StringView("DELETE FROM ") + quoted(m_table) + QLatin1StringView(" WHERE ") + keyCondition(next);
    run(sql, {}, &change.oldValues, true);
}

// The condition is built only for the exception it throws when a key column has no field; the text
// is discarded.
void ChangeApplier::requireKey() const {
    int next = 1;
    keyCondition(next);
}

// Takes the first free parameter number and leaves next at the one after the key: two key columns
// starting at 3 use 3 and 4 and leave 5.
QString ChangeApplier::keyCondition(int& next) const {
    QStringList parts;
    for (const Column* k : m_key) {
        if (!k) throw RemoteError(text(QStringLiteral("表 %1 的主键字段不在数据集中，不能保存修改").arg(m_table)));
        parts.append(quoted(k->name) + QLatin1StringView(" = ?") + QString::number(next++));
    }
    return parts.join(QLatin1StringView(" AND "));
}

// Binds in one fixed order, new values, then key, then read values, which must agree with the
// numbering in the SQL. mustHitRow needs a keyRow, since the miss is looked up with it.
void ChangeApplier::run(const QString& sql, const std::vector<std::pair<const Column*, QVariant>>& values,
                        const remote::Row* keyRow, bool mustHitRow,
                        const std::vector<std::pair<const Column*, QVariant>>* read) {
    StatementCache::Lease stmt = m_statements.lease(sql.toStdString());
    int index = 1;
    for (const auto& [column, value] : values) bindValue(stmt.get(), index++, value, column->type, column->name);
    if (keyRow) {
        // The entries cannot be null here, because keyCondition() has already thrown while the SQL
        // was being built.
        for (const Column* k : m_key) {
            const QVariant& v = valueAt(*keyRow, k->field);
            // A comparison with NULL by = matches no row, so an empty key would otherwise be
            // reported as a record deleted by another user.
            if (isEmpty(v))
                throw RemoteError(text(QStringLiteral("主键字段 %1 为空，找不到要保存的记录").arg(k->name)));
            bindValue(stmt.get(), index++, v, k->type, k->name);
        }
    }
    if (read)
        for (const auto& [column, value] : *read) bindReadValue(stmt.get(), index++, value, column->type, column->name);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Constraint refusals quote what the clerk typed: the new values, else the row's key.
        const ColumnValues typed = [&](const QString& name) {
            for (const auto& [column, value] : values)
                if (column->name.compare(name, Qt::CaseInsensitive) == 0) return shownValue(value);
            if (keyRow)
                for (const Column* k : m_key)
                    if (k && k->name.compare(name, Qt::CaseInsensitive) == 0)
                        return shownValue(valueAt(*keyRow, k->field));
            return QString();
        };
        throw RemoteError(refusalMessage(m_db, rc, typed));
    }
    // sqlite3_changes leaves out rows written by triggers, so zero means the WHERE clause itself
    // matched nothing. If the key is still there, a changed column no longer holds what the client
    // read; if not, the row is gone.
    if (mustHitRow && sqlite3_changes(m_db) == 0) {
        throw RemoteError(rowExists(*keyRow) ? "记录已被其他用户修改，请刷新后重试"
                                             : "记录已被其他用户删除，请刷新后重试");
    }
}

// Looks for the key as the client read it, so a row whose key was changed by someone else counts
// as deleted.
bool ChangeApplier::rowExists(const remote::Row& keyRow) {
    int next = 1;
    const QString sql =
        QLatin1StringView("SELECT 1 FROM ") + quoted(m_table) + QLatin1StringView(" WHERE ") + keyCondition(next);
    StatementCache::Lease stmt = m_statements.lease(sql.toStdString());
    int index = 1;
    for (const Column* k : m_key) bindValue(stmt.get(), index++, valueAt(keyRow, k->field), k->type, k->name);
    return stmt.step() == SQLITE_ROW;
}

// Gives the same "A=1, B=2" form that the audit trail builds for its keys. Key columns without a
// field are skipped rather than refused, so the result can be partial or empty.
std::string ChangeApplier::keyText(const remote::Row& row) const {
    std::string key;
    for (const Column* k : m_key) {
        if (!k) continue;
        if (!key.empty()) key += ", ";
        const QVariant& v = valueAt(row, k->field);
        key += text(k->name) + "=" + (isEmpty(v) ? std::string("NULL") : text(v.toString()));
    }
    return key;
}

}  // namespace bsrv
