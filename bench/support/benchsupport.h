#pragma once
// What the query, bill and report benchmarks time and read alike: the median of a few runs, and
// a SQLite row turned into values as the server hands them over (so the hand-written side pays
// for the same conversion).

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace benchsupport {

inline double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The current row of `stmt` (after SQLITE_ROW) as values.
inline QList<QVariant> rowValues(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    QList<QVariant> row;
    row.reserve(n);
    for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            row.append(QVariant(qint64(sqlite3_column_int64(stmt, c))));
            break;
        case SQLITE_FLOAT:
            row.append(QVariant(sqlite3_column_double(stmt, c)));
            break;
        case SQLITE_TEXT:
            row.append(QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                  sqlite3_column_bytes(stmt, c))));
            break;
        default:
            row.append(QVariant());
        }
    }
    return row;
}

}  // namespace benchsupport
