// Runs the statement corpus: each entry is translated and executed against a database built from
// the real schema with the fixture rows booked through the ledger rules. Each statement runs
// inside a savepoint that is rolled back, so every one sees the same fixture.
#include <bstore/database.h>
#include <bstore/executor.h>
#include <bstore/ledger.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One corpus statement. The id is the first word after the marker, and the text is every line up
// to the next marker, joined by line breaks.
struct Entry {
    std::string id;
    std::string text;
};

// Splits a corpus file at its marker lines. Lines before the first marker are dropped, as there is
// no entry to hold them. A file that cannot be opened gives an empty list rather than an error,
// because the first getline already fails; FixtureAndStatementsArePresent exists to notice that.
std::vector<Entry> readEntries(const std::string& file) {
    std::ifstream in(std::string(CORPUS_DIR) + "/" + file);
    std::vector<Entry> entries;
    std::string line;
    const std::string marker = "-- @@ ";
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind(marker, 0) == 0) {
            std::string rest = line.substr(marker.size());
            // The id ends at the first space: "-- @@ bill.query by site" gives "bill.query".
            // Without a space, find returns npos and substr keeps the whole rest.
            entries.push_back({rest.substr(0, rest.find(' ')), {}});
        } else if (!entries.empty()) {
            // The line break goes in front of a line only once there is text, so blank lines
            // directly after the marker leave no trace while those inside a statement are kept.
            if (!entries.back().text.empty()) entries.back().text += "\n";
            entries.back().text += line;
        }
    }
    for (auto& e : entries) {
        while (!e.text.empty() && (e.text.back() == '\n' || e.text.back() == ' ')) e.text.pop_back();
    }
    return entries;
}

// gtest finds this through the namespace of Entry, so it has to stay beside the struct. Failures
// then show the id instead of a dump of the object.
void PrintTo(const Entry& entry, std::ostream* os) {
    *os << entry.id;
}

// Shares one fixture database between its tests. gtest treats the TEST_F tests and the
// instantiated TEST_P tests as two suites, Corpus and Statements/Corpus, so set-up and tear-down
// run once for each, and the second set-up starts again from an empty file. GetParam may be called
// only from the TEST_P tests.
class Corpus : public ::testing::TestWithParam<Entry> {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time from opening each other's
        // file.
        path_ = (std::filesystem::temp_directory_path() / ("corpus-" + std::to_string(::getpid()) + ".db")).string();
        std::filesystem::remove(path_);
        db_ = new bstore::Database(path_);
        db_->init();
        executor_ = new bstore::Executor(*db_);
        // An exception thrown here would not say which rows failed, so each failure is noted with
        // its id and the loading goes on. The tests assert that the collected text is empty before
        // they rely on the fixture.
        for (const Entry& row : readEntries("fixture.sql")) {
            try {
                executor_->run(row.text);
            } catch (const std::exception& e) {
                fixtureError_ += row.id + ": " + e.what() + "\n";
            }
        }
    }
    static void TearDownTestSuite() {
        // The executor was built on the database, so it is destroyed first. The files go last,
        // after the connection is closed.
        delete executor_;
        delete db_;
        std::filesystem::remove(path_);
        // SQLite keeps these two files beside the database in write-ahead mode; remove does
        // nothing when they do not exist.
        std::filesystem::remove(path_ + "-wal");
        std::filesystem::remove(path_ + "-shm");
    }

    static inline std::string path_;
    static inline bstore::Database* db_ = nullptr;
    static inline bstore::Executor* executor_ = nullptr;
    // One line for each fixture row that failed to run; empty means that all rows were booked.
    static inline std::string fixtureError_;
};

// The lower bounds catch a missing or cut-off corpus file, which would otherwise just mean fewer
// tests.
TEST(CorpusFiles, FixtureAndStatementsArePresent) {
    EXPECT_GT(readEntries("fixture.sql").size(), 50u);
    EXPECT_GT(readEntries("statements.sql").size(), 200u);
}

