// The fee audit of 200 stations with 250 arrival scans each, in one run:
//   - through the form (审核 clicked, the question answered) on the embedded server, with the
//     pause between stations set to 0 so that only the work is timed;
//   - the same update and two insert-selects per station, one transaction each, straight on a
//     copy of the same database file with plain SQLite (prepared, same durability, same ledger
//     triggers).
// Both files end with the same marks and the same booked sums, which the bench checks.
// Usage: bench_fee_audit [STATIONS] [SCANS_PER_STATION] [no-station-index]
// (no-station-index drops TAB_SCAN_COME_I4 from both files first: each station's statements then
// read the whole window instead of the station's records).
#include "formtest/formtestenvironment.h"
#include "ufrm_BalanceFee.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPushButton>

#include <cstdio>
#include <sqlite3.h>
#include <sqlt/sqlite_runtime.h>

namespace {

// The two ends of the scan window, both included by `between`. The form gets the same texts as the
// direct statements. In this layout the order of the texts is the order of the times.
const char* kStart = "2024-06-01 12:00:00";
const char* kEnd = "2024-06-02 11:59:59";

// Builds the SQL for the stations, their accounts and `stations * scans` arrival scans. Scans go
// round the stations in turn: with 200 stations, scan 0 is 站点001 at 12:00:00 with fee 1, and scan
// 200 is 站点001 again, 1400 seconds later with fee 1 + 200 % 7 = 5. The offset is at most 86398
// seconds, so each scan falls inside the window. QString::arg would take %03, %05 and %08 as
// places 3, 5 and 8; they survive because just two arguments are filled in, and a third would
// break the printf formats.
QString network(int stations, int scans) {
    return QStringLiteral(
               "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, "
               "SUPERIOR_TWO_FINANCE_CENTER, AREA_NAME) "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "SELECT printf('站点%03d', i), printf('9%05d', i), '网点', 'divido', '上海', '上海', '华东片区' FROM n;"
               "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, "
               "CLOSE_MONEY, BL_JUDGE_WATCH) SELECT '上海', SITE_NAME, 1, '2024-01-01 08:00:00', 0, -1000000000, 0 "
               "FROM TAB_SITE WHERE SITE_NAME LIKE '站点%';"
               "INSERT INTO TAB_SCAN_COME (BILL_CODE, SCAN_SITE, SCAN_DATE, PRE_OR_NEXT_STATION, DISPATCH_SITE, "
               "WEIGHT, TRANSFER_OR_DISPATCH_FEE, OTHER_FEE, NET_MANAGE_FEE, BL_BALANCE_ID) "
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 * %2 - 1) "
               "SELECT printf('FA%08d', i), 'divido', datetime('2024-06-01 12:00:00', printf('+%d seconds', "
               "(i * 7) % 86399)), printf('站点%03d', i % %1 + 1), '乙站', 1 + i % 5, 1 + i % 7, i % 3, 0.5, 0 FROM n;")
        .arg(stations)
        .arg(scans);
}

// What the two files are compared by: scans marked with a listing code, fee rows booked, and the
// sum of those rows.
struct Totals {
    long long marked = 0, rows = 0;
    double booked = 0;
};

// Reads the figures in one statement. SQL total() gives 0.0 where sum() would give NULL for no
// rows, so an empty booking still reads as a number.
Totals totals(sqlite3* db) {
    Totals t;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "select (select count(*) from tab_scan_come where LISTING_CODE is not null),"
                       " (select count(*) from tab_balance_detail where BALANCE_TYPE in ('中转费','应收派件费')),"
                       " (select total(BALANCE_CONFIRM_MONEY) from tab_balance_detail"
                       "  where BALANCE_TYPE in ('中转费','应收派件费'))",
                       -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) {
        t.marked = sqlite3_column_int64(s, 0);
        t.rows = sqlite3_column_int64(s, 1);
        t.booked = sqlite3_column_double(s, 2);
    }
    sqlite3_finalize(s);
    return t;
}

// A successful sqlite3_step returns SQLITE_DONE or SQLITE_ROW instead of SQLITE_OK, so the three
// count as success. Anything else is printed with the connection's last message.
bool check(sqlite3* db, int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return false;
}

