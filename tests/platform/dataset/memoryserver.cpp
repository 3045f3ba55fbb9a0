/*
 * Runs the remote server interface against a local SQLite file, so data set code can be tested
 * without a network. Reads go through query, which types the columns from their declarations and
 * the values found, then looks up which of them belong to the table after "from" and which form
 * its key. Writes go through execute or apply; apply handles each change in its own savepoint and
 * reports the refused ones by index. The transaction methods keep m_inTransaction in step with
 * SQLite, and apply reads it to decide whether to open a transaction itself. Failures outside a
 * single change surface as RemoteError.
 */
#include "memoryserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>

namespace platform {

namespace {

// SQLite keeps one message per connection, and a later call may replace it, so copy it before
// running anything else on the same handle.
QString errorOf(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// The parameter index i counts from 1, as SQLite does. Dates go in as "yyyy-MM-dd HH:mm:ss" text,
// the same form query parses on the way back.
void bind(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        sqlite3_bind_int64(st, i, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(st, i, v.toDouble());
        return;
    case QMetaType::QDateTime: {
        const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy; t is gone when this block ends, before
        // the statement is stepped.
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QString s = v.toString();
        if (s.isEmpty()) {  // '' is NULL, as on the real server
            sqlite3_bind_null(st, i);
            return;
        }
        const QByteArray t = s.toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// Finalizes on every way out of the scope, thrown errors included. sqlite3_close refuses a
// connection that still has open statements, and finalizing a null pointer does nothing, so a
// failed prepare needs no special case.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

}  // namespace

MemoryServer::MemoryServer(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK) throw RemoteError("cannot open test database");
}

MemoryServer::~MemoryServer() {
    sqlite3_close(m_db);
}

void MemoryServer::exec(const QString& script) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, script.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message must be copied before sqlite3_free releases its buffer.
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw RemoteError(msg);
    }
}

void MemoryServer::loadSchema() {
    for (const char* name : {"schema.sql", "ledger.sql"}) {
        QFile f(QStringLiteral(BALANCE_SOURCE_DIR "/server/schema/") + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) throw RemoteError("schema file missing");
        exec(QString::fromUtf8(f.readAll()));
    }
}

// Prepares one statement, steps through its rows, then works out the update table. A column's type
// starts from its declaration and may change to Float while rows are read, so the types are final
// only after the loop.
RowSet MemoryServer::query(const QString& sql, int dbid) {
    lastDbid = dbid;
    lastSql = sql;
    Statement s;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s.st, nullptr) != SQLITE_OK)
        throw RemoteError(errorOf(m_db).toStdString());
    RowSet rs;
    const int n = sqlite3_column_count(s.st);
    QList<QByteArray> decl;
    for (int i = 0; i < n; ++i) {
        FieldDef f;
        f.name = QString::fromUtf8(sqlite3_column_name(s.st, i)).toUpper();
        // An expression such as count(*) has no declared type and SQLite returns null for it; the
        // empty string stands in and the column is typed String, though its values keep the type
        // SQLite reports.
        const QByteArray d =
            QByteArray(sqlite3_column_decltype(s.st, i) ? sqlite3_column_decltype(s.st, i) : "").toUpper();
        decl << d;
        // The order of the tests matters, since the first match wins. A declaration that fits none
        // of them starts as Integer and becomes Float if a fraction turns up.
        f.type = d.contains("DATE")                         ? FieldType::DateTime
                 : d.contains("CHAR") || d.contains("TEXT") ? FieldType::String
                 : d.contains("INT")                        ? FieldType::Integer
                 : d.isEmpty()                              ? FieldType::String
                                                            : FieldType::Integer;  // NUMBER: see below
        rs.fields << f;
    }
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s.st, i)) {
            case SQLITE_NULL:
                row << QVariant();
                break;
            case SQLITE_INTEGER:
                row << QVariant(qint64(sqlite3_column_int64(s.st, i)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(s.st, i));
                // One fractional value retypes the whole column: with 20 in one row and 50.5 in
                // the next, the field ends as Float and the loop further down turns 20 into 20.0.
                if (rs.fields[i].type == FieldType::Integer) rs.fields[i].type = FieldType::Float;
                break;
            default: {
                const QString t = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, i)));
                // Cutting at 19 characters keeps exactly "yyyy-MM-dd HH:mm:ss" and drops anything
                // behind the seconds, which the format would not accept.
                if (rs.fields[i].type == FieldType::DateTime)
                    row << QVariant(QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                else
                    row << QVariant(t);
            }
            }
        }
        rs.rows << row;
    }
    // The loop also ends on an error, so a code other than SQLITE_DONE must not pass for a
    // complete result.
    if (rc != SQLITE_DONE) throw RemoteError(errorOf(m_db).toStdString());
    // Integer columns that came back with fractions are floats.
    for (int i = 0; i < n; ++i)
        if (rs.fields[i].type == FieldType::Float)
            for (Row& r : rs.rows)
                if (!r[i].isNull()) r[i] = QVariant(r[i].toDouble());

    // Takes the first name after "from", so in a join the first table becomes the update table.
    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(sql);
    if (m.hasMatch()) {
        rs.updateTable = m.captured(1).toUpper();
        QSet<QString> cols, keys;
        Statement info;
        const QByteArray pragma = "PRAGMA table_info(" + rs.updateTable.toUtf8() + ")";
        if (sqlite3_prepare_v2(m_db, pragma.constData(), -1, &info.st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(info.st) == SQLITE_ROW) {
                const QString c =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.st, 1))).toUpper();
                cols << c;
                // Column 5 of table_info is the position within the primary key, counted from 1,
                // and 0 for columns outside it.
                if (sqlite3_column_int(info.st, 5) > 0) keys << c;
            }
        }
        if (cols.isEmpty()) rs.updateTable.clear();
        for (FieldDef& f : rs.fields) {
            f.inUpdateTable = cols.contains(f.name);
            f.key = keys.contains(f.name);
        }
    }
    return rs;
}

