// balance-db upgrade DB: an older database moved to this build's schema in one transaction.
//
// The current schema is what `init` makes; the upgrade compares the file with a database made so
// in memory and brings it level: missing tables, missing columns, indexes, views and the ledger's
// triggers (every trigger is made anew from the current rules), seed rows the schema inserts,
// then the version. Steps a comparison cannot express (a renamed column, moved data) go in
// kSteps, run first, for the version they leave. Refused unless the ledger verifies before.
// The work is done on an online copy beside the file, in one transaction, and the copy takes the
// file's place only when it verifies after; the file as it was is kept as DB.before-upgrade-TIME.
#include "admincommands.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <unistd.h>
#include <set>
#include <vector>

#include <sqlite3.h>

#include "badmin/databasebackup.h"
#include "badmin/fileprobe.h"
#include "badmin/schemaversion.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "replacefile.h"

namespace {

struct Step {
    int toVersion;
    const char* sql;
};

// Version 2 records the version; its tables, indexes and rules are those of version 1.
// Version 3 adds the employees' administrator flag and forced password change (columns the
// comparison adds, both 0 for the employees there are).
// Version 4 adds the customers' sort keys (columns, indexes and triggers by the comparison; the
// keys of the rows already there in kFills), the details' index by center, site and time, with
// the planner's statistics measured on the file (kFills), and the arrival scans' index by scan
// site, station and time.
constexpr Step kSteps[] = {
    {2, ""},
    {3, ""},
    {4, ""},
};

// Run last, after the comparison made the tables, columns and rules of their version.
constexpr Step kFills[] = {
    {4,
     "UPDATE TAB_CUSTOMER SET CUSTOMER_NAME_KEY = ora_gbk_key(CUSTOMER_NAME),"
     " CUSTOMER_CODE_KEY = ora_gbk_key(CUSTOMER_CODE)"},
};

// Tables the server makes for itself on first open; never part of the comparison.
const std::set<std::string> kServerTables = {"TAB_AUDIT_TRAIL", "TAB_EMPLOYEE_LOGIN_FAIL"};

struct SchemaObject {
    std::string type;
    std::string table;
    std::string sql;
};

std::map<std::string, SchemaObject> objects(sqlite3* db) {
    std::map<std::string, SchemaObject> out;
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db,
                  sqlite3_prepare_v2(db,
                                     "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL"
                                     " AND name NOT LIKE 'sqlite_%'",
                                     -1, &stmt, nullptr),
                  "schema");
    auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) out[text(1)] = {text(0), text(2), text(3)};
    sqlite3_finalize(stmt);
    return out;
}

struct Column {
    std::string type;
    bool notNull = false;
    std::string defaultValue;  // as written, empty for none
};

std::map<std::string, Column> columns(sqlite3* db, const std::string& table) {
    std::map<std::string, Column> out;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1)";
    bstore::check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), sql);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* d = sqlite3_column_text(stmt, 3);
        out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = {
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_int(stmt, 2) != 0,
            d ? reinterpret_cast<const char*>(d) : ""};
    }
    sqlite3_finalize(stmt);
    return out;
}

std::vector<std::string> columnOrder(sqlite3* db, const std::string& table) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT name FROM pragma_table_info(?1) ORDER BY cid";
    bstore::check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), sql);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
}

std::string quoteName(const std::string& name) {
    return "\"" + name + "\"";
}

