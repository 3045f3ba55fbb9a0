/*
 * Works out which schema version a database file has and which one this program expects, and turns
 * a mismatch into a message saying what to do. requireCurrentSchema opens the file read-only,
 * reads its version with recordedSchemaVersion and compares it with currentSchemaVersion.
 */
#include "badmin/schemaversion.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "bstore/database.h"

namespace badmin {

namespace {

int64_t scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
    const int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return value;
}

}  // namespace

int currentSchemaVersion() {
    // The expected number is not written down here: init builds the schema in an in-memory
    // database and the version is read back from it, once per process. A schema change therefore
    // needs only its user_version raised.
    static const int version = [] {
        bstore::Database reference(":memory:");
        reference.init();
        return int(scalar(reference.handle(), "PRAGMA user_version"));
    }();
    return version;
}

int recordedSchemaVersion(sqlite3* db) {
    const int64_t recorded = scalar(db, "PRAGMA user_version");
    if (recorded > 0) return int(recorded);
    return scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'TAB_BALANCE_DETAIL'") > 0
               ? 1
               : 0;
}

void requireCurrentSchema(const std::string& path) {
    const std::string file = "\"" + path + "\"";
    if (!std::filesystem::exists(path))
        throw std::runtime_error("数据库文件" + file + "不存在（先运行 balance-db init）(no such database file)");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw std::runtime_error("数据库文件" + file + "无法打开：" + message);
    }
    int version = 0;
    // Opening does not yet read the file, so one that is not a SQLite database first fails at this
    // query. The handle is a raw pointer and has to be closed on both paths.
    try {
        sqlite3_busy_timeout(db, 5000);
        version = recordedSchemaVersion(db);
    } catch (const std::exception& e) {
        sqlite3_close(db);
        throw std::runtime_error("数据库文件" + file + "无法读取：" + e.what());
    }
    sqlite3_close(db);
    const int current = currentSchemaVersion();
    const std::string versions =
        " (schema version " + std::to_string(version) + ", this program " + std::to_string(current) + ")";
    if (version == 0)
        throw std::runtime_error(file +
                                 "不是结算数据库（没有结算表，先运行 balance-db init）(not a settlement database)");
    // If this program is at 3, a file at 4 is refused here and one at 2 is sent to the upgrade
    // below.
    if (version > current)
        throw std::runtime_error(file + "由较新版本的程序建立或升级，本服务器不能打开；请安装新版本的 balance-server" +
                                 versions);
    if (version < current)
        throw std::runtime_error(file + "的结构版本较旧，请先停止服务器并升级：balance-db upgrade " + path +
                                 "（原文件会保留在旁边）" + versions);
}

}  // namespace badmin