// The three statements of a station as a person would write them for SQLite.
double direct(const QString& file, int stations, const QString& caption) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlt::registerSqliteRuntime(db);
    // In WAL mode, synchronous=FULL syncs the log at each commit, so every station's transaction
    // pays for reaching the disk.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    // Marks the station's unbalanced scans with the run's code in LISTING_CODE. The two inserts
    // find their scans by that code, so this statement has to run first. The numbered parameters
    // mean the same in all three statements.
    const char* mark =
        "update tab_scan_come set bl_balance_id=1, LISTING_CODE=?1 where scan_date between ?2 and ?3"
        " and scan_site='divido' and ifnull(TRANSFER_OR_DISPATCH_FEE,0)<>0 and ifnull(bl_balance_id,0)=0"
        " and PRE_OR_NEXT_STATION=?4";
    // Makes the insert for one kind of fee. The fee column is a name and cannot be bound, so it is
    // put into the text; the values that change stay parameters. The amount is the negated sum:
    // fees of 1 and 5 book -6. An aggregate without GROUP BY gives a row even when no scan
    // matches, with a NULL sum, and the outer condition drops that as well as a zero.
    auto book = [](const char* type, const char* fee) {
        return QStringLiteral(
                   "insert into tab_balance_detail (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_PRE_CUR_MONEY,"
                   " BALANCE_PRE_CONFIRM_MONEY, REMARK, BILL_CODE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY,"
                   " FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BALANCE_BACK_CUR_MONEY,"
                   " BALANCE_BACK_CONFIRM_MONEY, BALANCE_ORDER, BL_CONFIRM, BALANCE_MAN, BALANCE_MAN_CODE,"
                   " BALANCE_SITE) select upper(hex(randomblob(16))), datetime('now','localtime'), '%1', 0, 0, ?5,"
                   " ?1, a.f, a.f, datetime('now','localtime'), '用户', '上海', a.s, 0, 0, 0, 1, '分拨会计', '1001',"
                   " 'divido' from (select ?4 as s, -sum(%2) as f from tab_scan_come where scan_date between ?2"
                   " and ?3 and scan_site='divido' and ifnull(TRANSFER_OR_DISPATCH_FEE,0)<>0"
                   " and PRE_OR_NEXT_STATION=?4 and LISTING_CODE=?1) a where ifnull(a.f,0)<>0")
            .arg(QString::fromUtf8(type), QLatin1String(fee))
            .toUtf8();
    };
    const QByteArray transfer = book("中转费", "TRANSFER_OR_DISPATCH_FEE"), dispatch = book("应收派件费", "OTHER_FEE");
    // Prepared once, before the timer starts, and reused for each station, so parsing is not in
    // the time.
    sqlite3_stmt* stmts[3] = {};
    check(db, sqlite3_prepare_v2(db, mark, -1, &stmts[0], nullptr));
    check(db, sqlite3_prepare_v2(db, transfer.constData(), -1, &stmts[1], nullptr));
    check(db, sqlite3_prepare_v2(db, dispatch.constData(), -1, &stmts[2], nullptr));
    // One code serves the whole run. The inserts also filter on the station, so sharing it does
    // not mix stations.
    const QByteArray code = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8();
    const QByteArray cap = caption.toUtf8();
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= stations; ++i) {
        // Must give the same name as printf('站点%03d') in the sample data: station 7 is 站点007 in
        // both.
        const QByteArray station = QStringLiteral("站点%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        // Takes the write lock at once instead of at the first update. The mark and both bookings
        // of a station then commit together.
        check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        for (int k = 0; k < 3; ++k) {
            sqlite3_stmt* s = stmts[k];
            // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the buffers must
            // live until the step is done. `station` lasts to the end of the loop body and is
            // bound again in the next round before it is read.
            sqlite3_bind_text(s, 1, code.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, kStart, -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, kEnd, -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, station.constData(), -1, SQLITE_STATIC);
            // The update has no ?5; just the inserts take the caption, as their remark.
            if (k > 0) sqlite3_bind_text(s, 5, cap.constData(), -1, SQLITE_STATIC);
            check(db, sqlite3_step(s));
            // A statement must be reset before its parameters can be bound again for the next
            // station.
            sqlite3_reset(s);
        }
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // sqlite3_close refuses to close a connection that still has prepared statements, so they go
    // first.
    for (sqlite3_stmt* s : stmts) sqlite3_finalize(s);
    sqlite3_close(db);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name while QApplication is constructed, so it has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int stations = argc > 1 ? std::atoi(argv[1]) : 200;
    const int scans = argc > 2 ? std::atoi(argv[2]) : 250;

    const bool stationIndex = !(argc > 3 && QByteArray(argv[3]) == "no-station-index");
    QString sql = network(stations, scans);
    // Added to the setup script, and so done before the copy is made: both files lose the index
    // and the comparison stays even.
    if (!stationIndex) sql += QStringLiteral("DROP INDEX TAB_SCAN_COME_I4;");
    FormTestEnvironment env(sql);
    env.login(FormTestEnvironment::centerLogin());
    const QString copy = env.folder() + QStringLiteral("/direct.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(env.databaseFile().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // VACUUM INTO writes a consistent copy of the committed data, including what is still in
        // the WAL, which copying the file alone could miss. It runs before the audit, so both
        // sides start with the same unmarked scans.
        const QByteArray vacuum = QByteArray("VACUUM INTO '") + copy.toUtf8() + "'";
        check(db, sqlite3_exec(db, vacuum.constData(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    auto* form = new Tfrm_BalanceFee(env.host().mdiArea());
    form->ShowInMdiArea(env.host().mdiArea());
    env.host().show();
    form->DBDateTimeEditEh1->setText(QString::fromLatin1(kStart));
    form->DBDateTimeEditEh2->setText(QString::fromLatin1(kEnd));
    form->Button1->click();
    const int listed = form->cdsSum->recordCount();
    form->Button3->click();
    form->StationPauseMs = 0;
    // The answers are lined up before the click, because click() does not return until its
    // handlers have run and nothing here could answer in between.
    env.answer(platform::MessageService::Button::Ok);  // the question
    env.answer(platform::MessageService::Button::Ok);  // the success message
    QElapsedTimer t;
    t.start();
    form->Button2->click();
    const double formMs = double(t.nsecsElapsed()) / 1e6;
    const QString outcome = env.lastMessage();
    // Handed to the direct run as its remark, so both sides work with the same text.
    const QString caption = form->AuditCaption;

    const double directMs = direct(copy, stations, caption);

    sqlite3* a = nullptr;
    sqlite3* b = nullptr;
    sqlite3_open_v2(env.databaseFile().toUtf8().constData(), &a, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(copy.toUtf8().constData(), &b, SQLITE_OPEN_READONLY, nullptr);
    const Totals viaForm = totals(a), byHand = totals(b);
    sqlite3_close(a);
    sqlite3_close(b);
    // Marks and rows must match exactly. The sums are doubles and may differ in the last bits when
    // added in another order, so less than half a cent apart counts as equal.
    const bool same =
        viaForm.marked == byHand.marked && viaForm.rows == byHand.rows && qAbs(viaForm.booked - byHand.booked) < 0.005;

    std::printf("fee audit, %d stations listed of %d, %d scans each%s (%s)\n", listed, stations, scans,
                stationIndex ? "" : ", without the station index", outcome.toUtf8().constData());
    std::printf("  through the form (embedded server, pauses off): %.0f ms (%.2f ms a station)\n", formMs,
                formMs / stations);
    std::printf("  the same statements on the file by hand:        %.0f ms (%.2f ms a station)\n", directMs,
                directMs / stations);
    std::printf("  ratio %.2f (target <= 1.5); %lld scans marked, %lld rows booked, %.2f booked; both files %s\n",
                formMs / directMs, viaForm.marked, viaForm.rows, viaForm.booked, same ? "agree" : "DIFFER");
    // Worked out, not measured, since the pause was set to 0 above: 200 stations add 20.0 s.
    std::printf("  the pauses a clerk sees add %d x 100 ms = %.1f s\n", stations, stations * 0.1);
    // The exit code reports whether the two files agree. Missing the target ratio does not change
    // it.
    return same ? 0 : 1;
}
