// The statement corpus on both databases: the fixture is loaded into a SQLite file (bstore) and a
// PostgreSQL schema (bpgschema) through the translator, then every statement runs on both, each in
// a transaction that is rolled back, and the results are compared row by row: in order when the
// statement orders its rows, as sets of rows otherwise. A write is compared by the rows it changed
// and by the ledger it leaves (accounts, booked details, daily sums and day balances).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bpgschema/pgschema.h"
#include "bstore/database.h"
#include "bstore/executor.h"
#include "ledgerengines.h"
#include "pgledgerdb.h"
#include "sqlt/catalog.h"
#include "sqlt/translator.h"

namespace {

// Both sides take this as the current time, SQLite through its clock option and PostgreSQL through
// the setting ora.now, so statements that use the date give equal results.
constexpr const char* kNow = "2014-06-15 10:20:30";

struct Entry {
    std::string id;
    std::string text;
};

// An entry begins at a line "-- @@ id", where the id runs to the first blank and the rest of that
// line is ignored. The lines up to the next marker are its text, and lines before the first marker
// are dropped.
std::vector<Entry> readEntries(const std::string& file) {
    std::ifstream in(std::string(CORPUS_DIR) + "/" + file);
    std::vector<Entry> entries;
    std::string line;
    const std::string marker = "-- @@ ";
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) == 0) {
            std::string rest = line.substr(marker.size());
            entries.push_back({rest.substr(0, rest.find(' ')), {}});
        } else if (!entries.empty()) {
            // The line break is added before a line and not after it, so blank lines at the start
            // of an entry disappear.
            if (!entries.back().text.empty()) entries.back().text += "\n";
            entries.back().text += line;
        }
    }
    for (auto& e : entries)
        while (!e.text.empty() && (e.text.back() == '\n' || e.text.back() == ' ')) e.text.pop_back();
    return entries;
}

// The ORDER BY of the outermost query (outside every parenthesis and quote), its keys split at
// the top-level commas; empty when the query does not order its rows.
std::vector<std::string> orderKeys(const std::string& sql) {
    // The search and the later comparison with column names ignore case, so the work is done on a
    // lower-case copy.
    std::string lower;
    for (char c : sql) lower += char(std::tolower(static_cast<unsigned char>(c)));
    int depth = 0;
    size_t at = std::string::npos;
    for (size_t i = 0; i < lower.size(); ++i) {
        const char c = lower[i];
        if (c == '\'' || c == '"') {
            // Jumps to the closing quote, so a parenthesis or the word order inside a literal does
            // not count.
            const size_t end = lower.find(c, i + 1);
            if (end == std::string::npos) break;
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && lower.compare(i, 5, "order") == 0 && (i == 0 || !std::isalnum(lower[i - 1]))) {
            // The word counts only when "by" follows it, so a column such as order_no does not
            // qualify. A later match at the same level replaces an earlier one.
            size_t j = i + 5;
            while (j < lower.size() && std::isspace(static_cast<unsigned char>(lower[j]))) ++j;
            if (lower.compare(j, 2, "by") == 0) at = j + 2;
        }
    }
    std::vector<std::string> keys;
    if (at == std::string::npos) return keys;
    std::string key;
    depth = 0;
    for (size_t i = at; i <= lower.size(); ++i) {
        // One step past the end a comma is supplied, which stores the last key by the same path as
        // the others. Commas inside parentheses do not split: "nvl(a, b), c desc" gives two keys.
        const char c = i < lower.size() ? lower[i] : ',';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            keys.push_back(key);
            key.clear();
        } else {
            key += c;
        }
    }
    for (auto& k : keys) {
        auto trim = [](std::string& t) {
            while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
            while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
        };
        trim(k);
        // The sequence matters, since NULLS comes after the direction: "c desc nulls last" first
        // loses " nulls last", then " desc", and leaves "c".
        for (const char* tail : {" nulls first", " nulls last", " desc", " asc"}) {
            const std::string t = tail;
            if (k.size() > t.size() && k.compare(k.size() - t.size(), t.size(), t) == 0) k.erase(k.size() - t.size());
            trim(k);
        }
        // Drops a table alias, so d.guid becomes guid and can match a result column. A key with a
        // parenthesis stays whole, because its point may belong to an argument.
        if (const size_t dot = k.find('.'); dot != std::string::npos && k.find('(') == std::string::npos)
            k = k.substr(dot + 1);
    }
    return keys;
}

