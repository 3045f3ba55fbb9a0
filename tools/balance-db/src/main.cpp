// balance-db: create, fill, verify and query settlement databases.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bauth/passwordrecord.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "admincommands.h"
#include "localrunner.h"
#include "tsvprinter.h"

#include "demo/generator.h"
#include "demooptionparser.h"
#include "stageddatabasefile.h"
#include "pgcommands.h"
#include "remoterunner.h"

namespace {

constexpr const char* kUsage = R"(usage:
  balance-db init FILE [--text-order gbk|codepoint]
                                            create an empty settlement database; names sort in
                                            GBK byte order unless codepoint is asked for
  balance-db demo FILE [--sites N] [--days D] [--seed S] [--password P] [--today YYYY-MM-DD]
                                            create a database filled with a demo network
  balance-db verify FILE                    check the ledger; exit 1 when anything is wrong
  balance-db snapshot FILE [TIME]           take the monthly balance snapshot
                                            (TIME 'YYYY-MM-DD HH:MM:SS'; default: the last
                                            first-of-month 08:59:59)
  balance-db mark-paid FILE GUID            confirm one unpaid online recharge
  balance-db sql FILE STATEMENT...          run Oracle-dialect statements, print tab-separated rows
  balance-db sql --server tcp://HOST:PORT [--user U] [--config FILE]
                 (--employee SITE/CODE | --admin NAME) STATEMENT...
                                            the same through a running balance-server
                                            (password from BALANCE_LOGIN_PASSWORD, else from
                                            the [login] section of FILE, balance-server's INI;
                                            then logged in as the employee, password in
                                            BALANCE_EMPLOYEE_PASSWORD, or as an administrator
                                            of the server's [administrators], password in
                                            BALANCE_ADMIN_PASSWORD)
  balance-db audit FILE [--since YYYY-MM-DD] [--table TABLE]
                                            list the server's audit trail of writes
  balance-db password-record                read a password from standard input, print the
                                            record for [administrators] or TAB_EMPLOYEE
  balance-db explain FILE STATEMENT         print the SQLite text a statement translates to
  balance-db backup DB DEST                 an online copy of DB (while a server runs), verified
  balance-db restore BACKUP DB              put a backup in place of DB (the server stopped);
                                            the replaced file is kept as DB.replaced-TIME
  balance-db upgrade DB                     move an older database to this schema version
  balance-db init|demo|verify|snapshot|mark-paid|sql|explain postgresql://USER@HOST/DB?… ...
                                            the same on a PostgreSQL database (its schema the
                                            first of the connection's search_path)
  balance-db employee list|add|set-password|disable|enable|unlock|grant-admin|revoke-admin
                 (FILE | --server tcp://HOST:PORT (--admin NAME | --employee SITE/CODE)) ...
                                            employee logins on the file or through a running
                                            server, for administrators only (balance-db employee
                                            for details); passwords from the terminal or
                                            standard input
)";

int usage() {
    std::cerr << kUsage;
    return 2;
}

// Opens an existing settlement database; refuses files that are missing or hold no schema.
std::unique_ptr<bstore::Database> openExisting(const std::string& file) {
    // Tested on its own, besides create = false, so that a missing file gets a message that points
    // to balance-db init.
    if (!std::filesystem::exists(file))
        throw bstore::StoreError("数据库文件\"" + file + "\"不存在（先运行 balance-db init）");
    bstore::OpenOptions options;
    options.create = false;
    auto db = std::make_unique<bstore::Database>(file, options);
    // An SQLite file of another program can be opened just as well, so the schema is tested too.
    if (!db->hasSchema())
        throw bstore::StoreError("\"" + file + "\"不是结算数据库（没有结算表，先运行 balance-db init）");
    return db;
}

std::unique_ptr<bstore::Database> createNew(const std::string& file) {
    bstore::OpenOptions options;
    options.serialized = false;  // this tool uses its connection from one thread
    auto db = std::make_unique<bstore::Database>(file, options);
    db->init();
    return db;
}

int cmdInit(const std::vector<std::string>& args) {
    // init FILE [--text-order gbk|codepoint]
    std::string order = "gbk";
    // Either FILE alone or FILE with the option and one of its two values, so one word or three.
    // Two words or an unknown order are a usage error, found before a file is created.
    if (args.size() == 3 && args[1] == "--text-order" && (args[2] == "gbk" || args[2] == "codepoint"))
        order = args[2];
    else if (args.size() != 1)
        return usage();
    auto db = createNew(args[0]);
    // An UPDATE, so it relies on init having written the TEXT_ORDER row. gbk needs no statement
    // because it is the order a new database starts with.
    if (order == "codepoint") db->exec("UPDATE BALANCE_SETTINGS SET VALUE = 'CODEPOINT' WHERE NAME = 'TEXT_ORDER'");
    std::cout << "initialized " << args[0] << " (text order " << order << ")\n";
    return 0;
}

int cmdVerify(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    auto db = openExisting(args[0]);
    const bstore::VerifyReport report = bstore::verifyLedger(db->handle());
    for (const auto& line : report.problems) std::cout << line << '\n';
    // problems may hold fewer lines than problemCount says: with 100 lines and a count of 130 the
    // text is "... and 30 more problems". The casts keep the comparison and the subtraction
    // signed.
    if (report.problemCount > static_cast<int64_t>(report.problems.size()))
        std::cout << "... and " << report.problemCount - static_cast<int64_t>(report.problems.size())
                  << " more problems\n";
    std::cout << (report.ok() ? "ledger ok: " : "ledger WRONG: ") << report.accounts << " accounts, "
              << report.bookedDetails << " booked details, " << report.dailySums << " daily sums, "
              << report.dayBalances << " day balances";
    if (!report.ok()) std::cout << ", " << report.problemCount << " problems";
    std::cout << '\n';
    // Status 1 is also what main returns for an exception, so a script that must tell a wrong
    // ledger from a failed run has to look for the "ledger WRONG" line.
    return report.ok() ? 0 : 1;
}

int cmdSnapshot(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    auto db = openExisting(args[0]);
    // A given TIME is passed on as typed. Without one it is worked out from the local clock; going
    // by the usage text, a run on 10 May 2024 takes 2024-05-01 08:59:59.
    const std::string time = args.size() == 2 ? args[1] : bstore::snapshotTimeFor(bstore::localTimeNow());
    const int64_t accounts = bstore::takeSnapshot(db->handle(), time);
    std::cout << "snapshot " << time << ": " << accounts << " accounts\n";
    return 0;
}

int cmdMarkPaid(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    auto db = openExisting(args[0]);
    // The confirmation is printed whenever markPaid returns; only an exception, caught in main,
    // keeps it back.
    bstore::markPaid(db->handle(), args[1]);
    std::cout << "confirmed " << args[1] << '\n';
    return 0;
}

// Works on a file or, with --server in place of FILE, through a server.
int cmdSql(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    if (args[0] == "--server") {
        RemoteLogin login;
        // args[1] is the URL and the login options begin at 2, so first, the index of the first
        // statement, can't be 0 on success; 0 stands for failure.
        const size_t first = parseRemoteLogin(args, 2, login, "sql");
        if (first == 0) return 2;
        if (args.size() <= first) return usage();
        return runRemoteStatements(args[1], login, std::vector<std::string>(args.begin() + first, args.end()));
    }
    auto db = openExisting(args[0]);
    LocalRunner runner(*db);
    TsvPrinter printer(std::cout);
    // Each argument is one statement, run in order on the same connection; an exception ends the
    // loop and leaves the later ones unrun. Rows go to standard output and change counts to
    // standard error, so redirected output holds only the tab-separated rows.
    for (size_t i = 1; i < args.size(); ++i) {
        const PrintableResult result = runner.run(args[i]);
        if (result.hasRows)
            printer.print(result);
        else
            std::cerr << result.changes << (result.changes == 1 ? " row" : " rows") << " affected\n";
    }
    return 0;
}

// The trail the server keeps of every write (the administrator's command on the file).
int cmdAudit(const std::vector<std::string>& args) {
    // FILE and pairs of flag and value make an odd count: FILE --since DAY is 3. An even count
    // means that a word is missing or left over.
    if (args.empty() || args.size() % 2 == 0) return usage();
    std::string since;
    std::string table;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--since")
            since = args[i + 1];
        else if (args[i] == "--table")
            table = args[i + 1];
        else
            return usage();
    }
    auto db = openExisting(args[0]);
    PrintableResult result;
    result.hasRows = true;
    result.columns = {"AUDIT_ID",    "AUDIT_TIME", "ACTOR_KIND", "EMPLOYEE_CODE", "EMPLOYEE_NAME",  "SITE_NAME",
                      "WORKSTATION", "TABLE_NAME", "KEY_TEXT",   "CHANGE_KIND",   "CHANGED_COLUMNS"};
    // The audit table is made when a server core opens the file, so a database may lack it. The
    // result then has its columns and no rows, and the command still succeeds.
    bool present = false;
    {
        sqlite3_stmt* probe = nullptr;
        sqlite3_prepare_v2(db->handle(),
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TAB_AUDIT_TRAIL'", -1, &probe,
                           nullptr);
        present = probe && sqlite3_step(probe) == SQLITE_ROW;
        sqlite3_finalize(probe);
    }
    if (present) {
        // Each parameter is used twice: an empty one switches its filter off, otherwise the
        // comparison decides. Times are compared as text, which follows time order for yyyy-MM-dd
        // HH:mm:ss. With --since 2024-05-01 an entry of 2024-05-01 00:00:00 is kept, since the
        // longer text with the same start sorts after the shorter. upper lets tab_employee find
        // TAB_EMPLOYEE.
        std::string sql =
            "SELECT AUDIT_ID, AUDIT_TIME, ACTOR_KIND, EMPLOYEE_CODE, EMPLOYEE_NAME, SITE_NAME, WORKSTATION,"
            " TABLE_NAME, KEY_TEXT, CHANGE_KIND, CHANGED_COLUMNS FROM TAB_AUDIT_TRAIL"
            " WHERE (?1 = '' OR AUDIT_TIME >= ?1) AND (?2 = '' OR TABLE_NAME = upper(?2))"
            " ORDER BY AUDIT_ID";
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db->handle(), sqlite3_prepare_v2(db->handle(), sql.c_str(), -1, &stmt, nullptr), sql);
        sqlite3_bind_text(stmt, 1, since.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The pointer is null for an SQL NULL, such as SITE_NAME in entries made by
                // balance-db employee on the file, and a std::string must not be built from a null
                // pointer.
                const unsigned char* t = sqlite3_column_text(stmt, i);
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            result.rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
    }
    TsvPrinter(std::cout).print(result);
    return 0;
}

// The password comes from standard input and not from the arguments, which would show in the
// process list and the shell's history. One line is read, and blanks in it count.
int cmdPasswordRecord(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    std::string password;
    std::getline(std::cin, password);
    // getline drops only the line feed; from input with Windows line ends a carriage return would
    // stay and become part of the recorded password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::cerr << "balance-db password-record: no password on standard input\n";
        return 1;
    }
    std::cout << bauth::PasswordRecord::make(QByteArray::fromStdString(password)).toStdString() << '\n';
    return 0;
}

