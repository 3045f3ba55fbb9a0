// The settlement bills on a full-size demo database, in one run:
//   - the group-column bill of a finance center over 31 days (details), through the embedded
//     server, against a hand-written SQLite query giving the same figures;
//   - the summary bill of the same center, all areas, over the same 31 days (daily sums), the
//     same way;
//   - the summary bill against the group-column bill (the reason the daily sums are kept).
// Usage: bench_bills [DEMO.db [CENTER [FIRST_DAY yyyy-mm-dd]]]
// Without DEMO.db a full-size demo (2000 sites, 90 days, as `balance-db demo FILE --sites 2000
// --days 90`) is made in the temporary folder first and removed afterwards. The default center
// is the one with the most enabled accounts, the default first day 31 days before the last detail.
#include "bsrv/embeddedsession.h"
#include "demo/generator.h"
#include "ubillcommon.h"

#include <bstore/database.h>

#include <platform/clientdataset.h>

#include "support/benchsupport.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <sqlt/sqlite_runtime.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using benchsupport::medianMs;

namespace {

// What the two ways of making a bill are compared by: the row count and the totals of four money
// columns. All start at zero, which is also what a statement that cannot be prepared returns.
struct Figures {
    qint64 rows = 0;
    double receivable = 0, received = 0, debt = 0, total = 0;
};

// Rows as values, as a server hands them over; the sums of four columns by position.
Figures sqliteFigures(sqlite3* db, const QString& sql, int receivable, int received, int debt, int total) {
    Figures f;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        return f;
    }
    // The rows are kept until the end although only the sums are needed, so the time includes
    // building a full result as the server does.
    QList<QList<QVariant>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const QList<QVariant> row = benchsupport::rowValues(stmt);
        f.receivable += row[receivable].toDouble();
        f.received += row[received].toDouble();
        f.debt += row[debt].toDouble();
        f.total += row[total].toDouble();
        rows.append(row);
    }
    sqlite3_finalize(stmt);
    f.rows = rows.size();
    return f;
}

// Runs the bill text through the embedded server and sums the same four columns. They are found by
// name here, because the server's select has its own column order.
Figures serverFigures(bsrv::EmbeddedSession& session, const QString& sql) {
    const remote::RowSet set = session.query(sql, 0);
    Figures f;
    // Gives the position of the first field with that name, or -1 when there is none. It is looked
    // up once, before the loop over the rows.
    auto column = [&](const QString& name) {
        for (int i = 0; i < set.fields.size(); ++i)
            if (set.fields[i].name == name) return i;
        return -1;
    };
    const int r = column(bills::Receivable), p = column(bills::Received), d = column(bills::Debt),
              t = column(bills::Total);
    for (const remote::Row& row : set.rows) {
        f.receivable += row.value(r).toDouble();
        f.received += row.value(p).toDouble();
        f.debt += row.value(d).toDouble();
        f.total += row.value(t).toDouble();
    }
    f.rows = set.rows.size();
    return f;
}

// Compares the row counts and totals, not the single rows. The tolerance of half a cent absorbs
// the rounding of doubles added in different orders: 100.001 and 100.004 are equal, 100.00 and
// 100.01 are not.
bool same(const Figures& a, const Figures& b) {
    auto eq = [](double x, double y) { return std::abs(x - y) < 0.005; };
    return a.rows == b.rows && eq(a.receivable, b.receivable) && eq(a.received, b.received) && eq(a.debt, b.debt) &&
           eq(a.total, b.total);
}

// Makes an SQL text literal and doubles the quotes inside it, so O'Neil becomes 'O''Neil'.
QString quoted(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', u"''"_s) + u'\'';
}

