// The workbench on a full-size demo (balance-db demo FILE --sites 2000 --days 90), through
// balance-server on loopback, in one run, each from the query click to the last row in the grid:
//   1. the detail query of one center over 31 days;
//   2. the balance at a past time (case C) of every account of the center;
//   3. the daily reconciliation of a month;
// side by side with the same rows from a hand-written SQLite query on the file (no translator, no
// server). Usage: bench_queries FULL.db [PASSWORD] [CENTER]   (BENCH_QUERIES_DUMP=DIR writes the
// statements the form sent).
#include "formtest/formtestenvironment.h"
#include "frame_DataView.h"
#include "ufrm_BalanceQuery.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/socketconnection.h>

#include "support/benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <sqlt/sqlite_runtime.h>
#include <vector>

using benchsupport::medianMs;

namespace {

// Rows of a hand-written statement, every value read as the server would hand it over.
qint64 handRows(sqlite3* db, const QByteArray& sql) {
    // Steps through the whole result and converts each row, so the time covers reading the values
    // and not just finding the rows. A statement that does not prepare gives -1, which then shows
    // as the row count in the report.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    qint64 rows = 0;
    QList<QVariant> row;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        row = benchsupport::rowValues(stmt);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Does nothing unless BENCH_QUERIES_DUMP names a directory, which must already exist; a file that
// cannot be opened is passed over and the bench goes on.
void dump(const char* name, const QString& sql) {
    const QString dir = qEnvironmentVariable("BENCH_QUERIES_DUMP");
    if (dir.isEmpty()) return;
    QFile f(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".sql"));
    if (f.open(QIODevice::WriteOnly)) f.write(sql.toUtf8() + '\n');
}

// Plain text replacement of every @name in the statement, on a copy. Because it does not look for
// the end of a name, no placeholder in a statement may be the beginning of another: @C would also
// change @CENTER.
QByteArray arg(QByteArray sql, const char* name, const QString& value) {
    const QByteArray key = QByteArray("@") + name;
    return sql.replace(key, value.toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the QApplication is built, so this must come first. It
    // lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_queries FULL.db [PASSWORD] [CENTER]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString password = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("demo1234");
    const QString center = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("直营财务中心");
    const QString serverPassword = QStringLiteral("queries-bench-pw");

    // Works directly on the demo file at first, to find a login and the date range; useConnection
    // later moves it over to the server.
    FormTestEnvironment env(FormTestEnvironment::ExistingFile{file});
    // Only candidates for the login, in order of their code; a missing user_type counts as 1.
    // Which of them takes the password is found out further down.
    const platform::RowSet who =
        env.query(QStringLiteral("select employee_code, employee_name from tab_employee where owner_site='%1' and"
                                 " nvl(user_type,'1')='1' order by employee_code")
                      .arg(center));
    if (who.rows.isEmpty()) {
        std::fprintf(stderr, "no login at %s\n", center.toUtf8().constData());
        return 1;
    }
    const platform::RowSet last = env.query(QStringLiteral("select max(balance_date) from tab_balance_detail"));
    // The query ranges are counted back from the newest detail, so the bench fits a demo of any
    // period. If the value does not parse as an ISO date and time, its first ten characters are
    // read as the date.
    const QDate lastDay = QDateTime::fromString(last.rows.first().value(0).toString(), Qt::ISODate).date().isValid()
                              ? QDateTime::fromString(last.rows.first().value(0).toString(), Qt::ISODate).date()
                              : QDate::fromString(last.rows.first().value(0).toString().left(10), Qt::ISODate);

    QProcess server;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(QStringLiteral("BALANCE_LOGIN_PASSWORD"), serverPassword);
    // Keeps a login user set in the calling shell from reaching the server, so the run does not
    // depend on it.
    penv.remove(QStringLiteral("BALANCE_LOGIN_USER"));
    server.setProcessEnvironment(penv);
    server.start(QStringLiteral(BALANCE_SERVER_PATH), {QStringLiteral("--db"), file, QStringLiteral("--port"), "0"});
    // Collects output until the first full line, giving up when the server exits or sends nothing
    // for 30 seconds. The port is then the number after the last colon, and 0 if there is none.
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(30000)) out += server.readAllStandardOutput();
    const quint16 port = out.mid(out.lastIndexOf(':') + 1).trimmed().toUShort();
    if (!out.contains("listening on") || port == 0) {
        std::fprintf(stderr, "balance-server did not start: %s\n", out.constData());
        return 1;
    }
    auto connection = std::make_unique<platform::SocketConnection>();
    connection->setLoginPassword(serverPassword);
    connection->open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    // The demo's login of the site (staff without a password cannot sign in).
    QString code, name;
    // Tries the employees in order until the server accepts one. If none is accepted, code stays
    // empty, which is the sign tested after the loop.
    for (const auto& row : who.rows) {
        if (connection->loginEmployee(center, row.value(0).toString(), password).accepted) {
            code = row.value(0).toString();
            name = row.value(1).toString();
            break;
        }
    }
    if (code.isEmpty()) {
        std::fprintf(stderr, "no login at %s takes the password\n", center.toUtf8().constData());
        return 1;
    }
    // Hands the logged-in connection over to the environment. It comes before the form is built,
    // so the form's queries go through the server and not directly to the file.
    env.useConnection(std::move(connection));
    env.login({center, code, name, QStringLiteral("1")});
    env.host().show();

    auto* form = new Tfrm_BalanceQuery;
    form->ShowInMdiArea(env.host().mdiArea());
    // Lets the pending show and layout events run now, so they are not counted in the first timed
    // query.
    QApplication::processEvents();

    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);  // a temp table
    // The hand-written statements sort with the GBK collation, which SQLite does not have itself,
    // so the runtime is registered on this connection before any of them is prepared.
    sqlt::registerSqliteRuntime(db);
    const int runs = 5;
    auto text = [](const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
    // One line of the report. The two row counts stand side by side so that a reader can see
    // whether both ways returned the same amount of data; the times mean little if they differ.
    struct Line {
        const char* what;
        double formMs, handMs;
        qint64 formRows, handRows;
    };
    std::vector<Line> lines;

    // 1. Details of the center over 31 days.
    {
        // The page is chosen before the click because the same button call fills a different
        // dataset in each part: cdsDetail here, then cdsAccount and cdsSum1.
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        // Covers 31 full days and leaves out the last day, which may be incomplete. With
        // 2026-03-31 as the last day, it runs from 2026-02-28 to 2026-03-30.
        const QDate from = lastDay.addDays(-31);
        form->DBDateTimeEditEh1->setText(text(from) + QStringLiteral(" 00:00:00"));
        form->DBDateTimeEditEh2->setText(text(lastDay.addDays(-1)) + QStringLiteral(" 23:59:59"));
        form->DBLookupComboboxEh3->setText(center);
        form->DBLookupComboboxEh1->setText(QString());
        qint64 rows = 0;
        // The row count is read inside the timed block, so the measurement includes whatever that
        // call needs.
        const double ms = medianMs(runs, [&] {
            form->QueryButton()->click();
            rows = form->cdsDetail->recordCount();
        });
        dump("detail", form->cdsDetail->commandText());
        QByteArray hand =
            "select b.SUPERIOR_SITE, t.*, y.SERVIC_NAME, a.DESTINATION, a.DISPATCH_SITE, a.PIECE_NUMBER,"
            " a.SETTLEMENT_WEIGHT, a.CLASS, a.GOODS_TYPE, a.SOON_PIECE_TYPE, c.SUM_NAME, replace(t.REMARK, '[]', '')"
            " from TAB_BALANCE_DETAIL t left join TAB_ACCOUNT_LIST a on t.BILL_CODE = a.BILL_CODE and"
            " t.CENTER_NAME = a.SCAN_SITE left join TAB_SITE b on t.SITE_NAME = b.SITE_NAME left join"
            " TAB_BALANCE_TYPE c on t.BALANCE_TYPE = c.BALANCE_TYPE left join TAB_SERVICMODE y on"
            " y.SERVIC_CODE = a.SERVICMODE where t.CENTER_NAME = '@C' and t.BALANCE_DATE between '@FROM 00:00:00'"
            " and '@TO 23:59:59' and t.BL_CONFIRM = 1 and b.SUPERIOR_SITE in (select site_name from"
            " tab_site_tree where root = '@C') order by t.SITE_NAME collate GBK, t.BALANCE_DATE, t.BALANCE_ORDER";
        // The center goes into two places, the filter on the detail and the root of the site tree;
        // each call replaces all places of its name.
        hand = arg(arg(arg(hand, "FROM", text(from)), "TO", text(lastDay.addDays(-1))), "C", center);
        qint64 hrows = 0;
        // The login's subtree, worked out once, as a person would keep it beside the query.
        const QByteArray tree = QByteArray(
                                    "create temp table tab_site_tree as with recursive t(site_name) as"
                                    " (select '") +
                                center.toUtf8() +
                                "' union select s.site_name from tab_site s join t on s.superior_site=t.site_name"
                                " and s.site_name<>t.site_name) select '" +
                                center.toUtf8() + "' as root, site_name from t";
        // Starts from the center and keeps adding sites whose superior is already in the table.
        // UNION drops repeated names, so the recursion ends even if sites refer to each other in a
        // circle. It must run before the query that reads the table, and it stays outside the
        // timing.
        sqlite3_exec(db, tree.constData(), nullptr, nullptr, nullptr);
        const double hms = medianMs(runs, [&] { hrows = handRows(db, hand); });
        lines.push_back({"details of the center over 31 days", ms, hms, rows, hrows});
    }
    // 2. Balances at a past time (case C) of every account of the center.
    {
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->DBLookupComboboxEh7->setText(center);
        form->CBox_Balance->setChecked(true);
        // Noon, twenty days before the last detail: for 2026-03-31 this is 2026-03-11 12:00:00.
        // There are details on both sides of it, so the query has to look for the balance of that
        // moment.
        const QString at = text(lastDay.addDays(-20)) + QStringLiteral(" 12:00:00");
        form->DBDateTimeEditEh7->setText(at);
        qint64 rows = 0;
        const double ms = medianMs(runs, [&] {
            form->QueryButton()->click();
            rows = form->cdsAccount->recordCount();
        });
        dump("balance_at", form->cdsAccount->commandText());
        // Each account's latest confirmed running number at the time, and the detail that has it.
        QByteArray hand =
            "select a.*, s1.BALANCE_BACK_CONFIRM_MONEY, b.SUPERIOR_SITE, b.SITE_NAME2 from TAB_BALANCE_ACCOUNT a"
            " join TAB_BALANCE_DETAIL s1 on s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME and"
            " s1.BALANCE_DATE <= '@AT' and s1.BALANCE_ORDER = (select max(s2.BALANCE_ORDER) from"
            " TAB_BALANCE_DETAIL s2 where s2.CENTER_NAME = a.CENTER_NAME and s2.SITE_NAME = a.SITE_NAME and"
            " s2.BALANCE_DATE <= '@AT' and s2.BL_CONFIRM = 1) left join TAB_SITE b on b.SITE_NAME = s1.SITE_NAME"
            " where (a.CENTER_NAME = '@C' or a.SITE_NAME = '@C') and a.BL_OPEN = 1";
        // The inner select finds the highest confirmed running number up to the time, and the join
        // fetches its detail. With numbers 5, 6 and 7, of which 7 is later than the time, the
        // balance comes from 6. An account with no such detail gets no number and drops out of the
        // join.
        hand = arg(arg(hand, "AT", at), "C", center);
        qint64 hrows = 0;
        const double hms = medianMs(runs, [&] { hrows = handRows(db, hand); });
        lines.push_back({"balance at a past time (case C), every account of the center", ms, hms, rows, hrows});
    }
    // 3. The daily reconciliation of a month.
    {
        form->PageControl1->setCurrentWidget(form->TabSheet8);
        form->DBLookupComboboxEh11->setText(center);
        // The reconciliation day runs from 08:00:00 to 07:59:59 of the next date, so these bounds
        // hold 31 such days.
        const QDate from = lastDay.addDays(-31);
        form->DBDateTimeEditEh5->setText(text(from) + QStringLiteral(" 08:00:00"));
        form->DBDateTimeEditEh6->setText(text(lastDay) + QStringLiteral(" 07:59:59"));
        qint64 rows = 0;
        const double ms = medianMs(runs, [&] {
            form->QueryButton()->click();
            rows = form->cdsSum1->recordCount();
        });
        dump("daily", form->cdsSum1->commandText());
        // By hand: the groups from the type table as the form reads them, one pass over the
        // center's details of the range, a day's last balance by the account's latest detail.
        QList<std::pair<QString, QStringList>> groups;
        {
            sqlite3_stmt* g = nullptr;
            sqlite3_prepare_v2(db,
                               "select SUM_NAME2, BALANCE_TYPE from TAB_BALANCE_TYPE where SUM_NAME<>'其它费'"
                               " and SUM_NAME2 is not null order by SUM_NAME2",
                               -1, &g, nullptr);
            while (sqlite3_step(g) == SQLITE_ROW) {
                const QString group = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(g, 0)));
                const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(g, 1)));
                // A new group begins when the name changes. This relies on the statement's order
                // by SUM_NAME2; unsorted rows would split one group into several.
                if (groups.isEmpty() || groups.last().first != group) groups.append({group, {}});
                groups.last().second << QLatin1Char('\'') + type + QLatin1Char('\'');
            }
            sqlite3_finalize(g);
        }
        // Three pieces of SQL grow together, one part per group: the sums inside the daily totals,
        // the columns that show them, and the subtractions that leave the remainder.
        QString sums, picks, others;
        int n = 0;
        for (const auto& [group, types] : groups) {
            sums += QStringLiteral(", total(case when t.BALANCE_TYPE in (%1) then t.BALANCE_CONFIRM_MONEY end) as g%2")
                        .arg(types.join(QLatin1Char(',')))
                        .arg(n);
            picks += QStringLiteral(", ifnull(d.g%1, 0)").arg(n);
            // The remainder column is the day's total less all groups: with a total of 100 and
            // groups of 60 and 30 it shows 10. The ifnull keeps a missing day from turning the
            // whole result into null.
            others += QStringLiteral(" - ifnull(d.g%1, 0)").arg(n);
            ++n;
        }
        const QString start = text(from) + QStringLiteral(" 08:00:00"),
                      end = text(lastDay) + QStringLiteral(" 07:59:59");
        // A detail before 08:00:00 belongs to the previous day: 2026-03-05 07:30:00 counts for
        // 2026-03-04, and 08:00:00 for 2026-03-05. Accounts without details stay in through the
        // left join; their missing day is replaced by tomorrow for the balance lookup. The single
        // arg call with all six texts fills the places in one pass, so a percent sign inside an
        // inserted text is not taken for a placeholder.
        const QString hand =
            QStringLiteral(
                "with d as (select t.SITE_NAME as site, case when substr(t.BALANCE_DATE, 12) >= '08:00:00' then"
                " substr(t.BALANCE_DATE, 1, 10) else date(t.BALANCE_DATE, '-1 day') end as day%1,"
                " total(t.BALANCE_CONFIRM_MONEY) as total from TAB_BALANCE_DETAIL t where t.CENTER_NAME = '%2'"
                " and t.BALANCE_DATE between '%3' and '%4' and t.BL_CONFIRM = 1 group by 1, 2)"
                " select c.SUPERIOR_SITE, a.SITE_NAME, d.day, a.BL_OPEN%5, ifnull(d.total, 0)%6, ifnull(d.total, 0),"
                " (select x.BALANCE_BACK_CUR_MONEY from TAB_BALANCE_DETAIL x where x.CENTER_NAME = '%2' and"
                " x.SITE_NAME = a.SITE_NAME and x.BALANCE_DATE between ifnull(d.day, date('now', '+1 day')) ||"
                " ' 00:00:00' and ifnull(d.day, date('now', '+1 day')) || ' 23:59:59' order by x.BALANCE_ORDER"
                " desc limit 1) from TAB_BALANCE_ACCOUNT a left join d on d.site = a.SITE_NAME left join TAB_SITE c"
                " on c.SITE_NAME = a.SITE_NAME where (a.CENTER_NAME = '%2' or a.SITE_NAME = '%2') and a.BL_OPEN = 1"
                " order by a.SITE_NAME collate GBK, d.day")
                .arg(sums, center, start, end, picks, others);
        dump("daily_by_hand", hand);
        qint64 hrows = 0;
        const double hms = medianMs(runs, [&] { hrows = handRows(db, hand.toUtf8()); });
        lines.push_back({"daily reconciliation of a month", ms, hms, rows, hrows});
    }

    std::printf("workbench on %s, login %s at %s, through balance-server on loopback (median of %d)\n",
                file.toUtf8().constData(), code.toUtf8().constData(), center.toUtf8().constData(), runs);
    // A ratio of 2.00 means that the form took twice as long as the hand-written query. A hand
    // time of 0 prints 0.00 instead of dividing by it.
    for (const Line& l : lines)
        std::printf("  %-62s form %8.1f ms (%lld rows)   by hand %8.1f ms (%lld rows)   ratio %.2f\n", l.what, l.formMs,
                    static_cast<long long>(l.formRows), l.handMs, static_cast<long long>(l.handRows),
                    l.handMs > 0 ? l.formMs / l.handMs : 0.0);
    // Closing the connection also drops the temporary site tree, so the table does not stay in the
    // demo file.
    sqlite3_close(db);
    server.kill();
    // Waits for the killed process to be gone before its QProcess object is destroyed.
    server.waitForFinished(5000);
    return 0;
}
