// Prints: confirmed inserts through the ledger rules vs raw inserts of the same rows into a copy
// of the detail table without triggers; confirming pending details by update; verify time on two
// sizes. usage: ledger_bench [DIR]  (default: a temporary folder)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bstore/database.h"
#include "bstore/ledger.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int kAccounts = 200;

std::string site(int i) { return "网点" + std::to_string(i); }

void prepareAccounts(bstore::Database& db)
{
    bstore::Transaction tx(db);
    for (int i = 0; i < kAccounts; ++i)
        db.exec("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME) VALUES('中心', '" + site(i) + "')");
    tx.commit();
}

// Inserts `rows` details in batches of `batch` per transaction into `table`; returns rows/second.
double insertRows(bstore::Database& db, const char* table, const std::string& prefix, int rows, int batch,
                  int confirmed)
{
    const std::string sql = std::string("INSERT INTO ") + table +
                            "(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, CENTER_NAME, "
                            "SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BALANCE_MAN, FINANCE_DATE, OPERATA_DATE, BILL_CODE) "
                            "VALUES(?1, ?2, '收中转费', ?3, ?3, '中心', ?4, ?5, '用户', '张三', ?2, ?2, ?6)";
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db.handle(), sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), "prepare");
    const auto start = Clock::now();
    for (int done = 0; done < rows;) {
        bstore::Transaction tx(db);
        for (int i = 0; i < batch && done < rows; ++i, ++done) {
            const std::string guid = prefix + std::to_string(done);
            char date[32];
            std::snprintf(date, sizeof date, "2024-06-%02d %02d:%02d:%02d", 1 + (done / 20000) % 28, (done / 3600) % 24,
                          (done / 60) % 60, done % 60);
            const std::string s = site(done % kAccounts);
            const std::string bill = "B" + std::to_string(1000000 + done);
            sqlite3_bind_text(stmt, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, date, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 3, (done % 7 == 0 ? 12.5 : -1.25) + (done % 100) * 0.01);
            sqlite3_bind_text(stmt, 4, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 5, confirmed);
            sqlite3_bind_text(stmt, 6, bill.c_str(), -1, SQLITE_TRANSIENT);
            bstore::check(db.handle(), sqlite3_step(stmt), "insert");
            sqlite3_reset(stmt);
        }
        tx.commit();
    }
    const double elapsed = seconds(start);
    sqlite3_finalize(stmt);
    return rows / elapsed;
}

double verifySeconds(bstore::Database& db, long long* booked)
{
    const auto start = Clock::now();
    const bstore::VerifyReport r = bstore::verifyLedger(db.handle());
    const double elapsed = seconds(start);
    *booked = r.bookedDetails;
    if (!r.ok())
        std::printf("  verify found problems: %s\n", r.problems.front().c_str());
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (argc > 1) {
        dir = argv[1];
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "ledger-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        dir = pattern;
    }
    const std::string file = (dir / "bench.db").string();
    std::filesystem::remove(file);
    bstore::Database db(file);
    db.init();
    prepareAccounts(db);
    // Same columns and indexes, no ledger triggers.
    db.exec("CREATE TABLE RAW_DETAIL AS SELECT * FROM TAB_BALANCE_DETAIL WHERE 0;"
            "CREATE UNIQUE INDEX RAW_DETAIL_GUID ON RAW_DETAIL(GUID);"
            "CREATE INDEX RAW_DETAIL_I ON RAW_DETAIL(BILL_CODE);"
            "CREATE INDEX RAW_DETAIL_I1 ON RAW_DETAIL(FINANCE_DATE);"
            "CREATE INDEX RAW_DETAIL_I2 ON RAW_DETAIL(BALANCE_DATE);"
            "CREATE INDEX RAW_DETAIL_I3 ON RAW_DETAIL(OPERATA_DATE);"
            "CREATE UNIQUE INDEX RAW_DETAIL_ORDER ON RAW_DETAIL(CENTER_NAME, SITE_NAME, BALANCE_ORDER) WHERE BL_LEDGER = 1;");

    std::printf("ledger benchmark on %s (synchronous=FULL, WAL)\n", file.c_str());
    constexpr int kRows = 100000, kBatch = 1000;
    // Alternate the two kinds so that file growth affects both alike.
    double ledgerRate = 0, rawRate = 0;
    for (int round = 0; round < 2; ++round) {
        rawRate += insertRows(db, "RAW_DETAIL", "raw" + std::to_string(round) + "-", kRows / 2, kBatch, 1) / 2;
        ledgerRate += insertRows(db, "TAB_BALANCE_DETAIL", "led" + std::to_string(round) + "-", kRows / 2, kBatch, 1) / 2;
    }
    std::printf("confirmed inserts through the ledger: %10.0f rows/s  (%d rows, batches of %d)\n", ledgerRate, kRows,
                kBatch);
    std::printf("raw inserts, same rows, no triggers:  %10.0f rows/s\n", rawRate);
    std::printf("ledger / raw:                          %10.2f  (target >= 0.50)\n", ledgerRate / rawRate);

    constexpr int kPending = 10000;
    insertRows(db, "TAB_BALANCE_DETAIL", "pend-", kPending, kPending, 0);
    {
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db.handle(),
                      sqlite3_prepare_v2(db.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1, CONFIRM_MAN = '李四' "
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
        std::printf("confirming %d pending details (updates, one transaction): %10.0f rows/s  (%.2f x ledger insert "
                    "rate, %.2f x raw insert rate)\n",
                    kPending, rate, rate / ledgerRate, rate / rawRate);
    }

    long long booked = 0;
    const double small = verifySeconds(db, &booked);
    std::printf("verify: %lld booked details in %.3f s  (%.2f us/detail)\n", booked, small, small * 1e6 / booked);
    insertRows(db, "TAB_BALANCE_DETAIL", "more-", 3 * (kRows + kPending), 10000, 1);
    long long bigger = 0;
    const double large = verifySeconds(db, &bigger);
    std::printf("verify: %lld booked details in %.3f s  (%.2f us/detail; %.1fx rows, %.1fx time)\n", bigger, large,
                large * 1e6 / bigger, double(bigger) / booked, large / small);
    if (argc <= 1)
        std::filesystem::remove_all(dir);
    return 0;
}