int cmdExplain(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    auto db = openExisting(args[0]);
    LocalRunner runner(*db);
    std::cout << runner.explain(args[1]) << '\n';
    return 0;
}

int cmdDemo(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    demo::Options options;
    // Options are checked before the staged file is set up, so a bad one leaves nothing behind.
    // The catch is here because main would turn the exception into status 1, while a wrong option
    // is a usage error with status 2.
    try {
        options = DemoOptionParser::parse(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::invalid_argument& e) {
        std::cerr << "balance-db demo: " << e.what() << '\n';
        return 2;
    }
    // Written under another name and put in place whole: a failed or interrupted run leaves no
    // file that a script would take for a finished demo.
    StagedDatabaseFile file(args[0]);
    demo::Result result;
    {
        // The block ends the connection's life before commit, so the database is closed by the
        // time its file is put in place. If generate throws, commit isn't reached.
        auto db = createNew(file.path());
        result = demo::generate(*db, options);
    }
    file.commit();
    std::cout << "demo database " << args[0] << ": " << result.accounts << " accounts, " << result.details
              << " details\n";
    std::cout << "logins (kind\tsite\temployee code\temployee name\tuser type):\n";
    for (const auto& login : result.logins)
        std::cout << login.kind << '\t' << login.site << '\t' << login.employeeCode << '\t' << login.employeeName
                  << '\t' << login.userType << '\n';
    // With --password left out the password is a random one, and this line is where the user
    // learns it.
    std::cout << "password: " << result.password << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // The program and command names are left out, so args[0] is FILE for the commands that take it
    // first.
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (namesPostgres(args) && command != "password-record") return runPostgresCommand(command, args);
        if (command == "init") return cmdInit(args);
        if (command == "demo") return cmdDemo(args);
        if (command == "verify") return cmdVerify(args);
        if (command == "snapshot") return cmdSnapshot(args);
        if (command == "mark-paid") return cmdMarkPaid(args);
        if (command == "sql") return cmdSql(args);
        if (command == "explain") return cmdExplain(args);
        if (command == "audit") return cmdAudit(args);
        if (command == "password-record") return cmdPasswordRecord(args);
        if (command == "backup") return cmdBackup(args);
        if (command == "restore") return cmdRestore(args);
        if (command == "upgrade") return cmdUpgrade(args);
        if (command == "employee") return cmdEmployee(args);
        return usage();
    } catch (const std::exception& e) {
        // Errors the commands don't handle themselves end here. The command name in front tells
        // which one failed, and the status is 1, against 2 for usage errors.
        std::cerr << "balance-db " << command << ": " << e.what() << '\n';
        return 1;
    }
}