// The result columns the keys name (by name or position), or nothing when one is an expression.
std::optional<std::vector<size_t>> keyColumns(const std::vector<std::string>& keys,
                                              const std::vector<std::string>& columns) {
    std::vector<size_t> at;
    for (const auto& k : keys) {
        // A key of digits alone is a position counted from 1, so "order by 2" means index 1. A
        // position outside the result gives nothing.
        if (!k.empty() && std::all_of(k.begin(), k.end(), [](char c) { return std::isdigit(c); })) {
            const size_t n = std::stoul(k);
            if (n < 1 || n > columns.size()) return std::nullopt;
            at.push_back(n - 1);
            continue;
        }
        // The column count stands for "not found", as no index reaches it. If two columns share a
        // name, the last one is taken.
        size_t found = columns.size();
        for (size_t c = 0; c < columns.size(); ++c) {
            std::string name;
            for (char ch : columns[c]) name += char(std::tolower(static_cast<unsigned char>(ch)));
            if (name == k) found = c;
        }
        if (found == columns.size()) return std::nullopt;
        at.push_back(found);
    }
    return at;
}

// Rows that tie on every key may come in either order: each run of equal keys is sorted.
void sortTies(Rows& rows, const std::vector<size_t>& keys) {
    auto keyOf = [&](const std::vector<std::string>& row) {
        std::vector<std::string> k;
        for (size_t i : keys) k.push_back(row[i]);
        return k;
    };
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && keyOf(rows[j]) == keyOf(rows[i])) ++j;
        std::sort(rows.begin() + long(i), rows.begin() + long(j));
        i = j;
    }
}

std::string valueText(const bstore::Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "NULL";
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 is printed as 0.3 and not
        // as 0.30000000000000004, to match the exact decimals of the other side.
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        std::string s = buf;
        // Without a point or exponent the text is already in its shortest form.
        if (s.find_first_of(".e") == std::string::npos) return s;
        return normalNumber(s);
    }
    return normalNumber(std::get<std::string>(v));
}

// What a statement gave: its rows, or the refusal.
struct Outcome {
    std::vector<std::string> columns;
    bool failed = false;
    std::string error;
    Rows rows;
    // Rows written by the statement. For queries PgSide sets it to 0, so that the count can be
    // compared with SQLite's.
    long long changes = 0;
    Rows ledger;  // writes: the ledger after the statement
};

// Run in this sequence on both sides, with the rows put one after another. Each query orders its
// rows, since the ledgers are compared as lists. coalesce is needed in the sort keys because
// SQLite puts NULL first and PostgreSQL last. Names are upper case for quoteNames.
const char* const kLedgerState[] = {
    "select CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER, BL_OPEN from TAB_BALANCE_ACCOUNT "
    "order by CENTER_NAME, SITE_NAME",
    "select CENTER_NAME, SITE_NAME, BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_BACK_CONFIRM_MONEY, "
    "BALANCE_BACK_CUR_MONEY, BALANCE_TYPE, BALANCE_DATE, BL_CONFIRM from TAB_BALANCE_DETAIL "
    "order by SITE_NAME, CENTER_NAME, coalesce(BL_LEDGER, 0), BALANCE_ORDER, BALANCE_DATE, BALANCE_TYPE, "
    "coalesce(BALANCE_CONFIRM_MONEY, 0), "
    "coalesce(BILL_CODE, ''), coalesce(REMARK, '')",
    "select * from TAB_BALANCE_SUM order by 1, 2, 3, 4",
    "select * from TAB_BALANCE_SITEDAY_MONEY order by 1, 2, 3",
    "select count(*) from TAB_BALANCE_DETAIL",
    "select count(*) from TAB_TRANSFER_DETAIL",
};

