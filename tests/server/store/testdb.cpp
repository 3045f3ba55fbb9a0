/*
 * Gives each test a private database file that lives exactly as long as the fixture object. The
 * row builders splice SQL text and run it through execOk, which turns a non-empty message from
 * tryExec into a test failure. The query helpers prepare one statement, read at most its first row
 * and finalize it. They all work on a raw connection handle, so a handle taken before reopen() or
 * close() must not be used afterwards.
 */
#include "testdb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

TestDb::TestDb() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bstore-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    db_ = std::make_unique<bstore::Database>(file());
    db_->init();
}

TestDb::~TestDb() {
    // The connection goes before its folder, and the error_code overload keeps a failed removal
    // from throwing out of the destructor.
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TestDb::reopen() {
    // Without this reset the new connection would open while the old one still existed.
    db_.reset();
    db_ = std::make_unique<bstore::Database>(file());
}

void TestDb::addAccount(const std::string& center, const std::string& site, bool open) {
    // OR IGNORE lets several sites share one center: a second call with the same center keeps the
    // existing row.
    execOk(handle(), "INSERT OR IGNORE INTO TAB_SITE(SITE_NAME, TYPE) VALUES('" + center + "', '财务中心')");
    execOk(handle(), "INSERT OR IGNORE INTO TAB_SITE(SITE_NAME, TYPE, SUPERIOR_SITE) VALUES('" + site + "', '网点', '" +
                         center + "')");
    execOk(handle(), "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE) VALUES('" + center +
                         "', '" + site + "', " + (open ? "1" : "0") + ", '2024-01-01 00:00:00')");
}

void TestDb::addDetail(const std::string& guid, const std::string& center, const std::string& site,
                       const std::string& amount, bool confirmed, const std::string& date, const std::string& type) {
    // The amount goes in unquoted and fills both money columns, so it must be a numeric literal
    // such as 12.50.
    execOk(handle(),
           "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
           "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) VALUES('" +
               guid + "', '" + date + "', '" + type + "', " + amount + ", " + amount + ", '" + center + "', '" + site +
               "', " + (confirmed ? "1" : "0") + ", '用户')");
}

std::string tryExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // SQLite may fail without setting a message; the generic text for the code then keeps the
    // result non-empty.
    std::string message = rc == SQLITE_OK ? "" : (error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return message;
}

void execOk(sqlite3* db, const std::string& sql) {
    const std::string error = tryExec(db, sql);
    // A failed ASSERT leaves only this function, so the caller carries on with its next statement.
    ASSERT_EQ(error, "") << sql;
}

std::string queryText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return "";
    }
    std::string out;
    // The text belongs to the statement and must be copied before finalize; a null pointer could
    // not be turned into a string.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

double queryDouble(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return 0;
    }
    // This value survives only when no row comes back; a NULL column reads as 0.
    double out = -999999;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
}

long long queryInt(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return 0;
    }
    long long out = -999999;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
}

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

int runCommand(const std::string& commandLine, std::string* out, std::string* err) {
    char outName[] = "/tmp/bstore-cmd-out-XXXXXX";
    char errName[] = "/tmp/bstore-cmd-err-XXXXXX";
    close(mkstemp(outName));
    close(mkstemp(errName));
    // The redirections bind to the last command of the line, so for "a; b" only b is captured.
    const int status = std::system((commandLine + " >" + outName + " 2>" + errName + " </dev/null").c_str());
    if (out) *out = slurp(outName);
    if (err) *err = slurp(errName);
    std::remove(outName);
    std::remove(errName);
    // -1 stands for a shell that could not be started or did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