TEST_P(Corpus, TranslatesAndRuns) {
    ASSERT_TRUE(fixtureError_.empty()) << fixtureError_;
    const Entry& entry = GetParam();
    db_->exec("SAVEPOINT corpus");
    // An exception from the statement becomes a test failure here, so control still reaches the
    // rollback and the next entry finds the fixture unchanged.
    try {
        const bstore::ResultSet result = executor_->run(entry.text);
        if (result.kind == sqlt::StatementKind::Select) {
            // The column names and column types must describe the same columns, and each row must
            // hold one value for each of them.
            EXPECT_EQ(result.columns.size(), result.types.size());
            for (const auto& row : result.rows) ASSERT_EQ(row.size(), result.columns.size());
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << entry.id << ": " << e.what() << "\n" << entry.text;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then closes it.
    // Without the second step, savepoints would pile up from test to test.
    db_->exec("ROLLBACK TO corpus");
    db_->exec("RELEASE corpus");
}

// Runs the whole corpus in file order on its own database without rolling back, so the effects of
// the statements build up. A fixture row that throws fails the test, while a statement that throws
// is passed over.
TEST(CorpusLedger, FixtureAndEveryStatementLeaveAConsistentLedger) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("corpus-all-" + std::to_string(::getpid()) + ".db")).string();
    std::filesystem::remove(path);
    {
        // The inner block closes the executor and the database before the files are removed below.
        bstore::Database db(path);
        db.init();
        bstore::Executor executor(db);
        for (const Entry& row : readEntries("fixture.sql")) executor.run(row.text);
        for (const Entry& entry : readEntries("statements.sql")) {
            try {
                executor.run(entry.text);
            } catch (const std::exception&) {
                // Refusals are the ledger doing its job; consistency is what is checked here.
            }
        }
        const auto report = bstore::verifyLedger(db.handle());
        std::string problems;
        for (const auto& p : report.problems) problems += p + "\n";
        EXPECT_TRUE(report.ok()) << problems;
        // A ledger with nothing booked would also be free of problems, so some booked details are
        // required.
        EXPECT_GT(report.bookedDetails, 0);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
}

// The statements that read one account's balance at a point (the last or first confirmed running
// number of a period) must probe the running-number index per account. Run per outer row, a read
// of the details by date range turns these statements quadratic on a full-size network; the plan,
// not a time, is what is checked.
struct PlanLine {
    std::string detail;
    bool correlated = false;  // inside a correlated sub-query: run once per outer row
};

// Reads SQLite's query plan and passes the "runs per outer row" mark down the tree. If row 5 is
// "CORRELATED SCALAR SUBQUERY 2" under parent 0, its own line stays unmarked, but a SEARCH line
// with parent 5 is marked, and so is everything below that.
std::vector<PlanLine> planOf(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::vector<PlanLine> lines;
    std::map<int, bool> correlatedById{{0, false}};
    // A statement that does not prepare yields a single line with the error. It contains no index
    // probe, so the caller's check fails and prints the message.
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK)
        return {{std::string("prepare: ") + sqlite3_errmsg(db)}};
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Column 0 is the node's id, column 1 its parent's and column 3 the description. Parents
        // come before their children, so the parent's mark is already in the map.
        const int id = sqlite3_column_int(st, 0), parent = sqlite3_column_int(st, 1);
        PlanLine line{reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), correlatedById[parent]};
        correlatedById[id] = line.correlated || line.detail.rfind("CORRELATED", 0) == 0;
        lines.push_back(line);
    }
    sqlite3_finalize(st);
    return lines;
}

