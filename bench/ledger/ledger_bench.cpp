// Prints: confirmed inserts through the ledger rules (bulk booking, and row by row through the
// triggers) vs raw inserts of the same rows into a copy of the detail table without rules; confirming pending details
// by update; verify time on two sizes; verify per detail on demo networks of 500 and 2,000 sites beside a sequential
// scan of the columns it reads. usage: ledger_bench [DIR [verify]]  (default: a temporary folder; verify: only the demo
// networks)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bstore/database.h"
#include "bstore/detailbooking.h"
#include "bstore/ledger.h"
#include "bulkbooking.h"
#include "demo/generator.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

using ledgerbench::kAccounts;
using ledgerbench::makeRow;
using ledgerbench::prepareAccounts;
using ledgerbench::Row;

enum class Path { Raw, RawBooked, Triggers, Bulk };

// The booking columns as the ledger fills them, kept per account for the RawBooked rows.
struct RawAccount {
    long long order = 0;
    long long micros = 0;
};
std::vector<RawAccount> rawAccounts(kAccounts);

// Inserts `rows` details in batches of `batch` per transaction; returns rows/second. Raw goes into
// the copy of the table without the rules as the rows are given; RawBooked inserts the same rows as
// the ledger stores them (running number, before/after balances, booking mark: so they enter the
// running-number index too) into that copy; Triggers books row by row through the schema's triggers,
// Bulk books each batch as one run of the store's bulk booking (what the server's apply and the demo
// use for runs of inserts).
double insertRows(bstore::Database& db, Path path, const std::string& prefix, int rows, int batch, int confirmed) {
    if (path == Path::Bulk) return ledgerbench::bookInBulk(db, prefix, rows, batch, confirmed);
    const bool raw = path == Path::Raw || path == Path::RawBooked;
    std::string sql = std::string("INSERT INTO ") + (raw ? "RAW_DETAIL" : "TAB_BALANCE_DETAIL") +
                      "(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, CENTER_NAME, "
                      "SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BALANCE_MAN, FINANCE_DATE, OPERATA_DATE, BILL_CODE";
    if (path == Path::RawBooked)
        sql +=
            ", BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY, BALANCE_BACK_CONFIRM_MONEY, "
            "BALANCE_BACK_CUR_MONEY, BL_LEDGER) VALUES(?1, ?2, '收中转费', ?3, ?3, '中心', ?4, ?5, '用户', '张三', ?2, "
            "?2, ?6, ?7, ?8, ?8, ?9, ?9, 1)";
    else
        sql += ") VALUES(?1, ?2, '收中转费', ?3, ?3, '中心', ?4, ?5, '用户', '张三', ?2, ?2, ?6)";
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db.handle(), sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), "prepare");
    const auto start = Clock::now();
    for (int done = 0; done < rows;) {
        bstore::Transaction tx(db);
        for (int i = 0; i < batch && done < rows; ++i, ++done) {
            const Row r = makeRow(prefix, done);
            sqlite3_bind_text(stmt, 1, r.guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, r.date.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 3, r.money);
            sqlite3_bind_text(stmt, 4, r.site.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 5, confirmed);
            sqlite3_bind_text(stmt, 6, r.bill.c_str(), -1, SQLITE_TRANSIENT);
            if (path == Path::RawBooked) {
                RawAccount& a = rawAccounts[size_t(done % kAccounts)];
                const double pre = double(a.micros) / 1e6;
                a.micros += std::llround(r.money * 1e6);
                sqlite3_bind_int64(stmt, 7, ++a.order);
                sqlite3_bind_double(stmt, 8, pre);
                sqlite3_bind_double(stmt, 9, double(a.micros) / 1e6);
            }
            bstore::check(db.handle(), sqlite3_step(stmt), "insert");
            sqlite3_reset(stmt);
        }
        tx.commit();
    }
    const double elapsed = seconds(start);
    sqlite3_finalize(stmt);
    return rows / elapsed;
}

double verifySeconds(bstore::Database& db, long long* booked) {
    const auto start = Clock::now();
    const bstore::VerifyReport r = bstore::verifyLedger(db.handle());
    const double elapsed = seconds(start);
    *booked = r.bookedDetails;
    if (!r.ok()) std::printf("  verify found problems: %s\n", r.problems.front().c_str());
    return elapsed;
}

