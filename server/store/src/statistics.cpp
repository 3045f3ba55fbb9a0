/*
 * Keeps the figures in sqlite_stat1, from which SQLite's planner picks indexes, in step with the
 * size of TAB_BALANCE_DETAIL. seedStatistics supplies assumed figures where an index has none,
 * while refreshStatistics measures the table once statisticsStale finds its real row count far
 * from the recorded one. Seeded figures count as recorded, so they too can be found stale.
 */
#include "bstore/statistics.h"

#include <sqlite3.h>

#include <string>

#include "bstore/database.h"

namespace bstore {

namespace {

int64_t scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
    // No row gives 0, as does a NULL result.
    const int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return value;
}

void run(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

bool hasStatTable(sqlite3* db) {
    return scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'") > 0;
}

// The picture schema.sql starts a file with (a working network of two million details), for the
// indexes that lack statistics: a file from before them, an index made anew.
constexpr struct {
    const char* index;
    // Row count first, then the average number of rows sharing the first column, the first two,
    // and so on: "2000000 20000 700 2" means 20000 rows per first value and 700 per leading pair.
    const char* stat;
} kSeed[] = {
    {"sqlite_autoindex_TAB_BALANCE_DETAIL_1", "2000000 1"},
    {"TAB_BALANCE_DETAIL_I", "2000000 20"},
    {"TAB_BALANCE_DETAIL_I1", "2000000 2"},
    {"TAB_BALANCE_DETAIL_I2", "2000000 2"},
    {"TAB_BALANCE_DETAIL_I3", "2000000 4"},
    {"TAB_BALANCE_DETAIL_I4", "2000000 20000 700 2"},
    {"TAB_BALANCE_DETAIL_ORDER", "2000000 700 700 1 1"},
};

}  // namespace

int64_t recordedDetails(sqlite3* db) {
    // Without this test the query below would fail to prepare on a file that has no sqlite_stat1.
    if (!hasStatTable(db)) return 0;
    // The cast reads only the leading digits, so '2000000 20' yields 2000000.
    return scalar(db,
                  "SELECT coalesce(max(CAST(stat AS INTEGER)), 0) FROM sqlite_stat1 WHERE tbl = 'TAB_BALANCE_DETAIL'");
}

void seedStatistics(sqlite3* db) {
    Transaction tx(db);
    // Makes sqlite_stat1 when the file has none (and measures nothing).
    run(db, "ANALYZE sqlite_master");
    sqlite3_stmt* insert = nullptr;
    // Inserts one row or none: the index must exist on this table and have no figures yet, so
    // measured ones are never overwritten and a second run adds nothing.
    const char* sql =
        "INSERT INTO sqlite_stat1 (tbl, idx, stat) SELECT 'TAB_BALANCE_DETAIL', ?1, ?2 FROM sqlite_master "
        "WHERE type = 'index' AND name = ?1 AND tbl_name = 'TAB_BALANCE_DETAIL' "
        "AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 WHERE tbl = 'TAB_BALANCE_DETAIL' AND idx = ?1)";
    check(db, sqlite3_prepare_v2(db, sql, -1, &insert, nullptr), sql);
    for (const auto& s : kSeed) {
        sqlite3_bind_text(insert, 1, s.index, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, s.stat, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(insert);
        // rc is taken first; the reset must precede the next pass, since SQLite refuses to bind a
        // statement that has been stepped and not reset.
        sqlite3_reset(insert);
        if (rc != SQLITE_DONE) {
            // Finalized before check, which may not return.
            sqlite3_finalize(insert);
            check(db, rc, sql);
        }
    }
    sqlite3_finalize(insert);
    // The planner reads the table again.
    run(db, "ANALYZE sqlite_master");
    tx.commit();
}

bool statisticsStale(sqlite3* db, int64_t minDetails) {
    const int64_t details = scalar(db, "SELECT count(*) FROM TAB_BALANCE_DETAIL");
    if (details < minDetails) return false;
    const int64_t recorded = recordedDetails(db);
    // With 2000000 recorded, 1000000 or fewer and 4000000 or more are stale, while 1500000 is not.
    return recorded <= 0 || details >= 2 * recorded || 2 * details <= recorded;
}

bool refreshStatistics(sqlite3* db, int64_t minDetails) {
    if (!statisticsStale(db, minDetails)) return false;
    // Replaces seeded rows with measured ones, which the next staleness test then compares
    // against.
    run(db, "ANALYZE TAB_BALANCE_DETAIL");
    return true;
}

}  // namespace bstore
