/*
 * Steps a prepared SELECT to its end and passes each value to a row sink: the field list first,
 * then the rows, then the field list again with its final types. Declared column types and the
 * types the translator inferred give a provisional answer before the first row; columns with
 * neither a declaration nor an inferred date are settled by the kinds of value seen. Parameters
 * must be bound before the call, since stepping starts inside it. If a step fails, the sink may
 * already hold rows but is not finished. The overload that returns a RowSet runs the same path
 * through a builder.
 */
#include "resultreader.h"

#include <QRegularExpression>
#include <strings.h>

#include "remote/remoteserver.h"
#include "remote/rowsetbuilder.h"
#include "sqlitestatement.h"
#include "sqlt/catalog.h"
#include "sqlt/translator.h"

namespace bsrv {

namespace {
using remote::FieldType;

// None stands for a column without a declared type, which is what SQLite reports for an
// expression.
enum class Declared { None, Integer, Decimal, Date, Text };

Declared declaredType(const char* decl) {
    if (!decl) return Declared::None;
    const QString d = QString::fromUtf8(decl).trimmed().toUpper();
    if (d == QLatin1StringView("DATE") || d.startsWith(QLatin1StringView("TIMESTAMP"))) return Declared::Date;
    if (d.startsWith(QLatin1StringView("INT"))) return Declared::Integer;
    if (d.startsWith(QLatin1StringView("NUMBER")) || d.startsWith(QLatin1StringView("NUMERIC")) ||
        d.startsWith(QLatin1StringView("DECIMAL"))) {
        // NUMBER(p) and NUMBER(p,0) hold whole numbers; anything else may hold money.
        static const QRegularExpression whole(QStringLiteral(R"(^\w+\s*\(\s*\d+\s*(,\s*0\s*)?\)$)"));
        // NUMBER(10) and NUMBER(10, 0) match and are Integer; NUMBER(12,2) and a bare NUMBER do
        // not and are Decimal.
        return whole.match(d).hasMatch() ? Declared::Integer : Declared::Decimal;
    }
    if (d.startsWith(QLatin1StringView("REAL")) || d.startsWith(QLatin1StringView("FLOAT")) ||
        d.startsWith(QLatin1StringView("DOUBLE")))
        return Declared::Decimal;
    // VARCHAR2(20) and every other declaration not caught above ends here.
    return Declared::Text;
}

// 'YYYY-MM-DD HH:MM:SS' (or just the date), the only form the schema stores;
// parsed by hand because QDateTime::fromString costs more than the query.
bool parseStored(const unsigned char* t, int n, qint64* wallClockMs) {
    auto num = [t](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // The length is tested first: with 10 or 19 bytes, every index read from here on lies inside
    // the text.
    if ((n != 19 && n != 10) || t[4] != '-' || t[7] != '-') return false;
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    if (!d.isValid()) return false;
    // Stays 0 for a bare date, which thus becomes midnight of that day.
    int msOfDay = 0;
    if (n == 19) {
        if (t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
        const QTime time(num(11, 2), num(14, 2), num(17, 2));
        if (!time.isValid()) return false;
        // 08:30:00 gives 30600000, added below to the whole days since the sink's epoch.
        msOfDay = time.msecsSinceStartOfDay();
    }
    *wallClockMs = (d.toJulianDay() - remote::RowSink::kEpochJulianDay) * remote::RowSink::kMsPerDay + msOfDay;
    return true;
}

// Tries the quick parser first and Qt's slower one only for text it rejects.
void addDate(remote::RowSink& sink, const unsigned char* text, int bytes) {
    qint64 ms = 0;
    if (parseStored(text, bytes, &ms)) {
        sink.addDateTime(ms);
        return;
    }
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
    QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An unreadable date makes the whole QDateTime invalid, which leads to the text branch below.
    if (!dt.isValid()) dt = QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (dt.isValid())
        sink.addDateTime(remote::RowSink::wallClockMs(dt));
    else
        sink.addText(s);  // never lose a value the database holds, even a malformed one
}

// SQLite gives a null table or origin name for an expression; that matches nothing.
bool sameName(const char* a, const std::string& b) {
    return a && strcasecmp(a, b.c_str()) == 0;
}
}  // namespace

void ResultReader::read(sqlite3_stmt* stmt, const sqlt::Translation& translation, const sqlt::TableInfo* updateTable,
                        remote::RowSink& sink) {
    QList<remote::FieldDef> fields;
    const int n = sqlite3_column_count(stmt);
    std::vector<Declared> declared(n);
    std::vector<bool> isDate(n);
    std::vector<sqlt::ColType> inferred(n, sqlt::ColType::Unknown);
    QList<bool> openType(n, false);
    for (int i = 0; i < n; ++i) {
        remote::FieldDef f;
        f.name = i < static_cast<int>(translation.resultNames.size())
                     ? QString::fromStdString(translation.resultNames[i])
                     : QString::fromUtf8(sqlite3_column_name(stmt, i));
        declared[i] = declaredType(sqlite3_column_decltype(stmt, i));
        // The translator may know fewer columns than the statement returns; the rest stay Unknown.
        if (i < static_cast<int>(translation.resultTypes.size())) inferred[i] = translation.resultTypes[i];
        // Either source is enough: an expression over a date has no declaration, so only the
        // inference can mark it.
        isDate[i] = inferred[i] == sqlt::ColType::Date || declared[i] == Declared::Date;
        if (updateTable && sameName(sqlite3_column_table_name(stmt, i), updateTable->name)) {
            const char* origin = sqlite3_column_origin_name(stmt, i);
            // A renamed column is not marked for writing back: SITE_NAME AS N has the origin
            // SITE_NAME but the result name N.
            if (origin && f.name.compare(QString::fromUtf8(origin), Qt::CaseInsensitive) == 0) {
                f.inUpdateTable = true;
                for (const std::string& k : updateTable->primaryKey)
                    if (sameName(origin, k)) f.key = true;
            }
        }
        // What is known before the first row; the values decide the rest.
        if (isDate[i])
            f.type = FieldType::DateTime;
        else if (declared[i] == Declared::Integer)
            f.type = FieldType::Integer;
        else if (declared[i] == Declared::Decimal)
            f.type = FieldType::Float;
        else if (declared[i] == Declared::Text)
            f.type = FieldType::String;
        else {
            f.type = inferred[i] == sqlt::ColType::Number ? FieldType::Float : FieldType::String;
            // Tells the sink that this column's type is a guess which finish may replace.
            openType[i] = true;
        }
        fields.append(f);
    }
    sink.begin(fields, updateTable ? QString::fromStdString(updateTable->name) : QString(), openType);

    // Every sqlite3_column_* call takes the connection's mutex; held here once, those
    // become re-entries of a lock this thread owns (they were a quarter of the time).
    // The connection is this session's alone, so nothing waits for it meanwhile.
    struct Hold {
        sqlite3_mutex* m;
        explicit Hold(sqlite3_mutex* mutex) : m(mutex) { sqlite3_mutex_enter(m); }
        // Also runs when a failed step throws, so the connection's mutex is released on every way
        // out.
        ~Hold() { sqlite3_mutex_leave(m); }
    } hold(sqlite3_db_mutex(sqlite3_db_handle(stmt)));

    // Seen value kinds per column decide the type of computed columns.
    std::vector<bool> sawReal(n, false), sawInteger(n, false), sawText(n, false);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            // One call per value; the value accessors below take no lock.
            sqlite3_value* value = sqlite3_column_value(stmt, i);
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                sawInteger[i] = true;
                sink.addInteger(static_cast<qint64>(sqlite3_value_int64(value)));
                break;
            case SQLITE_FLOAT:
                sawReal[i] = true;
                sink.addReal(sqlite3_value_double(value));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, because fetching may convert it to UTF-8
                // and the byte count must be that of the converted form.
                const unsigned char* text = sqlite3_value_text(value);
                const int bytes = sqlite3_value_bytes(value);
                if (isDate[i]) {
                    addDate(sink, text, bytes);
                } else {
                    sawText[i] = true;
                    sink.addText(QUtf8StringView(reinterpret_cast<const char*>(text), bytes));
                }
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_value_blob(value);
                // Bytes count as text, so a computed column holding a blob is reported as String.
                sawText[i] = true;
                sink.addBytes(QByteArrayView(static_cast<const char*>(blob), sqlite3_value_bytes(value)));
                break;
            }
            default:
                // NULL sets no flag and so has no say in the column's type.
                sink.addNull();
            }
        }
        sink.endRow();
    }
    // SQLITE_DONE is the only normal end. An interrupted or failed query throws here, so a partial
    // result is never finished as if it were whole.
    if (rc != SQLITE_DONE) throw remote::RemoteError(sqliteMessage(sqlite3_db_handle(stmt), rc));

    // For computed columns text outweighs real and real outweighs integer: values 5 and 2.5 give
    // Float, 5 and 'x' give String.
    for (int i = 0; i < n; ++i) {
        FieldType t = FieldType::String;
        if (isDate[i]) {
            t = FieldType::DateTime;
        } else if (declared[i] == Declared::Integer) {
            // SQLite does not enforce NUMBER(10), so a 2.5 stored there turns the column into
            // Float instead of losing its fraction.
            t = sawReal[i] ? FieldType::Float : FieldType::Integer;
        } else if (declared[i] == Declared::Decimal) {
            t = FieldType::Float;
        } else if (declared[i] == Declared::Text) {
            t = FieldType::String;
        } else if (sawText[i]) {
            t = FieldType::String;
        } else if (sawReal[i]) {
            t = FieldType::Float;
        } else if (sawInteger[i]) {
            t = FieldType::Integer;
        } else {
            // No rows, or NULL in all of them: the provisional type chosen before the first row
            // stands.
            t = inferred[i] == sqlt::ColType::Number ? FieldType::Float : FieldType::String;
        }
        fields[i].type = t;
    }
    sink.finish(fields);
}

remote::RowSet ResultReader::read(sqlite3_stmt* stmt, const sqlt::Translation& translation,
                                  const sqlt::TableInfo* updateTable) {
    remote::RowSet rs;
    remote::RowSetBuilder builder(rs);
    read(stmt, translation, updateTable, builder);
    return rs;
}

}  // namespace bsrv
