// verify on PostgreSQL: the checks of bstore::verifyLedger as set-based queries, each giving one
// problem line per row in the words of the SQLite side. The database does the walk: window
// functions over each account's booked details in running order, grouped sums against the stored
// daily sums and day balances.
#include "bpgschema/pgschema.h"
#include "pgresult.h"

namespace bpgschema {

namespace {

// Money as bstore prints it: no trailing zeros.
#define MONEY(x) "coalesce(trim_scale(" x ")::text, '(not a number)')"
// Null becomes an empty string because || with a null operand gives null, and the queries drop
// rows whose text v.p is null: a missing date would hide the very problem being reported. The
// argument must be a string literal holding an SQL expression, since the compiler joins it with
// the raw strings around it.
#define DATE_TEXT(x) "coalesce(to_char(" x ", 'YYYY-MM-DD HH24:MI:SS'), '')"

// Each booked detail against the one before it in its account.
const char* const kChain = R"SQL(
WITH b AS (
  SELECT d."CENTER_NAME" AS c, d."SITE_NAME" AS s, d."GUID" AS g, coalesce(d."BALANCE_ORDER", 0) AS o,
         d."BL_CONFIRM" AS bc, d."BALANCE_CONFIRM_MONEY" AS am, d."BALANCE_CUR_MONEY" AS au,
         d."BALANCE_PRE_CONFIRM_MONEY" AS pc, d."BALANCE_BACK_CONFIRM_MONEY" AS kc,
         d."BALANCE_PRE_CUR_MONEY" AS pu, d."BALANCE_BACK_CUR_MONEY" AS ku,
         lag(coalesce(d."BALANCE_ORDER", 0), 1, 0::numeric) OVER w AS po,
         lag(d."BALANCE_BACK_CONFIRM_MONEY", 1, 0::numeric) OVER w AS pkc,
         lag(d."BALANCE_BACK_CUR_MONEY", 1, 0::numeric) OVER w AS pku
  FROM "TAB_BALANCE_DETAIL" d WHERE d."BL_LEDGER" = 1
  WINDOW w AS (PARTITION BY d."SITE_NAME", d."CENTER_NAME" ORDER BY coalesce(d."BALANCE_ORDER", 0), d.ctid))
SELECT 'account ' || b.c || '/' || b.s || ', detail ' || b.g || ': ' || v.p
FROM b, LATERAL (VALUES
  (1, CASE WHEN b.o < b.po + 1 THEN 'running number ' || trim_scale(b.o) || ' repeats'
           WHEN b.o > b.po + 1 THEN 'running number ' || trim_scale(b.o) || ' where ' || trim_scale(b.po + 1)
                                    || ' was expected (gap)' END),
  (2, CASE WHEN b.bc IS DISTINCT FROM 1 THEN 'booked but BL_CONFIRM is not 1' END),
  (3, CASE WHEN num_nulls(b.am, b.au, b.pc, b.kc, b.pu, b.ku) > 0 THEN 'an amount or balance is not a number' END),
  (4, CASE WHEN b.pc <> b.pkc THEN 'BALANCE_PRE_CONFIRM_MONEY ' || )SQL" MONEY("b.pc") R"SQL(
                                   || ' differs from the previous after balance ' || )SQL" MONEY("b.pkc") R"SQL( END),
  (5, CASE WHEN b.kc <> b.pc + b.am THEN 'BALANCE_BACK_CONFIRM_MONEY ' || )SQL" MONEY("b.kc") R"SQL( || ' is not '
                                   || )SQL" MONEY("b.pc") R"SQL( || ' + ' || )SQL" MONEY("b.am") R"SQL( END),
  (6, CASE WHEN b.pu <> b.pku THEN 'BALANCE_PRE_CUR_MONEY ' || )SQL" MONEY("b.pu") R"SQL(
                                   || ' differs from the previous after balance ' || )SQL" MONEY("b.pku") R"SQL( END),
  (7, CASE WHEN b.ku <> b.pu + b.au THEN 'BALANCE_BACK_CUR_MONEY ' || )SQL" MONEY("b.ku") R"SQL( || ' is not '
                                   || )SQL" MONEY("b.pu") R"SQL( || ' + ' || )SQL" MONEY("b.au") R"SQL( END)
) v(k, p)
WHERE v.p IS NOT NULL
ORDER BY b.s, b.c, b.o, v.k
)SQL";

// Each account against the sum of its booked details.
const char* const kAccounts = R"SQL(
WITH t AS (
  SELECT d."CENTER_NAME" AS c, d."SITE_NAME" AS s, sum(d."BALANCE_CONFIRM_MONEY") AS sc,
         sum(d."BALANCE_CUR_MONEY") AS su, max(coalesce(d."BALANCE_ORDER", 0)) AS last
  FROM "TAB_BALANCE_DETAIL" d WHERE d."BL_LEDGER" = 1 GROUP BY 1, 2),
x AS (
  SELECT coalesce(a."CENTER_NAME", t.c) AS c, coalesce(a."SITE_NAME", t.s) AS s, a."CENTER_NAME" IS NOT NULL AS has_row,
         t.c IS NOT NULL AS booked, a."CONFIRM_MONEY" AS confirm, a."CUR_MONEY" AS cur,
         coalesce(a."LAST_BALANCE_ORDER", 0) AS last, t.sc, t.su, t.last AS detail_last
  FROM "TAB_BALANCE_ACCOUNT" a FULL JOIN t ON t.c = a."CENTER_NAME" AND t.s = a."SITE_NAME")
SELECT 'account ' || x.c || '/' || x.s || ': ' || v.p
FROM x, LATERAL (VALUES
  (1, CASE WHEN x.booked AND NOT x.has_row THEN 'booked details but no account row' END),
  (2, CASE WHEN x.booked AND x.has_row AND x.confirm IS DISTINCT FROM coalesce(x.sc, 0)
           THEN 'CONFIRM_MONEY ' || )SQL" MONEY("x.confirm") R"SQL( || ' differs from the sum of its confirmed details '
                || )SQL" MONEY("coalesce(x.sc, 0)") R"SQL( END),
  (3, CASE WHEN x.booked AND x.has_row AND x.cur IS DISTINCT FROM coalesce(x.su, 0)
           THEN 'CUR_MONEY ' || )SQL" MONEY("x.cur") R"SQL( || ' differs from the sum of its confirmed details '
                || )SQL" MONEY("coalesce(x.su, 0)") R"SQL( END),
  (4, CASE WHEN x.booked AND x.has_row AND x.last <> x.detail_last
           THEN 'last running number ' || trim_scale(x.last) || ' but the last booked detail has '
                || trim_scale(x.detail_last) END),
  (5, CASE WHEN x.has_row AND NOT x.booked
            AND (x.confirm IS DISTINCT FROM 0 OR x.cur IS DISTINCT FROM 0 OR x.last <> 0)
           THEN 'no booked detail but balances or running number are not zero' END)
) v(k, p)
WHERE v.p IS NOT NULL
ORDER BY x.s, x.c, v.k
)SQL";

