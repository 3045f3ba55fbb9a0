// balance-db employee ACTION FILE …, or ACTION --server URL (login options) …: employee logins for
// the person who runs a center, on the database file or through a running balance-server (as an
// administrator of its configuration or an employee with the administrator's right). Both go
// through bauth::EmployeeDirectory; every change is entered in the server's audit trail in the
// change's own transaction (on the file under the administrator's system login). Passwords come
// from the terminal or standard input (passwordinput.h) and only their records are stored; one an
// administrator gives must be changed by the employee at the next login.
#include "admincommands.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <sqlite3.h>

#include "bauth/employeedirectory.h"
#include "bsrv/servercore.h"
#include "bstore/database.h"
#include "passwordinput.h"
#include "platform/socketconnection.h"
#include "remoterunner.h"
#include "tsvprinter.h"

namespace {

constexpr const char* kUsage = R"(usage:
  balance-db employee list FILE
  balance-db employee add FILE SITE CODE NAME [--type TYPE] [--user-type N] [--administrator]
  balance-db employee set-password FILE CODE
  balance-db employee disable|enable FILE CODE
  balance-db employee unlock FILE CODE
  balance-db employee grant-admin|revoke-admin FILE CODE
Through a running balance-server, FILE is replaced by
  --server tcp://HOST:PORT [--user U] [--config FILE] (--admin NAME | --employee SITE/CODE)
(the server's login as for balance-db sql; the administrator's password from BALANCE_ADMIN_PASSWORD,
the employee's from BALANCE_EMPLOYEE_PASSWORD, else asked on the terminal). Only an administrator
of the server's configuration or an employee with the administrator's right may.
The password of add and set-password is read from the terminal (twice, not shown) or from one
line of standard input; it needs at least 8 characters and must differ from the employee code.
The employee must change it at the next login.
)";

// Status 2 is for a command line that can't be understood; a refused or failed command returns 1.
// The text goes to standard error, apart from the rows of list on standard output.
int usage() {
    std::cerr << kUsage;
    return 2;
}

using Action = remote::EmployeeCommand::Action;

bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
}

// Opens an existing settlement database and makes sure the audit table is there, since fileAudit
// inserts into it. The schema is tested before the core gets the file, so a foreign database is
// refused instead of being given a server table. The probing connection lives in its own block and
// is closed before the returned one is opened.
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

// Uses the effective user, so a command run as root through sudo is entered as root. An id with no
// passwd entry gives no record; user 1234 then appears as "uid 1234".
std::string systemLogin() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string workstation() {
    // The buffer starts zeroed and gethostname gets one byte less than its size, so a long name
    // cut off without a terminator still ends in a zero. A host pc7 gives "pc7 (local)".
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + " (local)";
}

// On the file the trail names the system login that ran the command.
void fileAudit(sqlite3* db, const QString& table, const QString& key, const char* kind, const QString& columns) {
    sqlite3_stmt* s = nullptr;
    // ACTOR_KIND and EMPLOYEE_NAME are fixed texts and SITE_NAME stays NULL, so ten columns take
    // seven parameters. The values array below must keep the order ?1 to ?7; its second entry, the
    // system login, lands in EMPLOYEE_CODE.
    const std::string sql =
        "INSERT INTO TAB_AUDIT_TRAIL (AUDIT_TIME, ACTOR_KIND, EMPLOYEE_CODE, EMPLOYEE_NAME, SITE_NAME,"
        " WORKSTATION, TABLE_NAME, KEY_TEXT, CHANGE_KIND, CHANGED_COLUMNS)"
        " VALUES (?1, 'administrator', ?2, 'balance-db', NULL, ?3, ?4, ?5, ?6, ?7)";
    bstore::check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), sql);
    const std::string values[] = {
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
        systemLogin(),
        workstation(),
        table.toStdString(),
        key.toStdString(),
        kind,
        columns.toStdString()};
    for (int i = 0; i < 7; ++i) sqlite3_bind_text(s, i + 1, values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
    // The result code is kept and the statement finalized before check sees the code, so the
    // statement is released whatever check does.
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    bstore::check(db, rc, "audit");
}

// The new password, checked against the rules; empty when refused (the reason is printed).
std::optional<std::string> newPassword(const std::string& code) {
    std::optional<std::string> password = readNewPassword("新密码 (new password) for " + code);
    if (!password) {
        std::cerr << "balance-db employee: 没有读到密码 (no password on the terminal or standard input)\n";
        return std::nullopt;
    }
    // An empty problem text means the password is acceptable. A refused one is wiped here; an
    // accepted one is the caller's to wipe, as askPassword does.
    const std::string problem = passwordProblem(*password, code);
    if (!problem.empty()) {
        wipe(*password);
        std::cerr << "balance-db employee: " << problem << '\n';
        return std::nullopt;
    }
    return password;
}

