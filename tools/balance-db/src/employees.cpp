// balance-db employee add|set-password|disable|enable|unlock|list FILE …: employee logins on the
// database file, for the person who runs a center. Every change is entered in the server's audit
// trail under the administrator's system login, in the change's own transaction. Passwords come
// from the terminal or standard input (passwordinput.h) and only their records are stored.
#include "admincommands.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QString>
#include <sqlite3.h>

#include "bauth/employeeauthenticator.h"
#include "bauth/passwordrecord.h"
#include "bsrv/servercore.h"
#include "bstore/database.h"
#include "passwordinput.h"
#include "statementrunner.h"
#include "tsvprinter.h"

namespace {

constexpr const char* kUsage = R"(usage:
  balance-db employee list FILE
  balance-db employee add FILE SITE CODE NAME [--type TYPE] [--user-type N]
  balance-db employee set-password FILE CODE
  balance-db employee disable FILE CODE
  balance-db employee enable FILE CODE
  balance-db employee unlock FILE CODE
The password of add and set-password is read from the terminal (twice, not shown) or from one
line of standard input; it needs at least 8 characters and must differ from the employee code.
)";

int usage() {
    std::cerr << kUsage;
    return 2;
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db) {
        bstore::check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement& bind(int i, const std::string& v) {
        sqlite3_bind_text(m_stmt, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, long long v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        bstore::check(m_db, rc, "step");
        return rc == SQLITE_ROW;
    }
    std::string text(int i) const {
        const unsigned char* t = sqlite3_column_text(m_stmt, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

bool tableExists(sqlite3* db, const char* name) {
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.bind(1, std::string(name));
    return s.step();
}

std::unique_ptr<bstore::Database> openFile(const std::string& file) {
    if (!std::filesystem::exists(file)) throw bstore::StoreError("数据库文件\"" + file + "\"不存在");
    bstore::OpenOptions options;
    options.create = false;
    options.serialized = false;
    {
        bstore::Database probe(file, options);
        if (!probe.hasSchema()) throw bstore::StoreError("\"" + file + "\"不是结算数据库（没有结算表）");
        if (!tableExists(probe.handle(), "TAB_AUDIT_TRAIL")) {
            // The trail is the server's table: its core makes it as it opens a file.
            bsrv::ServerCore core(QString::fromStdString(file));
        }
    }
    return std::make_unique<bstore::Database>(file, options);
}

std::string administrator() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string workstation() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + " (local)";
}

void audit(sqlite3* db, const std::string& table, const std::string& code, const char* kind,
           const std::string& columns) {
    Statement s(db,
                "INSERT INTO TAB_AUDIT_TRAIL (AUDIT_TIME, ACTOR_KIND, EMPLOYEE_CODE, EMPLOYEE_NAME, SITE_NAME,"
                " WORKSTATION, TABLE_NAME, KEY_TEXT, CHANGE_KIND, CHANGED_COLUMNS)"
                " VALUES (?1, 'administrator', ?2, 'balance-db', NULL, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString())
        .bind(2, administrator())
        .bind(3, workstation())
        .bind(4, table)
        .bind(5, "EMPLOYEE_CODE=" + code)
        .bind(6, std::string(kind))
        .bind(7, columns);
    s.step();
}

bool employeeExists(sqlite3* db, const std::string& code) {
    Statement s(db, "SELECT 1 FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1");
    s.bind(1, code);
    return s.step();
}

// The new password, checked against the rules; empty when refused (the reason is printed).
std::optional<std::string> newPassword(const std::string& code) {
    std::optional<std::string> password = readNewPassword("新密码 (new password) for " + code);
    if (!password) {
        std::cerr << "balance-db employee: 没有读到密码 (no password on the terminal or standard input)\n";
        return std::nullopt;
    }
    const std::string problem = passwordProblem(*password, code);
    if (!problem.empty()) {
        wipe(*password);
        std::cerr << "balance-db employee: " << problem << '\n';
        return std::nullopt;
    }
    return password;
}

int list(bstore::Database& db) {
    PrintableResult result;
    result.hasRows = true;
    result.columns = {"EMPLOYEE_CODE", "EMPLOYEE_NAME", "OWNER_SITE", "EMPLOYEE_TYPE", "USER_TYPE",
                      "BL_OPEN",       "PASSWORD",      "FAIL_COUNT", "LOCKED_UNTIL"};
    Statement s(db.handle(),
                "SELECT e.EMPLOYEE_CODE, e.EMPLOYEE_NAME, e.OWNER_SITE, e.EMPLOYEE_TYPE, e.USER_TYPE,"
                " e.BL_OPEN, CASE WHEN e.PASSWORD_HASH IS NULL OR e.PASSWORD_HASH = '' THEN 'none'"
                " ELSE 'set' END FROM TAB_EMPLOYEE e ORDER BY e.OWNER_SITE, e.EMPLOYEE_CODE");
    while (s.step()) {
        std::vector<std::string> row;
        for (int i = 0; i < 7; ++i) row.push_back(s.text(i));
        // The counts the server keeps beside the file (once it has checked a password).
        const auto failures = bauth::EmployeeAuthenticator::failuresOf(db.handle(), QString::fromStdString(row[0]));
        row.push_back(failures.failures ? std::to_string(failures.failures) : std::string());
        row.push_back(failures.lockedUntil.isValid()
                          ? failures.lockedUntil.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                          : std::string());
        result.rows.push_back(std::move(row));
    }
    TsvPrinter(std::cout).print(result);
    return 0;
}

int add(bstore::Database& db, const std::vector<std::string>& args) {
    // add FILE SITE CODE NAME [--type TYPE] [--user-type N]
    if (args.size() < 4 || args.size() % 2 != 0) return usage();
    const std::string& site = args[1];
    const std::string& code = args[2];
    const std::string& name = args[3];
    std::string type;
    std::string userType = "1";
    for (size_t i = 4; i + 1 < args.size(); i += 2) {
        if (args[i] == "--type")
            type = args[i + 1];
        else if (args[i] == "--user-type")
            userType = args[i + 1];
        else
            return usage();
    }
    if (code.empty() || code.size() > 30 || name.empty()) {
        std::cerr << "balance-db employee: 职员编号（最多 30 个字符）和姓名不能为空\n";
        return 2;
    }
    {
        Statement s(db.handle(), "SELECT 1 FROM TAB_SITE WHERE SITE_NAME = ?1");
        s.bind(1, site);
        if (!s.step()) {
            std::cerr << "balance-db employee: 网点“" << site << "”不存在 (no such site)\n";
            return 1;
        }
    }
    if (employeeExists(db.handle(), code)) {
        std::cerr << "balance-db employee: 职员编号“" << code << "”已存在，不能重复添加 (exists already)\n";
        return 1;
    }
    std::optional<std::string> password = newPassword(code);
    if (!password) return 1;
    const QString record = bauth::PasswordRecord::make(QByteArray::fromStdString(*password));
    wipe(*password);
    bstore::Transaction tx(db);
    Statement s(db.handle(),
                "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE,"
                " USER_TYPE, PASSWORD_HASH, BL_OPEN) VALUES (?1, ?2, ?3, NULLIF(?4, ''), ?5, ?6, 1)");
    s.bind(1, code).bind(2, name).bind(3, site).bind(4, type).bind(5, userType).bind(6, record.toStdString());
    s.step();
    audit(db.handle(), "TAB_EMPLOYEE", code, "insert", "");
    tx.commit();
    std::cout << "employee " << code << " added at " << site << '\n';
    return 0;
}

// set-password, disable, enable, unlock: FILE CODE
int change(bstore::Database& db, const std::string& command, const std::string& code) {
    if (!employeeExists(db.handle(), code)) {
        std::cerr << "balance-db employee: 职员编号“" << code << "”不存在 (no such employee)\n";
        return 1;
    }
    std::optional<std::string> password;
    if (command == "set-password" && !(password = newPassword(code))) return 1;
    bstore::Transaction tx(db);
    auto clearFailures = [&] {
        if (bauth::EmployeeAuthenticator::clearFailures(db.handle(), QString::fromStdString(code)))
            audit(db.handle(), "TAB_EMPLOYEE_LOGIN_FAIL", code, "delete", "");
    };
    if (command == "set-password") {
        const QString record = bauth::PasswordRecord::make(QByteArray::fromStdString(*password));
        wipe(*password);
        Statement s(db.handle(), "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?2 WHERE EMPLOYEE_CODE = ?1");
        s.bind(1, code).bind(2, record.toStdString());
        s.step();
        audit(db.handle(), "TAB_EMPLOYEE", code, "update", "PASSWORD_HASH");
        clearFailures();  // a new password is a fresh start
    } else if (command == "disable" || command == "enable") {
        Statement s(db.handle(), "UPDATE TAB_EMPLOYEE SET BL_OPEN = ?2 WHERE EMPLOYEE_CODE = ?1 AND BL_OPEN IS NOT ?2");
        s.bind(1, code).bind(2, (long long)(command == "enable" ? 1 : 0));
        s.step();
        if (sqlite3_changes(db.handle()) > 0) audit(db.handle(), "TAB_EMPLOYEE", code, "update", "BL_OPEN");
    } else {
        clearFailures();
    }
    tx.commit();
    std::cout << "employee " << code << ": "
              << (command == "set-password" ? "password set"
                  : command == "disable"    ? "disabled"
                  : command == "enable"     ? "enabled"
                                            : "unlocked")
              << '\n';
    return 0;
}

}  // namespace

int cmdEmployee(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const bool single = command == "set-password" || command == "disable" || command == "enable" || command == "unlock";
    if (!(command == "list" && rest.size() == 1) && command != "add" && !(single && rest.size() == 2)) return usage();
    auto db = openFile(rest[0]);
    if (command == "list") return list(*db);
    if (command == "add") return add(*db, rest);
    return change(*db, command, rest[1]);
}
