// Translation: median under 20 us uncached for a 1 KB statement, a cache hit under 1 us.
// Detail query: the translated text within 1.1x of the hand-written SQLite text on 1,000,000 rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlt/sqlite_runtime.h"
#include "sqlt/translator.h"

#include "benchstatements.h"

namespace {

using benchsql::exec;
using benchsql::fixture;
using benchsql::kSchema;
using benchsql::openDb;
using benchsql::statements;

// The translator and the statement are set up before the loop, so only translateUncached is timed.
// The range argument is the index into statements().
void BM_TranslateUncached(benchmark::State& state) {
    sqlt::Translator tr(*fixture().catalog);
    const std::string& sql = statements()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(tr.translateUncached(sql));
    state.SetLabel(std::to_string(sql.size()) + " bytes");
    // Counts source bytes, not output bytes, so the reported throughput can be compared between
    // statements of different length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
}
// One run for each index 0 to 4. Five repetitions give the median that the target is stated in.
BENCHMARK(BM_TranslateUncached)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TranslateCacheHit(benchmark::State& state) {
    sqlt::Translator tr(*fixture().catalog);
    const std::string& sql = statements()[0];
    // Primes the cache; without this call the first timed iteration would be a miss.
    tr.translate(sql);
    for (auto _ : state) benchmark::DoNotOptimize(tr.translate(sql));
    state.SetLabel(std::to_string(sql.size()) + " bytes");
}
BENCHMARK(BM_TranslateCacheHit)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The function runs once per thread, so each of the four threads primes a Translator of its own
// while all use the fixture's catalog.
BENCHMARK(BM_TranslateCacheHit)->Threads(4)->Unit(benchmark::kNanosecond);

// ---- the detail query on 1,000,000 rows

struct BigTable {
    sqlite3* db = nullptr;
    std::string path;
    BigTable() {
        // The process id keeps benchmarks running at the same time off each other's file. A
        // leftover under the same name is removed, because CREATE TABLE would fail on it.
        path = "/tmp/sqlt_bench_" + std::to_string(::getpid()) + ".db";
        std::remove(path.c_str());
        db = openDb(path.c_str());
        // The file is thrown away afterwards, so the load gives up rollback and syncing for speed.
        exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        exec(db, kSchema);
        // 40 centers, 2000 sites, 400 days: one center holds 25,000 rows, about 1,900 of them in 31 days.
        exec(db,
             "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
             "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, REMARK, BILL_CODE, BALANCE_CUR_MONEY, "
             "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BALANCE_ORDER, BL_CONFIRM) "
             "SELECT printf('%032d', i), datetime('2025-01-01', '+' || (i * 37 % 34560000) || ' seconds'), '收中转费', "
             "'r', "
             "'B' || i, (i % 100000) / 100.0, (i % 100000) / 100.0, 'C' || (i % 40), 'S' || (i % 2000), i, 1 FROM n; "
             "COMMIT; ANALYZE;");
        // The translator is given the catalog by reference, so the catalog has to exist first.
        catalog = new sqlt::SqliteCatalog(db);
        translator = new sqlt::Translator(*catalog);
    }
    ~BigTable() {
        sqlite3_close(db);
        std::remove(path.c_str());
    }
    sqlt::SqliteCatalog* catalog;
    sqlt::Translator* translator;
};

// The million rows are loaded on the first call, which falls outside the timed loops.
BigTable& big() {
    static BigTable b;
    return b;
}

// The load puts a row every 37 seconds and wraps only into January, so March gets 2,678,400 / 37
// rows, and one in 40 is C7: about 1,810 rows.
const char* const kOracleDetail =
    "select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.* from tab_balance_detail t where t.balance_date between "
    "to_date('2025-03-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2025-03-31 23:59:59','yyyy-mm-dd hh24:mi:ss') "
    "and t.center_name='C7' and t.bl_confirm=1 order by t.balance_date,t.balance_order";

// Comparing dates as text works because datetime() stored them as year to second with fixed
// widths, which sorts by time.
const char* const kHandDetail =
    "SELECT * FROM TAB_BALANCE_DETAIL t WHERE t.BALANCE_DATE BETWEEN '2025-03-01 00:00:00' AND '2025-03-31 23:59:59' "
    "AND t.CENTER_NAME = 'C7' AND t.BL_CONFIRM = 1 ORDER BY t.BALANCE_DATE, t.BALANCE_ORDER";

void runQuery(benchmark::State& state, const std::string& sql) {
    sqlite3* db = big().db;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_reset(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Reading every column as text charges both queries for producing their values, not
            // just for finding rows.
            for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            ++rows;
        }
    }
    sqlite3_finalize(st);
    // Rows per execution; the two queries should show the same figure, or their times are not
    // comparable.
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void BM_DetailQueryTranslated(benchmark::State& state) {
    // Translation happens before runQuery starts, so its cost stays out of the measured time.
    runQuery(state, big().translator->translate(kOracleDetail)->sql);
}
void BM_DetailQueryHandWritten(benchmark::State& state) {
    runQuery(state, kHandDetail);
}
BENCHMARK(BM_DetailQueryHandWritten)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetailQueryTranslated)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