class SqliteSide {
public:
    SqliteSide() {
        path_ =
            (std::filesystem::temp_directory_path() / ("corpus-both-" + std::to_string(::getpid()) + ".db")).string();
        // A file left by an earlier process with the same id would bring old rows into the
        // comparison.
        std::filesystem::remove(path_);
        bstore::OpenOptions options;
        options.clock = [] { return std::string(kNow); };
        db_ = std::make_unique<bstore::Database>(path_, options);
        db_->init();
        executor_ = std::make_unique<bstore::Executor>(*db_);
    }
    ~SqliteSide() {
        // The executor works on the database and goes first; the files can be removed once the
        // database is closed. The other two suffixes are SQLite's write-ahead log and its shared
        // memory file.
        executor_.reset();
        db_.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
    }
    sqlite3* handle() const { return db_->handle(); }
    // Runs outside the savepoint that run() uses, so fixture rows stay.
    void load(const std::string& text) { executor_->run(text); }

    Outcome run(const std::string& text) {
        Outcome o;
        // The savepoint lets a statement take full effect, be looked at and then be undone, so
        // each corpus entry starts from the same fixture.
        db_->exec("SAVEPOINT corpus");
        try {
            const bstore::ResultSet r = executor_->run(text);
            for (const auto& row : r.rows) {
                std::vector<std::string> out;
                for (const auto& v : row) out.push_back(valueText(v));
                o.rows.push_back(std::move(out));
            }
            o.changes = r.changes;
            o.columns = r.columns;
            // Read while the write is still in place, before the rollback below. Queries leave it
            // empty.
            if (r.kind != sqlt::StatementKind::Select) o.ledger = ledger();
        } catch (const std::exception& e) {
            o.failed = true;
            o.error = e.what();
        }
        // ROLLBACK TO undoes the changes but keeps the savepoint open, and RELEASE then closes it.
        // Both run after a refusal too, since the exception has been caught.
        db_->exec("ROLLBACK TO corpus");
        db_->exec("RELEASE corpus");
        return o;
    }

    Rows ledger() {
        Rows all;
        for (const char* sql : kLedgerState) {
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(handle(), quoteNames(sql).c_str(), -1, &st, nullptr), SQLITE_OK)
                << sqlite3_errmsg(handle());
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    // Null stands for an SQL NULL here, and gets the same word as on the
                    // PostgreSQL side.
                    const unsigned char* t = sqlite3_column_text(st, c);
                    row.push_back(t ? normalNumber(reinterpret_cast<const char*>(t)) : "NULL");
                }
                all.push_back(std::move(row));
            }
            sqlite3_finalize(st);
        }
        return all;
    }

private:
    std::string path_;
    std::unique_ptr<bstore::Database> db_;
    std::unique_ptr<bstore::Executor> executor_;
};

class PgSide {
public:
    // The tables are the SQLite file's (a test compares both catalogues), so its catalogue serves.
    explicit PgSide(const sqlt::Catalog& catalog) : translator_(catalog, sqlt::Dialect::PostgreSQL) {}
    PGconn* conn() const { return db_.conn(); }

    void load(const std::string& text) {
        // Committed, so that later statements see the row. A refusal becomes an exception, as a
        // gap in the fixture would falsify what follows.
        const Outcome o = run(text, false);
        if (o.failed) throw std::runtime_error(o.error);
    }