// Confirmed (or marked) details the ledger has not booked.
const char* const kUnbooked = R"SQL(
SELECT 'account ' || d."CENTER_NAME" || '/' || d."SITE_NAME" || ', detail ' || d."GUID"
       || ': confirmed but not booked by the ledger (or a bad BL_LEDGER mark)'
FROM "TAB_BALANCE_DETAIL" d
WHERE (d."BL_CONFIRM" = 1 OR d."BL_LEDGER" IS NOT NULL) AND d."BL_LEDGER" IS DISTINCT FROM 1
ORDER BY d."SITE_NAME", d."CENTER_NAME", d."GUID"
)SQL";

// Booked details grouped by centre, site, day and type, against the stored rows. The FULL JOIN
// keeps what either side has alone: a stored row without details fails check 1, a group without a
// stored row check 2, and checks 3 to 5 compare only pairs. IS DISTINCT FROM reports a null stored
// value, which <> would pass over. Details of 100 and 50 against a stored 120 with DETAIL_COUNT 2
// give one line, 120 against 150. A stored BALANCE_DATE must be midnight to match, because the
// details' dates are cut to the day.
const char* const kSums = R"SQL(
WITH e AS (
  SELECT d."CENTER_NAME" AS c, d."SITE_NAME" AS s, date_trunc('day', d."BALANCE_DATE") AS dy, d."BALANCE_TYPE" AS ty,
         sum(d."BALANCE_CONFIRM_MONEY") AS sc, sum(d."BALANCE_CUR_MONEY") AS su, count(*) AS n
  FROM "TAB_BALANCE_DETAIL" d WHERE d."BL_LEDGER" = 1 GROUP BY 1, 2, 3, 4),
