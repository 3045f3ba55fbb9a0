/*
 * Turns the results of a statement already sent on the connection into calls on a row sink: begin
 * once with the column layout, one add call per cell, endRow after each row and finish with the
 * final field types. The first result that is not a bare command completion fixes a kind for each
 * column, and later rows are read by those kinds. What the values turn out to be is noted on the
 * way, because some numeric columns can only be typed once the last row is in. Masked password
 * cells go out as NULL.
 */
#include "pgreader.h"

#include <QDate>
#include <QTime>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "pgdatabase.h"

namespace bpg {

namespace {
using remote::FieldType;

// Object ids of PostgreSQL's built-in types. They are fixed, so the column types can be told apart
// without asking the catalog.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

// How a column's text is converted. Open is a computed numeric without a declared scale, whose
// field type waits for its values.
enum class Kind { Integer, Decimal, Open, Date, Text, Bytes };

// Reads ISO text by fixed positions and gives milliseconds from the sink's epoch day. False means
// the text has another shape, such as "infinity" with its 8 characters, and leaves *ms untouched.
bool parseTimestamp(const char* t, int n, qint64* ms) {
    auto num = [t](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    if (n < 10 || t[4] != '-' || t[7] != '-') return false;
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    if (!d.isValid()) return false;
    int msOfDay = 0;
    // Ten characters are a date alone and stay at midnight. What follows the seconds is ignored:
    // "2024-03-01 01:00:05.25" gives 3605000 ms of the day.
    if (n >= 19) {
        if (t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
        const QTime time(num(11, 2), num(14, 2), num(17, 2));
        if (!time.isValid()) return false;
        msOfDay = time.msecsSinceStartOfDay();
    }
    *ms = (d.toJulianDay() - remote::RowSink::kEpochJulianDay) * remote::RowSink::kMsPerDay + msOfDay;
    return true;
}

// numeric text as SQLite would hold it: a whole number as an integer, anything else as a real.
void addNumber(remote::RowSink& sink, const char* v, bool* sawReal, bool* sawInteger) {
    // The spelling decides, not the value: "12" goes on as an integer, "12.00" as a real.
    if (!std::strpbrk(v, ".eE")) {
        char* end = nullptr;
        // strtoll sets errno only on failure, so an old value would look like an overflow.
        // 9223372036854775808, one above the 64-bit range, sets it here and becomes a real, as
        // does "NaN", which has no digits to read.
        errno = 0;
        const long long i = std::strtoll(v, &end, 10);
        if (errno == 0 && end && *end == '\0') {
            *sawInteger = true;
            sink.addInteger(i);
            return;
        }
    }
    *sawReal = true;
    sink.addReal(std::strtod(v, nullptr));
}
}  // namespace

void readRows(PgConn& c, PgDatabase& db, const sqlt::Translation& t, const sqlt::TableInfo* updateTable,
              const Masking& masking, remote::RowSink& sink) {
    bool begun = false;
    int n = 0;
    std::vector<Kind> kinds;
    std::vector<int> secret;  // 0 plain, 1 login password (always NULL), 2 transfer password
    std::vector<bool> sawReal, sawInteger, sawText;
    QList<remote::FieldDef> fields;
    const unsigned updateOid = updateTable ? db.tableOid(updateTable->name) : 0;
    // Runs until no result is left, which libpq requires before the connection takes another
    // command.
    while (std::optional<PgResult> r = c.next()) {
        PGresult* res = r->get();
        // A query without rows still ends in a result that carries its columns, so the sink learns
        // the layout of an empty answer too.
        if (!begun && PQresultStatus(res) != PGRES_COMMAND_OK) {
            begun = true;
            n = PQnfields(res);
            kinds.resize(n);
            secret.assign(n, 0);
            sawReal.assign(n, false);
            sawInteger.assign(n, false);
            sawText.assign(n, false);
            QList<bool> open(n, false);
            for (int i = 0; i < n; ++i) {
                remote::FieldDef f;
                f.name = i < int(t.resultNames.size()) ? QString::fromStdString(t.resultNames[size_t(i)])
                                                       : QString::fromUtf8(PQfname(res, i));
                const sqlt::ColType inferred =
                    i < int(t.resultTypes.size()) ? t.resultTypes[size_t(i)] : sqlt::ColType::Unknown;
                const Oid type = PQftype(res, i);
                const int mod = PQfmod(res, i);
                switch (type) {
                case kInt2:
                case kInt4:
                case kInt8:
                case kBool:
                    kinds[size_t(i)] = Kind::Integer;
                    break;
                case kFloat4:
                case kFloat8:
                    kinds[size_t(i)] = Kind::Decimal;
                    break;
                // The modifier packs precision and scale plus 4: numeric(10, 2) is 655366, and
                // (655366 - 4) & 0xffff gives scale 2. Without a declared precision it is -1.
                case kNumeric:
                    // numeric(p, 0) holds whole numbers; plain numeric is what the values say
                    if (mod >= 4)
                        kinds[size_t(i)] = ((mod - 4) & 0xffff) == 0 ? Kind::Integer : Kind::Decimal;
                    else  // a NUMBER column may hold money; a computed number is what its values say
                        kinds[size_t(i)] = PQftable(res, i) != InvalidOid ? Kind::Decimal : Kind::Open;
                    break;
                case kDate:
                case kTimestamp:
                case kTimestampTz:
                    kinds[size_t(i)] = Kind::Date;
                    break;
                case kBytea:
                    kinds[size_t(i)] = Kind::Bytes;
                    break;
                default:
                    kinds[size_t(i)] = inferred == sqlt::ColType::Date ? Kind::Date : Kind::Text;
                }
                // The masks go by the table and column the server names as the source, so an alias
                // in the query does not change the match.
                const auto [table, column] = db.origin(PQftable(res, i), PQftablecol(res, i));
                if (strcasecmp(table.c_str(), "TAB_EMPLOYEE") == 0 && strcasecmp(column.c_str(), "PASSWORD_HASH") == 0)
                    secret[size_t(i)] = 1;
                if (strcasecmp(table.c_str(), "TAB_SITE") == 0 && strcasecmp(column.c_str(), "JY_PWD") == 0 &&
                    !masking.showAllSecrets)
                    secret[size_t(i)] = 2;
                // Only a column that comes from the update table and still bears its own name is
                // marked as belonging to it; a renamed one stays unmarked.
                if (updateOid && PQftable(res, i) == updateOid &&
                    f.name.compare(QString::fromStdString(column), Qt::CaseInsensitive) == 0) {
                    f.inUpdateTable = true;
                    for (const std::string& k : updateTable->primaryKey)
                        if (strcasecmp(k.c_str(), column.c_str()) == 0) f.key = true;
                }
                switch (kinds[size_t(i)]) {
                case Kind::Integer:
                    f.type = FieldType::Integer;
                    break;
                case Kind::Decimal:
                    f.type = FieldType::Float;
                    break;
                case Kind::Date:
                    f.type = FieldType::DateTime;
                    break;
                // Float is provisional here. The open flag tells the sink so, and finish brings
                // the type that holds.
                case Kind::Open:
                    f.type = FieldType::Float;
                    open[i] = true;
                    break;
                default:
                    f.type = FieldType::String;
                }
                fields.append(f);
            }
            sink.begin(fields, updateTable ? QString::fromStdString(updateTable->name) : QString(), open);
        }
        // The closing result of a row-by-row query has columns but no row to read.
        if (PQresultStatus(res) != PGRES_SINGLE_TUPLE) continue;
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(res, 0, i) || secret[size_t(i)] == 1) {
                sink.addNull();
                continue;
            }
            const char* v = PQgetvalue(res, 0, i);
            const int bytes = PQgetlength(res, 0, i);
            // Without an own hash every transfer password is masked; with one, only the cell equal
            // to it passes.
            if (secret[size_t(i)] == 2 && !(masking.ownSiteSecret && *masking.ownSiteSecret == v)) {
                sink.addNull();
                continue;
            }
            switch (kinds[size_t(i)]) {
            case Kind::Integer:
                if (PQftype(res, i) == kBool)
                    sink.addInteger(*v == 't' ? 1 : 0);
                else if (PQftype(res, i) == kNumeric) {
                    // A numeric(20, 0) may exceed 64 bits. Such a value goes out as a real, and
                    // noting it turns the field into Float at the end.
                    bool real = false, integer = false;
                    addNumber(sink, v, &real, &integer);
                    sawReal[size_t(i)] = sawReal[size_t(i)] || real;
                } else
                    sink.addInteger(std::strtoll(v, nullptr, 10));
                break;
            case Kind::Decimal:
                // Float columns are always sent as reals. A numeric falls through, so "3" goes out
                // as an integer although its field stays Float.
                if (PQftype(res, i) != kNumeric) {
                    sink.addReal(std::strtod(v, nullptr));
                    break;
                }
                [[fallthrough]];
            case Kind::Open: {
                bool real = false, integer = false;
                addNumber(sink, v, &real, &integer);
                sawReal[size_t(i)] = sawReal[size_t(i)] || real;
                sawInteger[size_t(i)] = sawInteger[size_t(i)] || integer;
                break;
            }
            case Kind::Date: {
                qint64 ms = 0;
                if (parseTimestamp(v, bytes, &ms))
                    sink.addDateTime(ms);
                else
                    sink.addText(QUtf8StringView(v, bytes));  // never lose a value the database holds
                break;
            }
            case Kind::Bytes: {
                size_t length = 0;
                // libpq allocates the decoded bytes, so the view handed to the sink is valid only
                // until PQfreemem.
                unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &length);
                sink.addBytes(QByteArrayView(reinterpret_cast<const char*>(raw), qsizetype(length)));
                PQfreemem(raw);
                break;
            }
            default:
                sawText[size_t(i)] = true;
                sink.addText(QUtf8StringView(v, bytes));
            }
        }
        sink.endRow();
    }
    // No result had columns; the sink still gets its begin before finish.
    if (!begun) {
        sink.begin({}, QString(), {});
    }
    for (int i = 0; i < n; ++i) {
        if (kinds[size_t(i)] == Kind::Integer && sawReal[size_t(i)]) fields[i].type = FieldType::Float;
        if (kinds[size_t(i)] != Kind::Open) continue;
        // One real among the values is enough for Float: 1, 2, 2.5 is Float and 1, 2 is Integer. A
        // column with no rows or only NULLs stays Float.
        fields[i].type = sawReal[size_t(i)]      ? FieldType::Float
                         : sawInteger[size_t(i)] ? FieldType::Integer
                                                 : FieldType::Float;
    }
    sink.finish(fields);
}

}  // namespace bpg