    // Runs one statement in a transaction of its own, committed or rolled back.
    Outcome run(const std::string& text, bool rollBack = true) {
        Outcome o;
        std::shared_ptr<const sqlt::Translation> t;
        try {
            // Translation comes before BEGIN, so a statement that cannot be translated leaves no
            // transaction open.
            t = translator_.translate(text);
        } catch (const std::exception& e) {
            o.failed = true;
            o.error = e.what();
            return o;
        }
        exec("BEGIN");
        try {
            // The last argument limits the setting to the current transaction, so it has to come
            // after BEGIN and is repeated for each statement.
            exec("SELECT set_config('ora.now', '" + std::string(kNow) + "', true)");
            // The executor's part of the sequence contract: increment, then bind, in one transaction.
            std::vector<std::string> values;
            // Values are collected in the order of t->sequences and bound in that order as $1, $2
            // and so on.
            for (const auto& name : t->sequences)
                values.push_back(query("UPDATE \"ORA_SEQUENCES\" SET \"VALUE\" = \"VALUE\" + 1 WHERE \"NAME\" = $1 "
                                       "RETURNING \"VALUE\"",
                                       {name})
                                     .rows[0][0]);
            o = query(t->sql, values);
            if (t->kind == sqlt::StatementKind::Select) o.changes = 0;  // PQcmdTuples counts rows read too
            if (t->kind != sqlt::StatementKind::Select) o.ledger = ledger();
            // The ledger has to be read before this, while the statement's changes are still
            // visible.
            exec(rollBack ? "ROLLBACK" : "COMMIT");
        } catch (const std::exception& e) {
            // After an error PostgreSQL refuses further commands until the transaction ends, so it
            // is closed here before the next BEGIN. Its own result does not matter and is only
            // freed.
            PQclear(PQexec(conn(), "ROLLBACK"));
            // Discards rows that were already stored when a later step failed, so a failed outcome
            // carries nothing but its error.
            o = Outcome{};
            o.failed = true;
            o.error = e.what();
        }
        return o;
    }

    Rows ledger() {
        Rows all;
        for (const char* sql : kLedgerState)
            for (auto& row : query(quoteNames(sql), {}).rows) all.push_back(std::move(row));
        return all;
    }

private:
    void exec(const std::string& sql) {
        const std::string error = PgLedgerDb::tryExec(conn(), sql);
        if (!error.empty()) throw std::runtime_error(error);
    }

    Outcome query(const std::string& sql, const std::vector<std::string>& params) {
        std::vector<const char*> p;
        // These pointers lead into params, which must outlive the call below.
        for (const auto& v : params) p.push_back(v.c_str());
        // No parameter types are given, so the server infers them from the statement. The final 0
        // asks for results as text.
        PGresult* r = PQexecParams(conn(), sql.c_str(), int(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // The message is taken before the result that holds it is cleared.
            const std::string error = bpgschema::errorText(r);
            PQclear(r);
            throw std::runtime_error(error);
        }
        Outcome o;
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r); ++c)
                row.push_back(PQgetisnull(r, i, c) ? "NULL" : normalNumber(PQgetvalue(r, i, c)));
            o.rows.push_back(std::move(row));
        }
        // PQcmdTuples gives an empty string for commands that count no rows, and atoll reads that
        // as 0.
        o.changes = std::atoll(PQcmdTuples(r));
        PQclear(r);
        return o;
    }

    PgLedgerDb db_;
    sqlt::Translator translator_;
};

// Keeps a failure message readable: beyond the limit only the total number of rows is added.
std::string show(const Rows& rows, size_t limit = 12) {
    std::string s;
    for (size_t i = 0; i < rows.size() && i < limit; ++i) {
        s += "  ";
        for (size_t c = 0; c < rows[i].size(); ++c) s += (c ? " | " : "") + rows[i][c];
        s += "\n";
    }
    if (rows.size() > limit) s += "  … " + std::to_string(rows.size()) + " rows\n";
    return s;
}

// Where two results part: the first row that differs and a few after it.
std::string difference(const Rows& x, const Rows& y) {
    size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    auto part = [&](const Rows& r) {
        // Both ends are held within the row count, because one result may be shorter. If three
        // rows agree and only PostgreSQL has a fourth and fifth, i is 3, the SQLite part is empty
        // and the other shows those two.
        return show(Rows(r.begin() + long(std::min(i, r.size())), r.begin() + long(std::min(i + 4, r.size()))));
    };
    return "rows " + std::to_string(x.size()) + " / " + std::to_string(y.size()) + ", first difference at " +
           std::to_string(i) + "\nSQLite:\n" + part(x) + "PostgreSQL:\n" + part(y);
}

}  // namespace