x AS (
  SELECT m."CENTER_NAME" IS NOT NULL AS stored, e.c IS NOT NULL AS expected,
         coalesce(m."CENTER_NAME", e.c) AS c, coalesce(m."SITE_NAME", e.s) AS s,
         coalesce(m."BALANCE_DATE", e.dy) AS dy, coalesce(m."BALANCE_TYPE", e.ty) AS ty,
         m."BALANCE_CONFIRM_MONEY" AS mc, m."BALANCE_CUR_MONEY" AS mu, m."DETAIL_COUNT" AS mn, e.sc, e.su, e.n
  FROM "TAB_BALANCE_SUM" m
  FULL JOIN e ON e.c = m."CENTER_NAME" AND e.s = m."SITE_NAME" AND e.dy = m."BALANCE_DATE" AND e.ty = m."BALANCE_TYPE")
SELECT CASE WHEN x.stored THEN 'daily sum ' || x.c || '/' || x.s || ' ' || )SQL" DATE_TEXT("x.dy") R"SQL( || ' ' || x.ty || ': '
            ELSE 'daily sum ' || x.c || ' ' || x.s || ' ' || )SQL" DATE_TEXT("x.dy") R"SQL( || ' ' || x.ty || ': ' END || v.p
FROM x, LATERAL (VALUES
  (1, CASE WHEN NOT x.expected THEN 'no confirmed detail behind it' END),
  (2, CASE WHEN NOT x.stored THEN 'missing (details sum to ' || )SQL" MONEY("x.sc") R"SQL( || ')' END),
  (3, CASE WHEN x.stored AND x.expected AND x.mc IS DISTINCT FROM x.sc
           THEN 'BALANCE_CONFIRM_MONEY ' || )SQL" MONEY("x.mc") R"SQL( || ' but the details sum to ' || )SQL" MONEY(
    "x.sc") R"SQL( END),
  (4, CASE WHEN x.stored AND x.expected AND x.mu IS DISTINCT FROM x.su
           THEN 'BALANCE_CUR_MONEY ' || )SQL" MONEY("x.mu") R"SQL( || ' but the details sum to ' || )SQL" MONEY("x.su") R"SQL( END),
  (5, CASE WHEN x.stored AND x.expected AND x.mn IS DISTINCT FROM x.n
           THEN 'DETAIL_COUNT ' || coalesce(trim_scale(x.mn)::text, '') || ' but ' || x.n || ' details' END)
) v(k, p)
WHERE v.p IS NOT NULL
ORDER BY x.s, x.c, x.dy, x.ty, v.k
)SQL";

// DISTINCT ON keeps the first row of each site, centre and day, so the ORDER BY must begin with
// those same expressions; the descending running number after them makes that row the last one
// booked. Of details 7, 8 and 9 on one day only 9 remains, even if its time of day is earlier than
// that of 8. The stored amounts are compared with that detail's after balances, not with a sum
// over the day. A day without booked details must have no stored row, or check 1 reports it.
const char* const kDayBalances = R"SQL(
WITH l AS (
  SELECT DISTINCT ON (d."SITE_NAME", d."CENTER_NAME", date_trunc('day', d."BALANCE_DATE"))
         d."CENTER_NAME" AS c, d."SITE_NAME" AS s, date_trunc('day', d."BALANCE_DATE") AS dy, d."BALANCE_DATE" AS dt,
         coalesce(d."BALANCE_ORDER", 0) AS o, d."BALANCE_BACK_CONFIRM_MONEY" AS kc, d."BALANCE_BACK_CUR_MONEY" AS ku
  FROM "TAB_BALANCE_DETAIL" d WHERE d."BL_LEDGER" = 1
  ORDER BY d."SITE_NAME", d."CENTER_NAME", date_trunc('day', d."BALANCE_DATE"), coalesce(d."BALANCE_ORDER", 0) DESC,
           d.ctid DESC),
x AS (
  SELECT m."CENTER_NAME" IS NOT NULL AS stored, l.c IS NOT NULL AS expected,
         coalesce(m."CENTER_NAME", l.c) AS c, coalesce(m."SITE_NAME", l.s) AS s, coalesce(m."BALANCE_DAY", l.dy) AS dy,
         m."BALANCE_DATE" AS mdt, m."BALANCE_ORDER" AS mo, m."BALANCE_CONFIRM_MONEY" AS mc, m."BALANCE_CUR_MONEY" AS mu,
         l.dt, l.o, l.kc, l.ku
  FROM "TAB_BALANCE_SITEDAY_MONEY" m
  FULL JOIN l ON l.c = m."CENTER_NAME" AND l.s = m."SITE_NAME" AND l.dy = m."BALANCE_DAY")
