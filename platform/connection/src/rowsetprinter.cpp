/*
 * Runs a list of SQL statements on a RemoteServer and writes the results as tab-separated text.
 * runStatements() asks isQuery() how to send each statement: row-returning ones go through query()
 * and print(), the others through execute(), which yields a count. Rows go to one stream, counts
 * and errors to the other, so the row output can be redirected alone.
 */
#include "platform/rowsetprinter.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace platform {

// A NULL and an empty string both give an empty cell, so the output does not tell them apart.
QString RowSetPrinter::formatValue(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return QString();
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isnan(d)) return QStringLiteral("NaN");
        if (d == static_cast<double>(static_cast<qint64>(d)) && std::abs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));  // also -0.0
        // Reached by fractions and very large values: 2.0 has already left as "2", while 2.5 comes
        // here and gives "2.5", the shortest text that reads back as the same double.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: {
        // Escaped as balance-db does, so tabs and line breaks cannot break the columns.
        const QString s = value.toString();
        QString out;
        out.reserve(s.size());
        for (const QChar c : s) {
            switch (c.unicode()) {
            case '\t':
                out += QLatin1StringView("\\t");
                break;
            case '\n':
                out += QLatin1StringView("\\n");
                break;
            case '\r':
                out += QLatin1StringView("\\r");
                break;
            // Doubled so the escapes stay unambiguous: a real tab prints as \t, but a backslash
            // followed by the letter t prints as \\t.
            case '\\':
                out += QLatin1StringView("\\\\");
                break;
            default:
                out += c;
            }
        }
        return out;
    }
    }
}

void RowSetPrinter::print(const RowSet& rows, QTextStream& out) {
    QStringList header;
    for (const FieldDef& f : rows.fields) header.append(f.name);
    out << header.join(QLatin1Char('\t')) << '\n';
    for (const Row& row : rows.rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QVariant& v : row) cells.append(formatValue(v));
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
}

bool RowSetPrinter::isQuery(const QString& statement) {
    qsizetype i = 0;
    const qsizetype n = statement.size();
    while (i < n) {
        const QChar c = statement.at(i);
        if (c.isSpace() || c == QLatin1Char('(')) {
            ++i;
        } else if (statement.mid(i, 2) == QLatin1StringView("--")) {
            const qsizetype end = statement.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (statement.mid(i, 2) == QLatin1StringView("/*")) {
            const qsizetype end = statement.indexOf(QLatin1StringView("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && statement.at(j).isLetter()) ++j;
    const QString word = statement.mid(i, j - i).toLower();
    return word == QLatin1StringView("select") || word == QLatin1StringView("with");
}

// Stops at the first failure and returns 1; statements before it have already run and are not
// undone here. Returns 0 when all succeeded, also for an empty list.
int RowSetPrinter::runStatements(RemoteServer& server, const QStringList& statements, QTextStream& out,
                                 QTextStream& err) {
    for (const QString& statement : statements) {
        try {
            if (isQuery(statement)) {
                print(server.query(statement, 0), out);
            } else {
                const qint64 n = server.execute(statement, 0);
                err << n << (n == 1 ? " row" : " rows") << " affected\n";  // as balance-db sql prints it
                err.flush();
            }
        } catch (const std::exception& e) {
            // Rows already printed are pushed out before the error text, which keeps the order
            // right when both streams share a terminal.
            out.flush();
            err << QString::fromUtf8(e.what()) << '\n';
            err.flush();
            return 1;
        }
    }
    return 0;
}

}  // namespace platform
