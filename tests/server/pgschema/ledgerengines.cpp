/*
 * Runs the same ledger statements on SQLite and PostgreSQL and makes their answers comparable as
 * text. Statements pass through quoteNames on the way in and values through normalNumber on the
 * way out, so an expectation can be written once for both. The helpers of the base class are built
 * on tryExec and rows, which each engine supplies. Each engine owns a database of its own, created
 * with the object and removed with it, and tryExec and markPaid hand refusals back as text.
 */
#include "ledgerengines.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>

#include "bpgschema/pgschema.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "pgledgerdb.h"

// Goes through the text once, copying quoted parts whole, wrapping upper-case words and passing on
// the rest. A word must be entirely upper case to count as a name: Guid would come out as "G"uid.
std::string quoteNames(const std::string& sql) {
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no special case: 'it''s' is read as two literals side by side
            // and copied unchanged. A quote that is never closed takes the rest of the text.
            const size_t end = sql.find(c, i + 1);
            const size_t stop = end == std::string::npos ? sql.size() : end + 1;
            out.append(sql, i, stop - i);
            i = stop;
        } else if (std::isupper(static_cast<unsigned char>(c)) &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_'))) {
            // Starts only at the beginning of a word, so capitals inside a lower-case word are
            // left alone. Digits and underscores continue the name, which keeps
            // TAB_BALANCE_DETAIL1 in one piece.
            size_t end = i;
            while (end < sql.size() && (std::isupper(static_cast<unsigned char>(sql[end])) ||
                                        std::isdigit(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
                ++end;
            out += '"' + sql.substr(i, end - i) + '"';
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string normalNumber(const std::string& text) {
    // Requires a decimal point with digits on both sides. Whole numbers must not get past this
    // test, since stripping zeros would turn 100 into 1; dates and other text are returned
    // untouched too.
    static const std::regex number(R"(-?\d+\.\d+)");
    if (!std::regex_match(text, number)) return text;
    // 1000.50 becomes 1000.5, and 1000.00 becomes "1000." and then 1000. The point ends the
    // stripping, so zeros before it survive. -0.00 ends as "-0" and is given as 0.
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// No row, NULL and an empty string all give "", so a caller that must tell them apart has to use
// rows().
std::string LedgerEngine::text(const std::string& sql) {
    const Rows r = rows(sql);
    return r.empty() || r[0].empty() || r[0][0] == "NULL" ? "" : r[0][0];
}

void LedgerEngine::addAccount(const std::string& center, const std::string& site, bool open) {
    // The center comes first because the site's row names it as its superior.
    for (const auto& [name, superior] : {std::pair{center, std::string()}, std::pair{site, center}}) {
        // Sites that exist already are skipped, so several accounts can share a center. The
        // account row below has no such check, so call this once for each pair.
        if (text("select count(*) from TAB_SITE where SITE_NAME = '" + name + "'") != "0") continue;
        EXPECT_EQ(tryExec("insert into TAB_SITE(SITE_NAME, TYPE, SUPERIOR_SITE) values('" + name + "', '网点', " +
                          (superior.empty() ? "null" : "'" + superior + "'") + ")"),
                  "");
    }
    EXPECT_EQ(tryExec("insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE) values('" + center +
                      "', '" + site + "', " + (open ? "1" : "0") + ", '2024-01-01 00:00:00')"),
              "");
}

void LedgerEngine::addDetail(const std::string& guid, const std::string& center, const std::string& site,
                             const std::string& amount, bool confirmed, const std::string& date,
                             const std::string& type) {
    // The values are pasted into the statement, so they may not contain a single quote. The amount
    // goes in unquoted, as a number, and fills both money columns.
    EXPECT_EQ(tryExec("insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                      "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values('" +
                      guid + "', '" + date + "', '" + type + "', " + amount + ", " + amount + ", '" + center + "', '" +
                      site + "', " + (confirmed ? "1" : "0") + ", '用户')"),
              "")
        << name() << " " << guid;
}

namespace {

std::string lines(const std::vector<std::string>& problems) {
    std::string s;
    for (const auto& p : problems) s += p + "\n";
    return s;
}

class SqliteEngine : public LedgerEngine {
public:
    SqliteEngine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ledger-both-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
        // Afterwards pattern holds the real path.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        db_ = std::make_unique<bstore::Database>((dir_ / "ledger.db").string());
        db_->init();
    }
    ~SqliteEngine() override {
        // The database is closed before its directory is deleted. The error_code form keeps the
        // destructor from throwing.
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const char* name() const override { return "SQLite"; }

    std::string tryExec(const std::string& sql) override {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_->handle(), quoteNames(sql).c_str(), nullptr, nullptr, &error);
        // The message is copied before SQLite's own buffer is freed; sqlite3_free accepts null, as
        // on success.
        std::string message = rc == SQLITE_OK ? "" : (error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        return message;
    }

    Rows rows(const std::string& sql) override {
        sqlite3_stmt* st = nullptr;
        Rows out;
        if (sqlite3_prepare_v2(db_->handle(), quoteNames(sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_->handle()) << "\n" << sql;
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // SQLite returns a null pointer for NULL, and the text is valid only until the
                // next step, so it is copied at once.
                const unsigned char* t = sqlite3_column_text(st, c);
                row.push_back(t ? normalNumber(reinterpret_cast<const char*>(t)) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }

    std::string verifyProblems() override { return lines(bstore::verifyLedger(db_->handle()).problems); }

    void tamper(const std::string& sql) override {
        int was = 0;
        sqlite3_db_config(db_->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &was);
        const std::string error = tryExec(sql);
        // Triggers are switched on again before the result is checked, so a failing statement does
        // not leave later ones running without them.
        sqlite3_db_config(db_->handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, &was);
        EXPECT_EQ(error, "") << sql;
    }

    int64_t takeSnapshot(const std::string& time, bool current) override {
        return current ? bstore::takeSnapshotOfCurrentBalances(db_->handle(), time)
                       : bstore::takeSnapshot(db_->handle(), time);
    }

    std::string markPaid(const std::string& guid) override {
        try {
            bstore::markPaid(db_->handle(), guid);
            return "";
        } catch (const std::exception& e) {
            // The text of the exception is the refusal, which lets a case compare both engines by
            // string.
            return e.what();
        }
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<bstore::Database> db_;
};

class PgEngine : public LedgerEngine {
public:
    const char* name() const override { return "PostgreSQL"; }
    std::string tryExec(const std::string& sql) override { return db_.tryExec(quoteNames(sql)); }
    Rows rows(const std::string& sql) override {
        Rows out = db_.rows(quoteNames(sql));
        for (auto& row : out)
            for (auto& v : row) v = normalNumber(v);
        return out;
    }
    std::string verifyProblems() override { return lines(bpgschema::verifyLedger(db_.conn()).problems); }
    void tamper(const std::string& sql) override {
        // In the replica role PostgreSQL does not fire ordinary triggers, foreign key checks among
        // them. The setting lasts for the session, so it is reset even after a failed statement:
        // EXPECT does not return.
        EXPECT_EQ(db_.tryExec("SET session_replication_role = replica"), "");
        EXPECT_EQ(tryExec(sql), "") << sql;
        EXPECT_EQ(db_.tryExec("RESET session_replication_role"), "");
    }
    int64_t takeSnapshot(const std::string& time, bool current) override {
        return current ? bpgschema::takeSnapshotOfCurrentBalances(db_.conn(), time)
                       : bpgschema::takeSnapshot(db_.conn(), time);
    }
    std::string markPaid(const std::string& guid) override {
        try {
            bpgschema::markPaid(db_.conn(), guid);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    PgLedgerDb& db() { return db_; }

private:
    PgLedgerDb db_;
};

}  // namespace

// The engine classes are local to this file, so callers get them through these two functions and
// own the result.
std::unique_ptr<LedgerEngine> makeSqliteEngine() {
    return std::make_unique<SqliteEngine>();
}

std::unique_ptr<LedgerEngine> makePgEngine() {
    return std::make_unique<PgEngine>();
}