// The per-group sums over column m of CTE rows, the other fees and the receivable, as one would
// write them by hand for the group list.
struct HandGroups {
    // Fragments for two places of one statement: sums goes into the CTE s and names its columns
    // g0, g1 and so on; columns and receivable go into the outer select and read them back through
    // s.
    QString sums, columns, receivable;
};
// The other fees are the total less all named groups, and the receivable is the other fees plus
// the named groups except the deposit. With a total of 100, a fee group of 30 and a deposit of 50,
// other is 20 and the receivable is 50.
HandGroups handGroups(const bills::GroupColumns& g) {
    HandGroups h;
    QStringList terms, minus;
    for (int i = 0; i < g.names.size(); ++i) {
        // Numbered aliases keep the group names out of the SQL, so they need not be valid
        // identifiers.
        const QString c = u"g"_s + QString::number(i);
        // The type list is put between the brackets as it is, so it must already be a
        // comma-separated list of SQL literals.
        h.sums += u", sum(case when balance_type in ("_s + g.typeLists[i] + u") then m else 0 end) as "_s + c;
        // A site without rows in the period gets nulls from the left join; ifnull turns them into
        // 0 so that the sums built from them do not become null.
        h.columns += u", ifnull(s."_s + c + u",0)"_s;
        minus << u"ifnull(s."_s + c + u",0)"_s;
        if (g.names[i] != bills::Deposit) terms << u"ifnull(s."_s + c + u",0)"_s;
    }
    // Without any groups both lists are empty, and other and receivable each come down to the
    // plain total.
    const QString other = u"(ifnull(s.total,0)"_s + (minus.isEmpty() ? QString() : u"-"_s + minus.join(u'-')) + u')';
    h.columns += u", "_s + other + u" as other, ifnull(s.total,0) as total"_s;
    h.receivable = u"("_s + (terms.isEmpty() ? QString() : terms.join(u'+') + u"+"_s) + other + u")"_s;
    return h;
}

// receivable r, balance b, warning w: received and debt.
QString derived(const QString& r) {
    return u", case when a.confirm_money>=a.watch_money then abs("_s + r + u") when a.confirm_money+abs("_s + r +
           u")>a.watch_money then a.confirm_money+abs("_s + r +
           u")-a.watch_money else 0 end as received, case when a.confirm_money>=a.watch_money then 0 else "
           u"a.confirm_money-a.watch_money end as debt"_s;
}

// The confirmed details of the period are filtered once into d, then summed per site in s with the
// lowest and highest running number. Joining d twice more fetches the balance before the first and
// after the last detail: with numbers 5, 6 and 9, pre comes from 5 and back from 9.
QString handGroupBill(const bills::GroupColumns& g, const QString& center, const QString& from, const QString& to) {
    const HandGroups h = handGroups(g);
    const QString C = quoted(center);
    // Seven columns stand before the groups in the outer select, and main counts on that when it
    // works out the positions. The accounts lead the left joins, so a site without details still
    // gives a row.
    return u"with d as (select site_name, balance_type, balance_confirm_money as m, balance_order as o, "
           u"balance_pre_confirm_money as pre, balance_back_confirm_money as back from tab_balance_detail where "
           u"balance_date between "_s +
           quoted(from) + u" and "_s + quoted(to) + u" and center_name="_s + C +
           u" and bl_confirm=1), s as (select site_name"_s + h.sums +
           u", sum(m) as total, min(o) as first_o, max(o) as last_o from d group by site_name) "
           u"select c.superior_site, a.site_name, a.bl_open, f.pre, a.confirm_money, l.back, a.watch_money"_s +
           h.columns + u", "_s + h.receivable + u" as receivable"_s + derived(h.receivable) +
           u" from tab_balance_account a left join s on s.site_name=a.site_name "
           u"left join d f on f.site_name=s.site_name and f.o=s.first_o left join d l on l.site_name=s.site_name and "
           u"l.o=s.last_o left join tab_site c on c.site_name=a.site_name where a.center_name="_s +
           C + u" or a.site_name="_s + C + u" order by a.site_name"_s;
}

// Sums the stored daily sums instead of the details. The opening balance takes two steps: last
// finds the latest stored day of each site within the opening window, and o adds up the site's
// rows of that day.
QString handSummaryBill(const bills::GroupColumns& g, const QString& center, const QString& from, const QString& to,
                        const QString& openFrom, const QString& openTo) {
    const HandGroups h = handGroups(g);
    const QString C = quoted(center);
    // The group sums were written for a column m, which this statement does not have, so the name
    // is replaced by the real column. Five columns stand before the groups here, and main relies
    // on that number.
    return u"with s as (select site_name"_s +
           QString(h.sums).replace(u" then m "_s, u" then balance_confirm_money "_s) +
           u", sum(balance_confirm_money) as total from tab_balance_sum where balance_date between "_s + quoted(from) +
           u" and "_s + quoted(to) + u" and center_name="_s + C +
           u" group by site_name), last as (select site_name, max(balance_date) as at from tab_balance_siteday_money "
           u"where center_name="_s +
           C + u" and balance_date between "_s + quoted(openFrom) + u" and "_s + quoted(openTo) +
           u" group by site_name), o as (select x.site_name, sum(x.balance_confirm_money) as open from "
           u"tab_balance_siteday_money x join last on last.site_name=x.site_name and last.at=x.balance_date where "
           u"x.center_name="_s +
           C +
           u" group by x.site_name) select a.site_name, a.bl_open, a.confirm_money, a.watch_money, "
           u"ifnull(o.open,0) as open"_s +
           h.columns + u", "_s + h.receivable + u" as receivable"_s + derived(h.receivable) +
           u" from tab_balance_account a left join s on s.site_name=a.site_name left join o on o.site_name=a.site_name "
           u"where a.center_name="_s +
           C + u" and a.bl_open=1 order by a.site_name"_s;
}