// Loads the fixture on both sides, checks that they agree, and then takes each statement through
// both and compares refusal, rows, change count and ledger. An entry that differs is reported and
// the loop goes on, so one run lists all the differences.
TEST(CorpusBoth, EveryStatementGivesTheSameRowsOnSqliteAndPostgresql) {
    SqliteSide lite;
    // Reads the tables from the SQLite side, which has to be set up first; the PostgreSQL
    // translator is then built on this catalogue.
    const sqlt::SqliteCatalog catalog(lite.handle());
    PgSide pg(catalog);
    const auto fixture = readEntries("fixture.sql");
    // Guards against a missing or cut file, with which the comparisons would pass on next to
    // nothing.
    ASSERT_GT(fixture.size(), 50u);
    for (const Entry& row : fixture) {
        ASSERT_NO_THROW(lite.load(row.text)) << row.id;
        try {
            pg.load(row.text);
        } catch (const std::exception& e) {
            FAIL() << row.id << " on PostgreSQL: " << e.what() << "\n" << row.text;
        }
    }
    // The fixture's bookings agree before any statement runs.
    const Rows liteLedger = lite.ledger(), pgLedger = pg.ledger();
    ASSERT_TRUE(liteLedger == pgLedger) << difference(liteLedger, pgLedger);

    const auto entries = readEntries("statements.sql");
    ASSERT_GT(entries.size(), 200u);
    int compared = 0, withRows = 0, writes = 0, refused = 0;
    for (const Entry& e : entries) {
        const Outcome a = lite.run(e.text);
        const Outcome b = pg.run(e.text);
        ++compared;
        refused += a.failed && b.failed;
        // A refusal on one side alone is a failure, and when both refuse the texts must be equal.
        // Either way there are no rows to compare, so the loop moves on.
        if (a.failed || b.failed) {
            EXPECT_EQ(a.failed, b.failed) << e.id << "\nSQLite: " << a.error << "\nPostgreSQL: " << b.error << "\n"
                                          << e.text;
            // A refusal of the ledger reads the same on both.
            if (a.failed && b.failed && a.error != b.error) {
                EXPECT_EQ(b.error, a.error) << e.id;
            }
            continue;
        }
        Rows x = a.rows, y = b.rows;
        const std::vector<std::string> keys = orderKeys(e.text);
        // Without ORDER BY both results are sorted and compared as sets. With keys that name
        // result columns only ties are sorted. If a key is an expression, the rows are compared
        // exactly as they came.
        if (keys.empty()) {
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
        } else if (const auto at = keyColumns(keys, a.columns)) {
            // The positions were found in SQLite's column names and serve both results, because
            // PgSide does not fill in its own.
            sortTies(x, *at);
            sortTies(y, *at);
        }
        if (!x.empty()) ++withRows;
        // A ledger is read for writes only and holds at least its two count rows, so a filled one
        // marks a write.
        writes += !a.ledger.empty();
        EXPECT_TRUE(x == y) << e.id << "\n" << e.text << "\n" << difference(x, y);
        EXPECT_EQ(a.changes, b.changes) << e.id;
        // Catches a write whose direct result agrees but whose triggers booked something else.
        EXPECT_TRUE(a.ledger == b.ledger) << e.id << " leaves another ledger: " << difference(a.ledger, b.ledger);
    }
    EXPECT_EQ(compared, int(entries.size()));
    std::printf("%d statements: %d gave rows, %d wrote, %d refused by both\n", compared, withRows, writes, refused);
    // Most statements read rows from the fixture; a comparison of empty results would prove little.
    EXPECT_GT(withRows, int(entries.size()) / 2);
    // Every statement was rolled back, so what is verified here is the ledger as the fixture left
    // it.
    EXPECT_EQ(bpgschema::verifyLedger(pg.conn()).problemCount, 0);
}