// The eleven fields of a row must stay in the order of the column names. The password shows only
// as set or none, and a failure count of zero or a missing lock is printed as an empty field.
void printList(const QList<remote::EmployeeEntry>& employees) {
    PrintableResult result;
    result.hasRows = true;
    result.columns = {"EMPLOYEE_CODE", "EMPLOYEE_NAME", "OWNER_SITE",   "EMPLOYEE_TYPE", "USER_TYPE",  "BL_OPEN",
                      "PASSWORD",      "FAIL_COUNT",    "LOCKED_UNTIL", "BL_ADMIN",      "MUST_CHANGE"};
    for (const remote::EmployeeEntry& e : employees)
        result.rows.push_back({e.code.toStdString(), e.name.toStdString(), e.site.toStdString(), e.type.toStdString(),
                               e.userType.toStdString(), e.open ? "1" : "0", e.hasPassword ? "set" : "none",
                               e.failures ? std::to_string(e.failures) : std::string(),
                               e.lockedUntil.isValid()
                                   ? e.lockedUntil.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                                   : std::string(),
                               e.administrator ? "1" : "0", e.mustChangePassword ? "1" : "0"});
    TsvPrinter(std::cout).print(result);
}

// The command from the words after FILE (or after the server's options); false: a usage error.
bool parseCommand(const std::string& action, const std::vector<std::string>& args, remote::EmployeeCommand& c) {
    // The actions that take exactly one word, the employee code. A new action of that shape needs
    // a row here, a text in doneText and a case in onFile.
    static const std::pair<const char*, Action> kSingle[] = {{"set-password", Action::SetPassword},
                                                             {"disable", Action::Disable},
                                                             {"enable", Action::Enable},
                                                             {"unlock", Action::Unlock},
                                                             {"grant-admin", Action::GrantAdministrator},
                                                             {"revoke-admin", Action::RevokeAdministrator}};
    if (action == "list") {
        c.action = Action::List;
        return args.empty();
    }
    for (const auto& [name, value] : kSingle)
        if (action == name) {
            c.action = value;
            if (args.size() != 1) return false;
            c.code = QString::fromStdString(args[0]);
            return true;
        }
    // An unknown action ends here too, so cmdEmployee refuses it before a file or a server is
    // opened.
    if (action != "add" || args.size() < 3) return false;
    // add SITE CODE NAME [--type TYPE] [--user-type N] [--administrator]
    c.action = Action::Add;
    c.site = QString::fromStdString(args[0]);
    c.code = QString::fromStdString(args[1]);
    c.name = QString::fromStdString(args[2]);
    c.userType = QStringLiteral("1");
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--administrator") {
            c.administrator = true;
        } else if (i + 1 < args.size() && args[i] == "--type") {
            // ++i steps over the value. An option that comes last has none and falls to the else:
            // for S1 0007 Li --type there are four words, i is 3, and 4 < 4 is false, so it is a
            // usage error.
            c.type = QString::fromStdString(args[++i]);
        } else if (i + 1 < args.size() && args[i] == "--user-type") {
            c.userType = QString::fromStdString(args[++i]);
        } else {
            return false;
        }
    }
    return true;
}

// Asks for the password of add and set-password; false when none was given (the reason printed).
bool askPassword(remote::EmployeeCommand& c) {
    // The file and the server way both come through here, so the tests on add hold for both, and
    // they are made before the user has typed a password.
    if (c.action != Action::Add && c.action != Action::SetPassword) return true;
    if (c.action == Action::Add && (c.code.trimmed().isEmpty() || c.code.size() > 30 || c.name.trimmed().isEmpty())) {
        std::cerr << "balance-db employee: 职员编号（最多 30 个字符）和姓名不能为空\n";
        return false;
    }
    std::optional<std::string> password = newPassword(c.code.toStdString());
    if (!password) return false;
    // The command now holds its own copy as a QString, so the byte string that was read can be
    // wiped at once.
    c.password = QString::fromStdString(*password);
    wipe(*password);
    return true;
}

// The line printed after a successful change. List gives an empty text, which neither caller
// prints, as both show the rows instead.
QString doneText(const remote::EmployeeCommand& c) {
    switch (c.action) {
    case Action::Add:
        // One arg call with two texts replaces both markers in a single pass; chained calls would
        // put the site into a code that happens to contain %2.
        return QStringLiteral("employee %1 added at %2").arg(c.code, c.site);
    case Action::SetPassword:
        return QStringLiteral("employee %1: password set").arg(c.code);
    case Action::Disable:
        return QStringLiteral("employee %1: disabled").arg(c.code);
    case Action::Enable:
        return QStringLiteral("employee %1: enabled").arg(c.code);
    case Action::Unlock:
        return QStringLiteral("employee %1: unlocked").arg(c.code);
    case Action::GrantAdministrator:
        return QStringLiteral("employee %1: administrator").arg(c.code);
    case Action::RevokeAdministrator:
        return QStringLiteral("employee %1: no longer administrator").arg(c.code);
    case Action::List:
        break;
    }
    return {};
}