// Returns the first column of the first row as text, or an empty string when there is no row or
// the value is null.
QString scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    QString out;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

// Reads the balance types through a dataset bound to the session and turns them into the group
// list. The server's bill and the hand-written one both get this list, so they split the money
// alike. This happens outside the timed part.
bills::GroupColumns groups(bsrv::EmbeddedSession& session, const QString& sql, bool summary) {
    platform::ClientDataSet rows;
    rows.setRemoteServer(&session);
    rows.setCommandText(sql);
    rows.open();
    return summary ? bills::BuildSummaryColumns(rows) : bills::BuildBillColumns(rows);
}

// The ratio is server time over hand-written time, so 12 ms against 8 ms prints 1.50 and more than
// 1 means the server is slower. Differing figures add a note to the line but do not change the
// exit code.
void print(const char* what, double formMs, const Figures& form, double handMs, const Figures& hand) {
    std::printf(
        "%s: server %.1f ms (%lld rows, 本期应收 %.2f, 累积欠款 %.2f), hand-written SQLite %.1f ms (%lld rows, "
        "本期应收 %.2f, 累积欠款 %.2f), ratio %.2f%s\n",
        what, formMs, static_cast<long long>(form.rows), form.receivable, form.debt, handMs,
        static_cast<long long>(hand.rows), hand.receivable, hand.debt, formMs / handMs,
        same(form, hand) ? "" : "  FIGURES DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object is made, as Qt picks its platform plugin there.
    // With it the program runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Remembered for the end of the run: only a database made here is deleted, not one given by
    // the user.
    const bool made = path.isEmpty();
    if (made) {
        // The process id in the name keeps two runs at the same time apart.
        path = QString::fromStdString(
            (std::filesystem::temp_directory_path() / ("bench-bills-" + std::to_string(::getpid()) + ".db")).string());
        std::printf("making the full-size demo in %s ...\n", path.toUtf8().constData());
        std::fflush(stdout);
        bstore::OpenOptions open;
        open.serialized = false;
        // Lives only in this block, so it is closed before the file is opened again below.
        bstore::Database demoDb(path.toStdString(), open);
        demoDb.init();
        demo::Options options;
        options.sites = 2000;
        options.days = 90;
        options.password = "bench-only";
        options.today = "2026-12-20";
        demo::generate(demoDb, options);
    }
    sqlite3* db = nullptr;
    // The hand-written queries use this connection, apart from the session opened on the same file
    // further down.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlt::registerSqliteRuntime(db);
    const QString center =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : scalar(db,
                          "select center_name from tab_balance_account where bl_open=1 group by center_name "
                          "order by count(*) desc limit 1");
    // A last detail on 31 December gives 30 November as the first day and, 30 days on, 30 December
    // as the last, so the period ends the day before the last detail.
    QString first = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (first.isEmpty())
        first = QDate::fromString(scalar(db, "select substr(max(balance_date),1,10) from tab_balance_detail"),
                                  u"yyyy-MM-dd"_s)
                    .addDays(-31)
                    .toString(u"yyyy-MM-dd"_s);
    const QDate day = QDate::fromString(first, u"yyyy-MM-dd"_s);
    // Both ends belong to the period, so it runs from the first second of the first day to the
    // last second of the 31st. The year-first form makes text order the same as time order.
    const QString from = day.toString(u"yyyy-MM-dd"_s) + u" 00:00:00"_s;
    const QString to = day.addDays(30).toString(u"yyyy-MM-dd"_s) + u" 23:59:59"_s;
    const QString openTo = day.addDays(-1).toString(u"yyyy-MM-dd"_s) + u" 23:59:59"_s;
    // Start of the window searched for the opening balance. For a first day on the 10th it reaches
    // from the last second of the 6th to the last second of the 9th.
    const QString openFrom = day.addDays(-4).toString(u"yyyy-MM-dd"_s) + u" 23:59:59"_s;
    auto session = bsrv::EmbeddedSession::open(path);
    const int runs = 5;

    // The other-fees group is left out of the list, because the hand-written bill works it out as
    // the remainder.
    const bills::GroupColumns billGroups = groups(
        *session,
        u"select /*+index(a,TAB_BALANCE_TYPE_U)*/ a.SUM_NAME,a.SUM_NAME2, a.BALANCE_TYPE from TAB_BALANCE_TYPE a "
        u"where a.SUM_NAME<>'其它费' order by a.SUM_NAME2"_s,
        false);
    bills::GroupBillParams gp;
    gp.center = center;
    gp.area = gp.range = bills::All;
    gp.start = from;
    gp.end = to;
    const QString groupSql = bills::GroupBillText(billGroups, gp);
    const QString groupHand = handGroupBill(billGroups, center, from, to);
    // receivable, received, debt, total by position in the hand-written select
    const int gn = int(billGroups.names.size());
    // With 6 groups the leading columns are 0 to 6, the groups 7 to 12 and other 13, which puts
    // the total at 14 and the receivable at 15. Received and debt follow as 16 and 17.
    const int gTotal = 7 + gn + 1, gRec = gTotal + 1;
    // Both statements run once before the clock starts, so neither is timed on its first pass over
    // the data.
    Figures gForm = serverFigures(*session, groupSql),
            gByHand = sqliteFigures(db, groupHand, gRec, gRec + 1, gRec + 2, gTotal);
    // Each timed run stores its figures again, so the comparison printed below is of the last run.
    const double gFormMs = medianMs(runs, [&] { gForm = serverFigures(*session, groupSql); });
    const double gHandMs =
        medianMs(runs, [&] { gByHand = sqliteFigures(db, groupHand, gRec, gRec + 1, gRec + 2, gTotal); });
    std::printf("center %s, %s .. %s, %d groups\n", center.toUtf8().constData(), from.toUtf8().constData(),
                to.toUtf8().constData(), gn);
    print("group-column bill (details, 31 days)", gFormMs, gForm, gHandMs, gByHand);

    // The summary bill has its own group list, built by the other builder and ordered by name, so
    // positions from the first bill must not be reused.
    const bills::GroupColumns sumGroups = groups(
        *session,
        u"select a.SUM_NAME,a.BALANCE_TYPE from TAB_BALANCE_TYPE a where a.SUM_NAME<>'其它费' order by a.SUM_NAME"_s,
        true);
    bills::SummaryBillParams sp;
    sp.center = sp.box = center;
    sp.start = from;
    sp.end = to;
    sp.byDay = true;
    const QString summarySql = bills::SummaryBillText(sumGroups, sp);
    const QString summaryHand = handSummaryBill(sumGroups, center, from, to, openFrom, openTo);
    const int sn = int(sumGroups.names.size());
    // The same count with five leading columns: for 6 groups other is at 11, the total at 12 and
    // the receivable at 13.
    const int sTotal = 5 + sn + 1, sRec = sTotal + 1;
    Figures sForm = serverFigures(*session, summarySql),
            sByHand = sqliteFigures(db, summaryHand, sRec, sRec + 1, sRec + 2, sTotal);
    const double sFormMs = medianMs(runs, [&] { sForm = serverFigures(*session, summarySql); });
    const double sHandMs =
        medianMs(runs, [&] { sByHand = sqliteFigures(db, summaryHand, sRec, sRec + 1, sRec + 2, sTotal); });
    print("summary bill (daily sums, all areas, 31 days)", sFormMs, sForm, sHandMs, sByHand);
    // Both times come from the server, not from the hand-written queries: 90 ms for the details
    // and 30 ms for the daily sums print 3.0x.
    std::printf("summary bill against the group-column bill over the same days: %.1f ms vs %.1f ms, %.1fx faster\n",
                sFormMs, gFormMs, gFormMs / sFormMs);
    sqlite3_close(db);
    // Closed by hand rather than at the end of main, because the files are removed right after and
    // both connections must be gone by then.
    session.reset();
    // SQLite may leave a write-ahead log and a shared-memory file beside the database. Removing a
    // file that does not exist is no error here.
    if (made)
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.toStdString() + suffix);
    return 0;
}