TEST_F(Corpus, AccountPointStatementsProbeTheRunningNumberIndex) {
    ASSERT_TRUE(fixtureError_.empty()) << fixtureError_;
    const char* const ids[] = {"workbench.balance.history.second_level",
                               "workbench.balance.history.other",
                               "bill.query",
                               "bill.query.filters",
                               "bill.batch.site",
                               "summarybill.query.detail_opening",
                               "workbench.daily.query",
                               "workbench.daily.query.filters"};
    std::map<std::string, std::string> texts;
    for (const Entry& e : readEntries("statements.sql")) texts[e.id] = e.text;
    // The pattern itself contains a closing bracket followed by a quote, which would end a plain
    // raw string; the "re" delimiter prevents that.
    const std::regex detailAlias(R"re("TAB_BALANCE_DETAIL" AS "(\w+)")re");
    for (const char* id : ids) {
        ASSERT_TRUE(texts.count(id)) << id;
        // The plan is taken from the translated SQL, and the aliases are collected from the same
        // text, because the plan names tables by alias.
        const std::string sql = executor_->explain(texts[id]);
        std::set<std::string> aliases;
        for (std::sregex_iterator it(sql.begin(), sql.end(), detailAlias), endIt; it != endIt; ++it)
            aliases.insert((*it)[1]);
        const std::vector<PlanLine> plan = planOf(db_->handle(), sql);
        std::string all;
        for (const auto& l : plan) all += (l.correlated ? "  per row: " : "  ") + l.detail + "\n";
        int probes = 0;
        for (const auto& l : plan) {
            // All three columns must be matched by equality. A probe that stops at site and center
            // would still walk through the account's details.
            if (l.detail.find("TAB_BALANCE_DETAIL_ORDER (SITE_NAME=? AND CENTER_NAME=? AND BALANCE_ORDER=?)") !=
                std::string::npos)
                ++probes;
            for (const auto& a : aliases) {
                // a derived table of the same name is read from its materialized rows
                const bool derived = all.find("MATERIALIZE " + a + "\n") != std::string::npos;
                // Decides whether this plan line reads the details under alias a. The space after
                // the alias in the SEARCH test keeps "d" from matching "d2"; a SCAN line may end
                // right after the name, so no space is asked for there.
                const bool readsDetails =
                    (l.detail.rfind("SCAN " + a, 0) == 0 && !derived) || l.detail.rfind("SEARCH " + a + " ", 0) == 0;
                if (!readsDetails) continue;
                EXPECT_NE(l.detail.rfind("SEARCH ", 0), std::string::npos) << id << " scans the details:\n" << all;
                if (l.correlated) {
                    // the running-number index or the one by center, site and time
                    const bool accountKey = l.detail.find("(SITE_NAME=? AND CENTER_NAME=?") != std::string::npos ||
                                            l.detail.find("(CENTER_NAME=? AND SITE_NAME=?") != std::string::npos;
                    EXPECT_TRUE(accountKey) << id << " reads details per outer row without the account key:\n" << all;
                }
            }
        }
        EXPECT_GT(probes, 0) << id << " does not probe by running number:\n" << all;
    }
}

// Renders a value the way nativeRows does, so both results can be compared as strings. Doubles go
// through a default stream in both places: 12.50 becomes "12.5", and only six significant digits
// count. Change the format in both or in neither.
std::string text(const bstore::Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "NULL";
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        std::ostringstream o;
        o << *d;
        return o.str();
    }
    return std::get<std::string>(v);
}

// Runs SQL directly on SQLite, without the translation that the executor applies. If the prepare
// fails, the statement stays null, sqlite3_step reports misuse, and an empty result is returned
// beside the recorded failure.
std::vector<std::vector<std::string>> nativeRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << "\n" << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                row.push_back("NULL");
                break;
            case SQLITE_INTEGER:
                row.push_back(std::to_string(sqlite3_column_int64(st, c)));
                break;
            case SQLITE_FLOAT: {
                std::ostringstream o;
                o << sqlite3_column_double(st, c);
                row.push_back(o.str());
                break;
            }
            default:
                row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
}

