// corpus_bench DEMO.db — make one with `balance-db demo FILE --sites 2000 --days 90`.
// The corpus was written for the test fixture's network; its names and dates are moved onto the
// demo's (a finance center, its second-level center, a distribution center under it, dates shifted
// to the demo's last days), so the statements read real volumes. Prints each select's time and rows,
// slowest first, and the account-point statements against hand-written queries of the same rows.
#include <bstore/database.h>
#include <bstore/executor.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One statement of the corpus: id is the first word of its header line, text the lines that
// follow.
struct Entry {
    std::string id, text;
};

// A line beginning with the marker opens a new entry and the other lines go to the latest one;
// lines before the first marker are dropped. The id ends at the next space, or at the end of the
// line when there is none. A file that cannot be opened gives an empty list.
std::vector<Entry> readEntries(const std::string& file) {
    std::ifstream in(std::string(CORPUS_DIR) + "/" + file);
    std::vector<Entry> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("-- @@ ", 0) == 0)
            out.push_back({line.substr(6, line.find(' ', 6) - 6), {}});
        else if (!out.empty())
            out.back().text += (out.back().text.empty() ? "" : "\n") + line;
    }
    return out;
}

// Returns the first value of the first row as text. A statement that fails, finds no row or yields
// null gives an empty string, so callers cannot tell these cases apart.
std::string one(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
        v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return v;
}

// The search goes on behind the inserted text, so a replacement that contains the searched name is
// not replaced again. The searched text must not be empty, since that would match at every
// position.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// Days from 2014-06-01 (the fixture's "today") to the demo's last day.
std::string shiftDates(const std::string& text, int days) {
    // Static, so the pattern is compiled once and not for every statement.
    static const std::regex date(R"((\d{4})-(\d{2})-(\d{2}))");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), date), end; it != end; ++it) {
        const auto& m = *it;
        using namespace std::chrono;
        const year_month_day d{year{std::stoi(m[1])}, month{unsigned(std::stoi(m[2]))}, day{unsigned(std::stoi(m[3]))}};
        // The addition goes through a day count, which takes care of month lengths and leap years:
        // 2014-02-27 plus 3 days is 2014-03-02.
        const year_month_day s{sys_days{d} + std::chrono::days{days}};
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(s.year()), unsigned(s.month()), unsigned(s.day()));
        out.append(last, m[0].first).append(buf);
        last = m[0].second;
    }
    return out.append(last, text.cend());
}

// Steps through every row and reads every column, as the server does to send them.
std::string allRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    size_t n = 0, bytes = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        // Asking for the size makes SQLite produce each value as text or blob, so numbers are
        // converted too and the time covers more than stepping.
        for (int c = 0; c < sqlite3_column_count(st); ++c) bytes += size_t(sqlite3_column_bytes(st, c));
    }
    sqlite3_finalize(st);
    // The byte sum is used here, so that reading the columns has a visible result; a query without
    // rows prints "0 (empty)".
    return std::to_string(n) + (bytes ? "" : " (empty)");
}