SELECT CASE WHEN x.stored THEN 'day balance ' || x.c || '/' || x.s || ' ' || )SQL" DATE_TEXT("x.dy") R"SQL( || ': '
            ELSE 'day balance ' || x.c || ' ' || x.s || ' ' || )SQL" DATE_TEXT("x.dy") R"SQL( || ': ' END || v.p
FROM x, LATERAL (VALUES
  (1, CASE WHEN NOT x.expected THEN 'no confirmed detail on that day' END),
  (2, CASE WHEN NOT x.stored THEN 'missing (balance after the day ' || )SQL" MONEY("x.kc") R"SQL( || ')' END),
  (3, CASE WHEN x.stored AND x.expected AND (x.mdt IS DISTINCT FROM x.dt OR x.mo IS DISTINCT FROM x.o)
           THEN 'last detail ' || )SQL" DATE_TEXT("x.mdt") R"SQL( || ' #' || coalesce(trim_scale(x.mo)::text, '')
                || ' but the day''s last booked is ' || )SQL" DATE_TEXT("x.dt") R"SQL( || ' #' || trim_scale(x.o) END),
  (4, CASE WHEN x.stored AND x.expected AND x.mc IS DISTINCT FROM x.kc
           THEN 'BALANCE_CONFIRM_MONEY ' || )SQL" MONEY("x.mc") R"SQL( || ' but the balance after the day is '
                || )SQL" MONEY("x.kc") R"SQL( END),
  (5, CASE WHEN x.stored AND x.expected AND x.mu IS DISTINCT FROM x.ku
           THEN 'BALANCE_CUR_MONEY ' || )SQL" MONEY("x.mu") R"SQL( || ' but the balance after the day is '
                || )SQL" MONEY("x.ku") R"SQL( END)
) v(k, p)
WHERE v.p IS NOT NULL
ORDER BY x.s, x.c, x.dy, v.k
)SQL";

// Four scalar subqueries always give exactly one row, with zeros for empty tables, so verifyLedger
// may read row 0 without a test. It reads the columns by position: a changed order here must be
// changed there too.
const char* const kCounts = R"SQL(
SELECT (SELECT count(*) FROM "TAB_BALANCE_ACCOUNT"), (SELECT count(*) FROM "TAB_BALANCE_DETAIL" WHERE "BL_LEDGER" = 1),
       (SELECT count(*) FROM "TAB_BALANCE_SUM"), (SELECT count(*) FROM "TAB_BALANCE_SITEDAY_MONEY")
)SQL";

}  // namespace

// Every row a check returns is a finished problem line, and an empty result means the check
// passed. A ledger that does not add up is therefore reported and not thrown; PgSchemaError means
// a statement failed. When the caller has a transaction open, Scope sends no BEGIN and the
// caller's isolation level applies, so all queries share one snapshot only if that level is
// repeatable read or stricter.
VerifyReport verifyLedger(PGconn* conn, size_t maxProblems) {
    VerifyReport report;
    // One consistent read of the whole ledger while writers go on.
    detail::Scope tx(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    {
        // In our own transaction this first query fixes the snapshot, so the counts describe the
        // same state the checks read.
        const detail::Result counts = detail::run(conn, kCounts);
        report.accounts = counts.integer(0, 0);
        report.bookedDetails = counts.integer(0, 1);
        report.dailySums = counts.integer(0, 2);
        report.dayBalances = counts.integer(0, 3);
    }
    // The order decides which problems fill the limited list first. kChain starts each account
    // from number 0 and balance 0, then compares neighbours: numbers 1, 2, 4, 5 give one gap line,
    // at 4. kUnbooked is needed because the other four read only rows with BL_LEDGER = 1 and would
    // miss a confirmed detail without that mark.
    for (const char* sql : {kChain, kAccounts, kUnbooked, kSums, kDayBalances}) {
        const detail::Result r = detail::run(conn, sql);
        for (int i = 0; i < r.rows(); ++i) {
            // Counts lines, not damaged rows: a wrong after balance on detail 2 of 3 can fail its
            // own addition and also the before balance of detail 3.
            ++report.problemCount;
            // The limit trims only the list. With maxProblems 2 and five rows, problemCount is 5
            // and two texts are kept; with 0 the call just counts, and ok() still answers
            // correctly.
            if (report.problems.size() < maxProblems) report.problems.push_back(r.text(i, 0));
        }
    }
    // Nothing was written, so this only ends our own read-only transaction; one the caller opened
    // stays open.
    tx.commit();
    return report;
}

}  // namespace bpgschema