// The account-point statements give the rows of a plain query written for them by hand: the
// balance after the last confirmed detail up to a time, and a bill's first and last balance of its
// period, account by account.
TEST_F(Corpus, AccountPointStatementsGiveTheRowsOfAHandWrittenQuery) {
    ASSERT_TRUE(fixtureError_.empty()) << fixtureError_;
    std::map<std::string, std::string> texts;
    for (const Entry& e : readEntries("statements.sql")) texts[e.id] = e.text;
    struct Check {
        const char* id;
        std::vector<std::string> columns;  // compared in this order, rows sorted as the hand-written query sorts them
        const char* handWritten;
    };
    // A missing balance is dropped in the first query and written as 'NULL' in the second, which
    // is the text that a null value gets from text(). The recursive part uses UNION, not UNION
    // ALL, so a site already found is not followed again.
    const Check checks[] = {
        {"workbench.balance.history.second_level",
         {"SITE_NAME", "BALANCE_SELECT"},
         "SELECT a.SITE_NAME, (SELECT d.BALANCE_BACK_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL d WHERE d.CENTER_NAME = "
         "a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1 AND d.BALANCE_DATE <= '2014-06-02 08:59:59' "
         "ORDER BY d.BALANCE_ORDER DESC LIMIT 1) b FROM TAB_BALANCE_ACCOUNT a WHERE (a.CENTER_NAME = "
         "'杭州二级财务中心' "
         "OR a.SITE_NAME IN (WITH RECURSIVE s(n) AS (SELECT '杭州二级财务中心' UNION SELECT t.SITE_NAME FROM TAB_SITE "
         "t "
         "JOIN s ON t.SUPERIOR_SITE = s.n AND t.SITE_NAME <> '杭州二级财务中心') SELECT n FROM s)) AND b IS NOT NULL "
         "ORDER BY 1, 2"},
        {"bill.query",
         {"站点", "前余额", "后余额"},
         "SELECT a.SITE_NAME, coalesce((SELECT d.BALANCE_PRE_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL d WHERE "
         "d.CENTER_NAME = '杭州二级财务中心' AND d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1 AND d.BALANCE_DATE "
         "BETWEEN "
         "'2014-05-31 18:00:00' AND '2014-06-01 17:59:59' ORDER BY d.BALANCE_ORDER LIMIT 1), 'NULL'), "
         "coalesce((SELECT d.BALANCE_BACK_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL d WHERE d.CENTER_NAME = a.CENTER_NAME "
         "AND d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1 AND d.BALANCE_DATE BETWEEN '2014-05-31 18:00:00' AND "
         "'2014-06-01 17:59:59' ORDER BY d.BALANCE_ORDER DESC LIMIT 1), 'NULL') FROM TAB_BALANCE_ACCOUNT a "
         "WHERE a.CENTER_NAME = '杭州二级财务中心' OR a.SITE_NAME = '杭州二级财务中心' ORDER BY 1"},
    };
    for (const Check& c : checks) {
        ASSERT_TRUE(texts.count(c.id)) << c.id;
        const bstore::ResultSet r = executor_->run(texts[c.id]);
        // Positions of the compared columns in the result, looked up by name, so extra columns or
        // another column order do not matter.
        std::vector<size_t> at;
        for (const auto& name : c.columns) {
            const auto it = std::find(r.columns.begin(), r.columns.end(), name);
            ASSERT_NE(it, r.columns.end()) << c.id << " has no column " << name;
            at.push_back(size_t(it - r.columns.begin()));
        }
        std::vector<std::vector<std::string>> got;
        for (const auto& row : r.rows) {
            std::vector<std::string> g;
            for (size_t i : at) g.push_back(text(row[i]));
            got.push_back(g);
        }
        // Both sides are sorted the same way here, so the comparison covers which rows there are
        // and how often, not their order.
        std::sort(got.begin(), got.end());
        auto expected = nativeRows(db_->handle(), c.handWritten);
        std::sort(expected.begin(), expected.end());
        // Two empty results would be equal and prove nothing.
        EXPECT_FALSE(expected.empty()) << c.id;
        EXPECT_EQ(got, expected) << c.id;
    }
}

// gtest accepts only letters, digits and underscores in a name, and names must differ.
// "bill.query" at index 3 becomes "bill_query_3"; the index separates ids that differ only in a
// replaced character.
std::string entryName(const ::testing::TestParamInfo<Entry>& info) {
    std::string name;
    for (char c : info.param.id) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

// The file is read while gtest registers its tests, before any set-up has run, and each entry
// becomes one test.
INSTANTIATE_TEST_SUITE_P(Statements, Corpus, ::testing::ValuesIn(readEntries("statements.sql")), entryName);

}  // namespace
