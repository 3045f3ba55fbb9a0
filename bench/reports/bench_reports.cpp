// The reports on a full-size demo database, in one run, side by side with hand-written SQLite:
//   - the finance report's four statements of one center over 31 days, through the embedded
//     server (translated), against the same figures queried straight from SQLite;
//   - the business report of one day (the head office's view, every filter off), the same way;
//   - the customer look-up's first page among the demo's customers (100,000 are added to a file
//     without any) against a plain indexed LIMIT, its own statement by hand and a sort in GBK order.
// Usage: bench_reports DEMO.db [CENTER] [FIRST_DAY]  (make DEMO.db with `balance-db demo DEMO.db`;
// 100,000 customers are added to it when it has none).
#include "bsrv/embeddedsession.h"
#include "customerpagelookup.h"
#include "ufrm_FinRptbyFinance.h"

#include "support/benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <sqlt/sqlite_runtime.h>
#include <vector>

using benchsupport::medianMs;

namespace {

// The Oracle-dialect text as a person would write it for SQLite: no hints, dates as the text
// they are stored as, nvl as ifnull.
QString byHand(QString sql) {
    sql.remove(QRegularExpression(QStringLiteral("/\\*\\+[^*]*\\*/")));
    sql.replace(QRegularExpression(QStringLiteral("to_date\\(('[^']*'),'yyyy-mm-dd hh24:mi:ss'\\)")),
                QStringLiteral("\\1"));
    sql.replace(QStringLiteral("nvl("), QStringLiteral("ifnull("));
    sql.replace(QStringLiteral("=1and "), QStringLiteral("=1 and "));
    return sql;
}

qint64 sqliteRows(sqlite3* db, const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    // The rows as values, as a server hands them over.
    QList<QList<QVariant>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const QList<QVariant> row = benchsupport::rowValues(stmt);
        rows.append(row);
    }
    sqlite3_finalize(stmt);
    return rows.size();
}

QString corpus(const QString& id) {
    QFile file(QStringLiteral(REPORTS_CORPUS));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("-- @@ ") + id + u' ')) return lines[i + 1];
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reports DEMO.db [CENTER] [FIRST_DAY yyyy-mm-dd]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString center = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("直营财务中心");
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlt::registerSqliteRuntime(db);
    QString first = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (first.isEmpty()) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "select substr(min(balance_date),1,10) from tab_balance_detail", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_exec(db,
                 "INSERT INTO TAB_CUSTOMER (CUSTOMER_CODE, CUSTOMER_NAME, OWNER_SITE) "
                 "SELECT printf('K%06d', i), printf('客户%06d', i), 'revu' FROM (WITH RECURSIVE n(i) AS (SELECT 0 "
                 "UNION ALL SELECT i + 1 FROM n WHERE i < 99999) SELECT i FROM n) "
                 "WHERE NOT EXISTS (SELECT 1 FROM TAB_CUSTOMER)",
                 nullptr, nullptr, nullptr);
    auto session = bsrv::EmbeddedSession::open(path);

    const QDate day = QDate::fromString(first, QStringLiteral("yyyy-MM-dd"));
    FinReportQuery q;
    q.start = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00:00");
    q.end = day.addDays(31).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 08:59:59");
    q.center = center;
    const QStringList finance = {q.IncomeText(), q.SendCostText(), q.SiteCostText(), FinReportQuery::AccountsText()};
    const int runs = 5;
    qint64 rowsForm = 0, rowsHand = 0;
    for (const QString& s : finance) {  // warm both sides
        session->query(s, 0);
        sqliteRows(db, byHand(s));
    }
    const double formMs = medianMs(runs, [&] {
        rowsForm = 0;
        for (const QString& s : finance) rowsForm += session->query(s, 0).rows.size();
    });
    const double handMs = medianMs(runs, [&] {
        rowsHand = 0;
        for (const QString& s : finance) rowsHand += sqliteRows(db, byHand(s));
    });
    std::printf(
        "finance report, %s, %s .. %s: server %.1f ms (%lld rows), hand-written SQLite %.1f ms (%lld rows), "
        "ratio %.2f\n",
        center.toUtf8().constData(), q.start.toUtf8().constData(), q.end.toUtf8().constData(), formMs,
        static_cast<long long>(rowsForm), handMs, static_cast<long long>(rowsHand), formMs / handMs);

    QString business = corpus(QStringLiteral("centerreport.dates.quoted"));
    business = business.left(business.indexOf(QStringLiteral("  and a.CUSTOMER_NAME")));
    const QString dayText = day.addDays(28).toString(QStringLiteral("yyyy-MM-dd"));
    business.replace(QStringLiteral("2014-06-01"), dayText);
    session->query(business, 0);
    sqliteRows(db, byHand(business));
    qint64 bRows = 0, bHand = 0;
    const double bForm = medianMs(runs, [&] { bRows = session->query(business, 0).rows.size(); });
    const double bHandMs = medianMs(runs, [&] { bHand = sqliteRows(db, byHand(business)); });
    std::printf(
        "business report, %s: server %.1f ms (%lld rows), hand-written SQLite %.1f ms (%lld rows), ratio %.2f\n",
        dayText.toUtf8().constData(), bForm, static_cast<long long>(bRows), bHandMs, static_cast<long long>(bHand),
        bForm / bHandMs);

    CustomerPageLookup box;
    box.setConnection(session.get());
    box.Refresh();
    const double lookupMs = medianMs(21, [&] { box.Refresh(); });
    const double queryMs = medianMs(21, [&] { session->query(box.PageText(QString(), 0), 0); });
    const double plainMs = medianMs(21, [&] {
        sqliteRows(db, QStringLiteral("select customer_name from TAB_CUSTOMER where customer_name is not null "
                                      "order by customer_name limit 20"));
    });
    // The same page in the order the names are listed in (GBK), which the binary index does not give.
    const double sameOrderMs = medianMs(21, [&] {
        sqliteRows(db, QStringLiteral("select customer_name from TAB_CUSTOMER where customer_name is not null "
                                      "order by customer_name collate GBK limit 20"));
    });
    // The look-up's own statement by hand: the sort-key index, ties in GBK order.
    const double keyedMs = medianMs(21, [&] {
        sqliteRows(db, QStringLiteral("select customer_name from TAB_CUSTOMER where customer_name is not null "
                                      "order by CUSTOMER_NAME_KEY, customer_name collate GBK limit 20"));
    });
    sqlite3_stmt* counted = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from TAB_CUSTOMER", -1, &counted, nullptr);
    const long long customers = sqlite3_step(counted) == SQLITE_ROW ? sqlite3_column_int64(counted, 0) : 0;
    sqlite3_finalize(counted);
    std::printf(
        "customer look-up, first page of %d among %lld: %.3f ms (the query alone %.3f ms); plain indexed LIMIT "
        "%.3f ms (ratio %.2f); the same statement by hand %.3f ms; GBK order by a sort %.2f ms (ratio %.3f)\n",
        int(box.Listed().size()), customers, lookupMs, queryMs, plainMs, lookupMs / plainMs, keyedMs, sameOrderMs,
        lookupMs / sameOrderMs);
    sqlite3_close(db);
    return 0;
}