// Runs the command on the file itself. c is taken by value because askPassword writes the password
// into it. An EmployeeRefusal is answered here with status 1; what openFile throws, outside the
// try, goes on to main, which prints the same prefix and returns 1 as well.
int onFile(const std::string& file, remote::EmployeeCommand c) {
    auto db = openFile(file);
    // directory works on db's handle, so db must be declared first and outlive it. fileAudit is
    // handed over as the function that enters changes in the trail.
    bauth::EmployeeDirectory directory(db->handle(), fileAudit);
    try {
        if (c.action == Action::List) {
            QList<remote::EmployeeEntry> out;
            for (const bauth::EmployeeEntry& e : directory.list())
                out.append(remote::EmployeeEntry{e.code, e.name, e.site, e.type, e.userType, e.open, e.administrator,
                                                 e.mustChangePassword, e.hasPassword, e.failures, e.lockedUntil});
            printList(out);
            return 0;
        }
        // Refusals that need no password are told before one is asked.
        if (c.action == Action::Add && directory.exists(c.code.trimmed()))
            throw bauth::EmployeeRefusal(
                QStringLiteral("职员编号“%1”已存在，不能重复添加 (exists already)").arg(c.code.trimmed()));
        if (c.action == Action::SetPassword && !directory.exists(c.code))
            throw bauth::EmployeeRefusal(QStringLiteral("职员编号“%1”不存在 (no such employee)").arg(c.code));
        if (!askPassword(c)) return 1;
        switch (c.action) {
        case Action::Add: {
            bauth::NewEmployee e;
            e.site = c.site;
            // Trimmed as in the exists test above, so the code that is added is the one that was
            // looked for: " 0007" is tested and added as 0007.
            e.code = c.code.trimmed();
            e.name = c.name;
            e.type = c.type;
            e.userType = c.userType;
            e.administrator = c.administrator;
            directory.add(e, c.password);
            break;
        }
        case Action::SetPassword:
            directory.setPassword(c.code, c.password);
            break;
        case Action::Disable:
        case Action::Enable:
            directory.setOpen(c.code, c.action == Action::Enable);
            break;
        case Action::Unlock:
            directory.unlock(c.code);
            break;
        case Action::GrantAdministrator:
        case Action::RevokeAdministrator:
            directory.setAdministrator(c.code, c.action == Action::GrantAdministrator);
            break;
        // List has returned above; with it named here, each action that parseCommand can give has
        // a case.
        case Action::List:
            break;
        }
    } catch (const bauth::EmployeeRefusal& e) {
        std::cerr << "balance-db employee: " << e.what() << '\n';
        return 1;
    }
    std::cout << doneText(c).toStdString() << '\n';
    return 0;
}

int throughServer(const std::string& url, const RemoteLogin& login, remote::EmployeeCommand c) {
    // QCoreApplication keeps references to argc and argv, so both are declared ahead of app and
    // outlive it. argv ends in a null pointer, as main's does.
    int argc = 1;
    char name[] = "balance-db";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::SocketConnection connection;
    try {
        // The login comes before askPassword, so a wrong address or a refused login is reported
        // before a new password is typed.
        connectRemote(connection, url, login, "employee");
        if (!askPassword(c)) return 1;
        const remote::EmployeeCommandResult result = connection.administerEmployees(c);
        c.password.fill(QLatin1Char(' '));
        if (c.action == Action::List)
            printList(result.employees);
        else
            std::cout << doneText(c).toStdString() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "balance-db employee: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// args holds ACTION, then FILE or --server URL, then the rest. The command is parsed whole before
// a file is opened or a server reached, so a usage error changes nothing.
int cmdEmployee(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    const std::string& action = args[0];
    remote::EmployeeCommand command;
    if (args[1] == "--server") {
        if (args.size() < 3) return usage();
        RemoteLogin login;
        // first is the index of the first word after the login options. These start at 3, so 0
        // can't be a real position and stands for failure.
        const size_t first = parseRemoteLogin(args, 3, login, "employee");
        if (first == 0) return 2;
        if (!parseCommand(action, std::vector<std::string>(args.begin() + long(first), args.end()), command))
            return usage();
        return throughServer(args[2], login, command);
    }
    if (!parseCommand(action, std::vector<std::string>(args.begin() + 2, args.end()), command)) return usage();
    return onFile(args[1], command);
}