// One sequential read of the detail columns verify needs, each value read as its type: the floor
// for a pass over them.
double scanSeconds(bstore::Database& db, long long* rows) {
    const auto start = Clock::now();
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db.handle(),
                  sqlite3_prepare_v2(db.handle(),
                                     "SELECT rowid, CENTER_NAME, SITE_NAME, BALANCE_ORDER, BALANCE_DATE, BALANCE_TYPE, "
                                     "BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_PRE_CONFIRM_MONEY, "
                                     "BALANCE_BACK_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY, BALANCE_BACK_CUR_MONEY, "
                                     "BL_CONFIRM, BL_LEDGER FROM TAB_BALANCE_DETAIL",
                                     -1, &stmt, nullptr),
                  "prepare");
    long long n = 0, bytes = 0;
    double sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++n;
        for (int c = 0; c < 14; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sum += double(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                sum += sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT:
                bytes += sqlite3_column_bytes(stmt, c);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    const double elapsed = seconds(start);
    *rows = n + (sum == 0.5 && bytes == 1 ? 1 : 0);  // keeps the reads
    return elapsed;
}

// A demo network of `sites` sites over `days` days in DIR; returns the file.
std::string makeDemo(const std::filesystem::path& dir, int sites, int days) {
    const std::string file = (dir / ("demo" + std::to_string(sites) + ".db")).string();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    bstore::OpenOptions open;
    open.serialized = false;
    bstore::Database db(file, open);
    db.init();
    demo::Options options;
    options.sites = sites;
    options.days = days;
    options.password = "bench-only";
    options.today = "2024-06-30";
    demo::generate(db, options);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return file;
}

struct DemoFigures {
    long long booked = 0, rows = 0;
    double verify = 1e300, scan = 1e300;
};

void demoVerify(const std::filesystem::path& dir) {
    // Verify on demo networks: per detail it should not grow with the network, and it should stay
    // near one sequential read of the columns it checks.
    constexpr int kDays = 60;
    const std::string file500 = makeDemo(dir, 500, kDays), file2000 = makeDemo(dir, 2000, kDays);
    DemoFigures small500, large2000;
    {
        // Interleaved, best of three each, so that a change in the machine's load meets both sizes.
        bstore::Database db500(file500), db2000(file2000);
        for (int i = 0; i < 3; ++i)
            for (auto [db, f] : {std::pair{&db500, &small500}, std::pair{&db2000, &large2000}}) {
                long long rows = 0, booked = 0;
                f->scan = std::min(f->scan, scanSeconds(*db, &rows));
                f->verify = std::min(f->verify, verifySeconds(*db, &booked));
                f->rows = rows;
                f->booked = booked;
            }
    }
    for (const std::string& f : {file500, file2000})
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(f + suffix);
    for (const auto& [sites, f] : {std::pair{500, small500}, std::pair{2000, large2000}})
        std::printf(
            "demo %4d sites, %d days: verify %lld booked details %.3f s (%.2f us/detail); sequential scan of "
            "the same columns, %lld rows %.3f s (%.2f us/row); verify / scan %.2f  (target <= 3)\n",
            sites, kDays, f.booked, f.verify, f.verify * 1e6 / f.booked, f.rows, f.scan, f.scan * 1e6 / f.rows,
            (f.verify / f.booked) / (f.scan / f.rows));
    const double per500 = small500.verify / small500.booked, per2000 = large2000.verify / large2000.booked;
    std::printf("verify per detail, 2000 sites / 500 sites: %.2f  (target within 0.90 .. 1.10)\n", per2000 / per500);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir;
    if (argc > 1) {
        dir = argv[1];
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "ledger-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        dir = pattern;
    }
    if (argc > 2 && std::string(argv[2]) == "verify") {
        demoVerify(dir);
        return 0;
    }
    const std::string file = (dir / "bench.db").string();
    std::filesystem::remove(file);
    bstore::Database db(file);
    db.init();
    prepareAccounts(db);
    // Same columns and indexes, no ledger triggers.
    db.exec(
        "CREATE TABLE RAW_DETAIL AS SELECT * FROM TAB_BALANCE_DETAIL WHERE 0;"
        "CREATE UNIQUE INDEX RAW_DETAIL_GUID ON RAW_DETAIL(GUID);"
        "CREATE INDEX RAW_DETAIL_I ON RAW_DETAIL(BILL_CODE);"
        "CREATE INDEX RAW_DETAIL_I1 ON RAW_DETAIL(FINANCE_DATE);"
        "CREATE INDEX RAW_DETAIL_I2 ON RAW_DETAIL(BALANCE_DATE);"
        "CREATE INDEX RAW_DETAIL_I3 ON RAW_DETAIL(OPERATA_DATE);"
        "CREATE UNIQUE INDEX RAW_DETAIL_ORDER ON RAW_DETAIL(CENTER_NAME, SITE_NAME, BALANCE_ORDER) WHERE BL_LEDGER = "
        "1;");

    std::printf("ledger benchmark on %s (synchronous=FULL, WAL)\n", file.c_str());
    constexpr int kRows = 100000, kBatch = 1000;
    // Alternate the two kinds so that file growth affects both alike.
    double ledgerRate = 0, rawRate = 0, rawBookedRate = 0, triggerRate = 0;
    for (int round = 0; round < 2; ++round) {
        const std::string r = std::to_string(round);
        rawBookedRate += insertRows(db, Path::RawBooked, "rawb" + r + "-", kRows / 2, kBatch, 1) / 2;
        rawRate += insertRows(db, Path::Raw, "raw" + r + "-", kRows / 2, kBatch, 1) / 2;
        ledgerRate += insertRows(db, Path::Bulk, "led" + r + "-", kRows / 2, kBatch, 1) / 2;
        triggerRate += insertRows(db, Path::Triggers, "trg" + r + "-", kRows / 2, kBatch, 1) / 2;
    }
    std::printf("confirmed inserts through the ledger (bulk booking): %10.0f rows/s  (%d rows, batches of %d)\n",
                ledgerRate, kRows, kBatch);
    std::printf("raw inserts of the same rows as stored, no rules:    %10.0f rows/s  (booking columns filled)\n",
                rawBookedRate);
    std::printf("ledger / raw:                                        %10.2f  (target >= 0.50)\n",
                ledgerRate / rawBookedRate);
    std::printf(
        "raw inserts of the rows as given, no rules:          %10.0f rows/s  (ledger / this: %.2f; booking columns "
        "empty, so outside the running-number index)\n",
        rawRate, ledgerRate / rawRate);
    std::printf("row-by-row statements through the triggers:          %10.0f rows/s  (%.2f x raw)\n", triggerRate,
                triggerRate / rawBookedRate);

    constexpr int kPending = 10000;
    insertRows(db, Path::Bulk, "pend-", kPending, kPending, 0);
    {
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db.handle(),
                      sqlite3_prepare_v2(db.handle(),
                                         "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1, CONFIRM_MAN = '李四' "
                                         "WHERE GUID = ?1",
                                         -1, &stmt, nullptr),
                      "prepare");
        const auto start = Clock::now();
        bstore::Transaction tx(db);
        for (int i = 0; i < kPending; ++i) {
            const std::string guid = "pend-" + std::to_string(i);
            sqlite3_bind_text(stmt, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            bstore::check(db.handle(), sqlite3_step(stmt), "confirm");
            sqlite3_reset(stmt);
        }
        tx.commit();
        const double rate = kPending / seconds(start);
        sqlite3_finalize(stmt);
        std::printf(
            "confirming %d pending details (updates, one transaction): %10.0f rows/s  (%.2f x ledger insert "
            "rate, %.2f x raw insert rate)\n",
            kPending, rate, rate / ledgerRate, rate / rawBookedRate);
    }

    long long booked = 0;
    const double small = verifySeconds(db, &booked);
    std::printf("verify: %lld booked details in %.3f s  (%.2f us/detail)\n", booked, small, small * 1e6 / booked);
    insertRows(db, Path::Bulk, "more-", 3 * (2 * kRows + kPending), 10000, 1);
    long long bigger = 0;
    const double large = verifySeconds(db, &bigger);
    std::printf("verify: %lld booked details in %.3f s  (%.2f us/detail; %.1fx rows, %.1fx time)\n", bigger, large,
                large * 1e6 / bigger, double(bigger) / booked, large / small);

    // What a (SITE_NAME, BALANCE_DATE) index would cost the writers: the same bookings into a file
    // with the schema as it is and into one with that index added, alternated.
    {
        const std::string plainFile = (dir / "plain.db").string(), indexedFile = (dir / "sitedate.db").string();
        for (const std::string& f : {plainFile, indexedFile})
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(f + suffix);
        bstore::Database plain(plainFile), indexed(indexedFile);
        for (bstore::Database* d : {&plain, &indexed}) {
            d->init();
            prepareAccounts(*d);
        }
        indexed.exec("CREATE INDEX TAB_BALANCE_DETAIL_SITE_DATE ON TAB_BALANCE_DETAIL (SITE_NAME, BALANCE_DATE)");
        double bulkPlain = 0, bulkIndexed = 0, rowsPlain = 0, rowsIndexed = 0;
        constexpr int kRounds = 4, kPer = 25000;
        for (int round = 0; round < kRounds; ++round) {
            const std::string r = std::to_string(round);
            bulkPlain += insertRows(plain, Path::Bulk, "b" + r + "-", kPer, kBatch, 1) / kRounds;
            bulkIndexed += insertRows(indexed, Path::Bulk, "b" + r + "-", kPer, kBatch, 1) / kRounds;
            rowsPlain += insertRows(plain, Path::Triggers, "t" + r + "-", kPer / 2, kBatch, 1) / kRounds;
            rowsIndexed += insertRows(indexed, Path::Triggers, "t" + r + "-", kPer / 2, kBatch, 1) / kRounds;
        }
        std::printf(
            "with a (SITE_NAME, BALANCE_DATE) index: bulk booking %10.0f rows/s vs %10.0f without (%.2fx); "
            "row by row through the triggers %10.0f vs %10.0f (%.2fx)\n",
            bulkIndexed, bulkPlain, bulkIndexed / bulkPlain, rowsIndexed, rowsPlain, rowsIndexed / rowsPlain);
    }

    demoVerify(dir);
    if (argc <= 1) std::filesystem::remove_all(dir);
    return 0;
}