// Rows the schema itself inserts (settings, sequences) that the file lacks, by primary key.
int copySeedRows(sqlite3* from, bstore::Database& to, const std::string& table) {
    sqlite3_stmt* read = nullptr;
    const std::string select = "SELECT * FROM " + quoteName(table);
    bstore::check(from, sqlite3_prepare_v2(from, select.c_str(), -1, &read, nullptr), select);
    int copied = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
        const int n = sqlite3_column_count(read);
        std::string names;
        std::string marks;
        for (int i = 0; i < n; ++i) {
            names += (i ? ", " : "") + quoteName(sqlite3_column_name(read, i));
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        const std::string insert =
            "INSERT OR IGNORE INTO " + quoteName(table) + " (" + names + ") VALUES (" + marks + ")";
        sqlite3_stmt* write = nullptr;
        bstore::check(to.handle(), sqlite3_prepare_v2(to.handle(), insert.c_str(), -1, &write, nullptr), insert);
        for (int i = 0; i < n; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
        bstore::check(to.handle(), sqlite3_step(write), insert);
        copied += sqlite3_changes(to.handle());
        sqlite3_finalize(write);
    }
    sqlite3_finalize(read);
    return copied;
}

bool verifies(sqlite3* db, const char* when) {
    const bstore::VerifyReport report = bstore::verifyLedger(db, 5);
    if (report.ok()) return true;
    std::cerr << "balance-db upgrade: 帐务核对" << when << "未通过（" << report.problemCount << " 个问题）：\n";
    for (const auto& p : report.problems) std::cerr << "  " << p << '\n';
    return false;
}

// Brings the open database level with the current schema in one transaction; -1 when refused
// (the reason printed, nothing committed).
int upgradeSchema(bstore::Database& db, int from, int current) {
    bstore::Database reference(":memory:");
    reference.init();
    const auto want = objects(reference.handle());
    const auto have = objects(db.handle());

    // Foreign keys are checked as a whole below; a table rebuilt step by step would trip them.
    db.exec("PRAGMA foreign_keys=OFF");
    bstore::Transaction tx(db);
    for (const Step& step : kSteps)
        if (step.toVersion > from && step.sql[0]) db.exec(step.sql);

    int changes = 0;
    // Triggers and views follow the tables they name: dropped first, made anew last.
    for (const auto& [name, object] : have)
        if ((object.type == "trigger" || object.type == "view") && !kServerTables.count(object.table)) {
            db.exec("DROP " + std::string(object.type == "trigger" ? "TRIGGER " : "VIEW ") + quoteName(name));
        }
    for (const auto& [name, object] : want) {
        if (object.type != "table") continue;
        if (!have.count(name)) {
            db.exec(object.sql);
            ++changes;
            continue;
        }
        const auto present = columns(db.handle(), name);
        const auto wanted = columns(reference.handle(), name);
        // In the current schema's order, so that the file's columns end up as init makes them.
        for (const std::string& column : columnOrder(reference.handle(), name)) {
            if (present.count(column)) continue;
            const Column& def = wanted.at(column);
            std::string add = "ALTER TABLE " + quoteName(name) + " ADD COLUMN " + quoteName(column) + " " + def.type;
            if (!def.defaultValue.empty()) add += " DEFAULT " + def.defaultValue;
            if (def.notNull) add += " NOT NULL";
            db.exec(add);
            ++changes;
        }
    }
    for (const auto& [name, object] : want) {
        if (object.type != "index") continue;
        const auto it = have.find(name);
        if (it != have.end() && it->second.sql == object.sql) continue;
        if (it != have.end()) db.exec("DROP INDEX " + quoteName(name));
        db.exec(object.sql);
        ++changes;
    }
    for (const auto& [name, object] : want)
        if (object.type == "view" || object.type == "trigger") db.exec(object.sql);
    for (const auto& [name, object] : want)
        if (object.type == "table") changes += copySeedRows(reference.handle(), db, name);
    for (const Step& step : kFills)
        if (step.toVersion > from) db.exec(step.sql);
    db.exec("PRAGMA user_version = " + std::to_string(current));

    sqlite3_stmt* fk = nullptr;
    bstore::check(db.handle(), sqlite3_prepare_v2(db.handle(), "PRAGMA foreign_key_check", -1, &fk, nullptr), "fk");
    const bool fkBroken = sqlite3_step(fk) == SQLITE_ROW;
    sqlite3_finalize(fk);
    if (fkBroken) {
        std::cerr << "balance-db upgrade: 升级后有引用不到的记录，已撤销，数据库没有改动 (foreign key check failed)\n";
        return -1;
    }
    tx.commit();
    return changes;
}

}  // namespace

int cmdUpgrade(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: balance-db upgrade DB\n";
        return 2;
    }
    const std::string& file = args[0];
    if (!std::filesystem::exists(file)) {
        std::cerr << "balance-db upgrade: 数据库文件\"" << file << "\"不存在\n";
        return 1;
    }
    if (badmin::databaseInUse(file)) {
        std::cerr << "balance-db upgrade: 数据库\"" << file
                  << "\"正被程序打开（balance-server 在运行？）；"
                     "请先停止服务器再升级 (the database is open)\n";
        return 1;
    }
    // Looked at read-only: a refused upgrade leaves the file as it was, byte for byte.
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::cerr << "balance-db upgrade: 数据库\"" << file << "\"无法打开：" << sqlite3_errmsg(raw) << '\n';
        sqlite3_close(raw);
        return 1;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    int from = 0;
    try {
        from = badmin::recordedSchemaVersion(db.get());
    } catch (const std::exception& e) {
        std::cerr << "balance-db upgrade: \"" << file << "\"不是结算数据库：" << e.what() << '\n';
        return 1;
    }
    const int current = badmin::currentSchemaVersion();
    if (from == 0) {
        std::cerr << "balance-db upgrade: \"" << file << "\"不是结算数据库（没有结算表）\n";
        return 1;
    }
    if (from > current) {
        std::cerr << "balance-db upgrade: \"" << file << "\"的结构版本 " << from << " 比本程序新（" << current
                  << "），不能降级；请使用新版本的程序\n";
        return 1;
    }
    if (from == current) {
        std::cout << file << " is at schema version " << current << " already\n";
        return 0;
    }
    if (!verifies(db.get(), "（升级前）")) {
        std::cerr << "balance-db upgrade: 没有做任何改动；请先查明并改正上面的问题 (refused: verify failed)\n";
        return 1;
    }

    db.reset();
    const std::string staged = stagedNameFor(file, "upgrade");
    try {
        badmin::backupDatabase(file, staged);
        int changes = 0;
        {
            bstore::OpenOptions stagedOptions;
            stagedOptions.create = false;
            stagedOptions.serialized = false;
            bstore::Database copy(staged, stagedOptions);
            changes = upgradeSchema(copy, from, current);
            if (changes < 0 || !verifies(copy.handle(), "（升级后）")) {
                std::cerr << "balance-db upgrade: 已撤销，数据库没有改动 (refused)\n";
                ::unlink(staged.c_str());
                return 1;
            }
        }
        const std::string aside = replaceDatabase(staged, file, "before-upgrade");
        std::cout << "upgraded " << file << " from schema version " << from << " to " << current << " (" << changes
                  << " tables, columns, indexes and rows added or changed; rules made anew); verify ok\n"
                  << "the database as it was is kept as " << aside << '\n';
        return 0;
    } catch (const std::exception& e) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((staged + suffix).c_str());
        std::cerr << "balance-db upgrade: " << e.what() << "；数据库没有改动\n";
        return 1;
    }
}