qint64 MemoryServer::execute(const QString& sql, int dbid) {
    lastDbid = dbid;
    lastSql = sql;
    exec(sql);
    // Counts the rows of the last completed insert, update or delete; rows touched by triggers are
    // not included.
    return sqlite3_changes(m_db);
}

// Turns each change into one parameterised statement. A refused change is noted by its index in
// req.changes with a message at the same position in messages, and the loop goes on with the next
// change.
ApplyResult MemoryServer::apply(const ApplyRequest& req) {
    ++applyCalls;
    lastDbid = req.dbid;
    ApplyResult result;
    // Inside a caller's transaction apply neither begins nor commits, so the caller's rollback can
    // still undo the accepted changes.
    const bool own = !m_inTransaction;
    if (own) exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (int i = 0; i < req.changes.size(); ++i) {
        const ChangeRecord& c = req.changes[i];
        QStringList cols, where;
        QList<QVariant> values;
        QString sql;
        if (c.kind == ChangeRecord::Kind::Insert) {
            QStringList marks;
            for (int f = 0; f < req.fields.size(); ++f) {
                if (!req.fields[f].inUpdateTable) continue;
                cols << req.fields[f].name;
                marks << QStringLiteral("?");
                values << c.newValues.value(f);
            }
            sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(req.updateTable, cols.join(','), marks.join(','));
        } else {
            if (c.kind == ChangeRecord::Kind::Modify) {
                for (int f = 0; f < req.fields.size(); ++f) {
                    // Writing just the changed columns leaves alone what others have stored in the
                    // rest of the row.
                    if (req.fields[f].inUpdateTable && c.changed.value(f)) {
                        cols << req.fields[f].name + QStringLiteral("=?");
                        values << c.newValues.value(f);
                    }
                }
            }
            for (int f = 0; f < req.fields.size(); ++f) {
                if (req.fields[f].key) {
                    where << req.fields[f].name + QStringLiteral("=?");
                    // Key values come from the old row, so a change to the key itself still finds
                    // the stored record. They are appended after the SET values to match the order
                    // of the question marks.
                    values << c.oldValues.value(f);
                }
            }
            if (where.isEmpty()) {
                result.refused << i;
                result.messages << QStringLiteral("没有主键，不能更新");
                continue;
            }
            sql = c.kind == ChangeRecord::Kind::Modify
                      ? QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(req.updateTable, cols.join(','), where.join(QStringLiteral(" AND ")))
                      : QStringLiteral("DELETE FROM %1 WHERE %2")
                            .arg(req.updateTable, where.join(QStringLiteral(" AND ")));
        }
        // A failing statement is undone back to here, while earlier accepted changes stay in the
        // transaction.
        exec(QStringLiteral("SAVEPOINT change"));
        Statement s;
        QString error;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s.st, nullptr) != SQLITE_OK) {
            error = errorOf(m_db);
        } else {
            for (int v = 0; v < values.size(); ++v) bind(s.st, v + 1, values[v]);
            if (sqlite3_step(s.st) != SQLITE_DONE)
                error = errorOf(m_db);
            else if (c.kind != ChangeRecord::Kind::Insert && sqlite3_changes(m_db) != 1)
                error = QStringLiteral("记录已被其他用户修改或删除");
        }
        if (error.isEmpty()) {
            exec(QStringLiteral("RELEASE change"));
        } else {
            // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so it has to be
            // released as well. The error text was copied earlier, because this call may replace
            // SQLite's message.
            exec(QStringLiteral("ROLLBACK TO change; RELEASE change"));
            result.refused << i;
            result.messages << error;
        }
    }
    if (own) exec(QStringLiteral("COMMIT"));
    return result;
}

void MemoryServer::startTransaction() {
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Set after BEGIN has succeeded; if exec throws, the flag stays false and matches the
    // database.
    m_inTransaction = true;
}

void MemoryServer::commit() {
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void MemoryServer::rollback() {
    exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
}

QDateTime MemoryServer::serverTime() {
    return QDateTime::currentDateTime();
}

}  // namespace platform