double millis(Clock::time_point a) {
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

// For a statement that threw, error holds the message and rows stays 0, while ms still tells how
// long it ran.
struct Timed {
    std::string id;
    double ms;
    size_t rows;
    std::string error;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: corpus_bench DEMO.db\n");
        return 2;
    }
    bstore::Database db(argv[1]);
    bstore::Executor ex(db);
    // The hand-written queries use the executor's own database connection, so both sides work with
    // the same settings and page cache.
    sqlite3* h = db.handle();

    // The names are found from the top down, each lookup using the name found before it. The
    // finance center is the one with the most accounts, which gives the account queries below the
    // most to read.
    const std::string finance =
        one(h,
            "SELECT CENTER_NAME FROM TAB_BALANCE_ACCOUNT a JOIN TAB_SITE s ON s.SITE_NAME = a.CENTER_NAME "
            "WHERE s.TYPE = '财务中心' AND a.CENTER_NAME <> 'revu' GROUP BY 1 ORDER BY count(*) DESC LIMIT 1");
    const std::string second = one(
        h, "SELECT SITE_NAME FROM TAB_SITE WHERE TYPE = '二级财务中心' AND SUPERIOR_SITE = '" + finance + "' LIMIT 1");
    const std::string center =
        one(h, "SELECT SITE_NAME FROM TAB_SITE WHERE TYPE = '中心' AND SUPERIOR_SITE = '" + second + "' LIMIT 1");
    const std::string site =
        one(h, "SELECT SITE_NAME FROM TAB_SITE WHERE TYPE = '网点' AND SUPERIOR_SITE = '" + center + "' LIMIT 1");
    const std::string lastDay = one(h, "SELECT substr(max(BALANCE_DATE), 1, 10) FROM TAB_BALANCE_DETAIL");
    using namespace std::chrono;
    const int y = std::stoi(lastDay.substr(0, 4));
    const unsigned mo = std::stoi(lastDay.substr(5, 2)), d = std::stoi(lastDay.substr(8, 2));
    // The distance is counted from 2 June 2014, so that day of the corpus lands on the demo's last
    // day and 1 June on the day before it.
    const int shift = int((sys_days{year{y} / month{mo} / day{d}} - sys_days{year{2014} / month{6} / day{2}}).count());
    std::printf("demo: %s details, finance center %s, second level %s, center %s, site %s, last day %s\n",
                one(h, "SELECT count(*) FROM TAB_BALANCE_DETAIL").c_str(), finance.c_str(), second.c_str(),
                center.c_str(), site.c_str(), lastDay.c_str());

    // Both finance centers of the corpus become the same demo center, and both distribution
    // centers likewise, so statements about either one read the same rows.
    const std::map<std::string, std::string> names = {{"华东财务中心", finance},    {"华南财务中心", finance},
                                                      {"杭州二级财务中心", second}, {"杭州分拨中心", center},
                                                      {"广州分拨中心", center},     {"杭州西湖网点", site}};
    std::vector<Timed> timed;
    for (const Entry& e : readEntries("statements.sql")) {
        std::string text = e.text;
        // Only the first 12 bytes are searched for the word, in three spellings. That allows for a
        // little leading space and passes over statements that begin with something else, such as
        // updates.
        const std::string head = text.substr(0, 12);
        if (head.find("select") == std::string::npos && head.find("SELECT") == std::string::npos &&
            head.find("Select") == std::string::npos)
            continue;
        for (const auto& [from, to] : names) text = replaceAll(text, from, to);
        text = shiftDates(text, shift);
        Timed t{e.id, 0, 0, {}};
        // Names and dates are already replaced here, so the time covers only the executor's work.
        const auto start = Clock::now();
        try {
            t.rows = ex.run(text).rows.size();
        } catch (const std::exception& err) {
            // A failing statement is recorded and the loop goes on, so one error does not hide the
            // times of the others.
            t.error = err.what();
        }
        t.ms = millis(start);
        timed.push_back(t);
    }
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ms > b.ms; });
    double total = 0;
    for (const Timed& t : timed) total += t.ms;
    std::printf("\n%zu selects, %.0f ms in all; slowest first:\n", timed.size(), total);
    for (const Timed& t : timed)
        std::printf("%9.2f ms %7zu rows  %s%s%s\n", t.ms, t.rows, t.id.c_str(), t.error.empty() ? "" : "  ERROR ",
                    t.error.substr(0, 80).c_str());

    // The balance at a time of every account of the finance center, translated and hand-written.
    const std::string at = lastDay + " 12:00:00";
    // The inner select finds the highest running number among an account's confirmed details up to
    // the time, and the outer one takes the balance of that row. With number 7 confirmed, 8
    // unconfirmed and 9 after noon, it is the balance of 7. The Oracle functions and hints are
    // left in, as this text goes through the executor.
    const std::string caseC =
        "SELECT /*+index(s1,TAB_BALANCE_DETAIL_I2)*/ a.*,s1.BALANCE_BACK_CONFIRM_MONEY as "
        "BALANCE_Select,b.SUPERIOR_SITE,"
        "b.site_name2 as site_name2  FROM tab_balance_account a, TAB_BALANCE_DETAIL s1   left join tab_site b on "
        "b.site_name=s1.site_name  WHERE s1.CENTER_NAME = a.CENTER_NAME AND s1.SITE_NAME = a.SITE_NAME  AND "
        "s1.BALANCE_DATE <= to_date('" +
        at + "','yyyy-mm-dd hh24:mi:ss')  AND ( a.CENTER_NAME = '" + finance + "' OR a.SITE_NAME in ('" + finance +
        "')) and a.BL_OPEN=1 AND s1.BALANCE_ORDER = (SELECT "
        "/*+index(s2,TAB_BALANCE_DETAIL_I2)*/ MAX (s2.BALANCE_ORDER)  FROM TAB_BALANCE_DETAIL s2  WHERE "
        "s2.BALANCE_DATE "
        "<= to_date('" +
        at +
        "','yyyy-mm-dd hh24:mi:ss')  AND s2.CENTER_NAME = s1.CENTER_NAME AND s2.SITE_NAME = "
        "s1.SITE_NAME  AND NVL (s2.BL_CONFIRM, 0) = 1) ";
    // Finds the highest running number of every account in one grouped pass, then joins the detail
    // carrying it. The grouping is not limited to the finance center; that condition applies only
    // outside.
    const std::string handC =
        "SELECT a.*, d.BALANCE_BACK_CONFIRM_MONEY, b.SUPERIOR_SITE, b.SITE_NAME2 FROM TAB_BALANCE_ACCOUNT a "
        "JOIN (SELECT CENTER_NAME c, SITE_NAME s, max(BALANCE_ORDER) m "
        "FROM TAB_BALANCE_DETAIL WHERE BALANCE_DATE <= '" +
        at +
        "' AND coalesce(BL_CONFIRM, 0) = 1 GROUP BY 1, 2) g "
        "ON g.c = a.CENTER_NAME AND g.s = a.SITE_NAME JOIN TAB_BALANCE_DETAIL d ON d.SITE_NAME = g.s AND "
        "d.CENTER_NAME = g.c AND d.BALANCE_ORDER = g.m LEFT JOIN TAB_SITE b ON b.SITE_NAME = d.SITE_NAME "
        "WHERE (a.CENTER_NAME = '" +
        finance + "' OR a.SITE_NAME IN ('" + finance + "')) AND a.BL_OPEN = 1";
    // The same rows by a per-account probe: the last booked running number up to the time.
    const std::string probeC =
        "SELECT a.*, d.BALANCE_BACK_CONFIRM_MONEY, b.SUPERIOR_SITE, b.SITE_NAME2 FROM TAB_BALANCE_ACCOUNT a "
        "JOIN TAB_BALANCE_DETAIL d ON d.SITE_NAME = a.SITE_NAME AND "
        "d.CENTER_NAME = a.CENTER_NAME AND d.BALANCE_ORDER = (SELECT x.BALANCE_ORDER FROM TAB_BALANCE_DETAIL x "
        "WHERE x.SITE_NAME = a.SITE_NAME AND x.CENTER_NAME = a.CENTER_NAME AND x.BL_LEDGER = 1 AND x.BALANCE_DATE <= "
        "'" +
        at +
        "' ORDER BY x.BALANCE_ORDER DESC LIMIT 1) LEFT JOIN TAB_SITE b ON b.SITE_NAME = d.SITE_NAME "
        "WHERE (a.CENTER_NAME = '" +
        finance + "' OR a.SITE_NAME IN ('" + finance + "')) AND a.BL_OPEN = 1";
    const int rounds = 5;
    auto t0 = Clock::now();
    size_t rows = 0;
    // Each round hands over the original text again, so the average includes whatever the executor
    // does before stepping.
    for (int i = 0; i < rounds; ++i) rows = ex.run(caseC).rows.size();
    const double ours = millis(t0) / rounds;
    // Times a hand-written statement over the same number of rounds and averages it the same way.
    // The count is overwritten in each round, so the last one is returned through the reference.
    auto timeHand = [&](const std::string& sql, std::string& count) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) count = allRows(h, sql);
        return millis(start) / rounds;
    };
    std::string probeRows, groupRows;
    // Both hand-written forms run after the translated one on the same connection, so they may
    // find pages it has already read in the cache.
    const double probe = timeHand(probeC, probeRows);
    const double grouped = timeHand(handC, groupRows);
    // The row counts of all three forms are printed for comparison by eye; nothing checks that
    // they agree.
    std::printf("\nbalance at %s of every account of %s, through the translator: %zu rows in %.2f ms\n", at.c_str(),
                finance.c_str(), rows, ours);
    // A ratio above 1 means the translated statement is slower: 12 ms against 8 ms prints 1.50.
    std::printf("  hand-written per-account probe:   %s rows in %.2f ms (ratio %.2f)\n", probeRows.c_str(), probe,
                ours / probe);
    std::printf("  hand-written grouped join:        %s rows in %.2f ms (ratio %.2f)\n", groupRows.c_str(), grouped,
                ours / grouped);
    return 0;
}
