/*
 * Runs balance-db commands through a balance-server instead of opening the database directly.
 * Options are first parsed into a RemoteLogin, then connectRemote turns that, the server
 * configuration and the environment into a logged-in connection, and the statements are sent over
 * it one by one. Two logins are involved: the connection's own user and password, and then an
 * employee or administrator. Rows go to standard output, counts and errors to standard error.
 */
#include "remoterunner.h"

#include <bnet/serverconfig.h>
#include <platform/connectionstring.h>
#include <platform/rowsetprinter.h>
#include <platform/socketconnection.h>

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <stdexcept>

#include "passwordinput.h"

namespace {
constexpr const char* kPrefix = "balance-db sql: ";
}

// Settings and passwords are checked before open(), so a missing one is reported without
// contacting the server. The caller owns the connection and can use it once this returns without
// throwing.
void connectRemote(platform::SocketConnection& connection, const std::string& url, const RemoteLogin& login,
                   const std::string& command) {
    // A file is this tool's own to open; --server is for a running balance-server.
    if (platform::ConnectionString::parse(QString::fromStdString(url)).kind ==
        platform::ConnectionString::Kind::Embedded)
        throw std::runtime_error(
            "--server takes tcp://HOST:PORT or tls://HOST:PORT; for a database file "
            "leave --server out: balance-db " +
            command + (command == "sql" ? " FILE STATEMENT..." : " ACTION FILE ..."));
    // The server's own reading of its file and environment: the same keys, the same precedence.
    const bnet::ServerConfig config = bnet::ServerConfig::load(QString::fromStdString(login.configFile));
    if (config.loginPassword.isEmpty())
        throw std::runtime_error(login.configFile.empty()
                                     ? "no login password: set BALANCE_LOGIN_PASSWORD or give --config FILE "
                                       "with password= in its [login] section"
                                     : "no login password: " + login.configFile +
                                           " has no password= in its [login] section and BALANCE_LOGIN_PASSWORD "
                                           "is not set");
    connection.setConnectionString(QString::fromStdString(url));
    // --user replaces only the name; the login password still comes from the configuration.
    connection.setLoginUser(login.user ? QString::fromStdString(*login.user) : config.loginUser);
    connection.setLoginPassword(config.loginPassword);
    if (!login.administrator && !login.employeeCode)
        throw std::runtime_error(
            "the server runs statements for an employee or an administrator only: give "
            "--employee SITE/CODE (password in BALANCE_EMPLOYEE_PASSWORD) or --admin NAME "
            "(password in BALANCE_ADMIN_PASSWORD)");
    // When both an administrator and an employee are given, the administrator is used, here and in
    // the login call below.
    const char* variable = login.administrator ? "BALANCE_ADMIN_PASSWORD" : "BALANCE_EMPLOYEE_PASSWORD";
    QString password = qEnvironmentVariable(variable);
    // An empty variable counts as unset. The sql command does not prompt even on a terminal; it
    // fails below with the name of the variable to set.
    if (password.isEmpty() && isatty(STDIN_FILENO) && command != "sql") {
        const std::optional<std::string> typed =
            readPassword(login.administrator ? "管理员密码 (administrator password)" : "职员密码 (employee password)");
        // End of input at the prompt leaves the password empty, and the next check reports it.
        if (typed) password = QString::fromStdString(*typed);
    }
    if (password.isEmpty())
        throw std::runtime_error(std::string("no password for the ") +
                                 (login.administrator ? "administrator" : "employee") + " login: set " + variable);
    connection.open();
    // The employee code can be dereferenced because the check above guarantees it when there is no
    // administrator. The site may be absent and is then sent as an empty string.
    const platform::EmployeeLogin answer =
        login.administrator
            ? connection.loginAdministrator(QString::fromStdString(*login.administrator), password)
            : connection.loginEmployee(QString::fromStdString(login.employeeSite.value_or(std::string())),
                                       QString::fromStdString(*login.employeeCode), password);
    // Tested before accepted, so the user gets the instruction to change the password at a
    // workstation whichever way accepted is set.
    if (answer.mustChangePassword)
        throw std::runtime_error(answer.message.toStdString() + "（请先在工作站登录并修改密码）");
    if (!answer.accepted) throw std::runtime_error(answer.message.toStdString());
}

// Takes options in pairs and stops at the first argument that is not one of the four. With first =
// 2 and "--user", "ST", "SELECT 1" from there on, it returns 4, the index of the statement. A
// repeated option overwrites the earlier one. As 0 means failure, first must be at least 1.
size_t parseRemoteLogin(const std::vector<std::string>& args, size_t first, RemoteLogin& login,
                        const std::string& command) {
    // An option in last place has no value, so the loop ends there and its index is returned for
    // the caller to deal with.
    while (first + 1 < args.size() && (args[first] == "--user" || args[first] == "--config" ||
                                       args[first] == "--employee" || args[first] == "--admin")) {
        const std::string& value = args[first + 1];
        if (args[first] == "--user") {
            login.user = value;
        } else if (args[first] == "--config") {
            login.configFile = value;
        } else if (args[first] == "--admin") {
            login.administrator = value;
        } else {
            // "North/East/017" splits into site "North/East" and code "017".
            const size_t slash = value.rfind('/');  // a site name may hold a slash, a code not
            if (slash == std::string::npos) {
                std::cerr << "balance-db " << command << ": --employee takes SITE/CODE\n";
                return 0;
            }
            login.employeeSite = value.substr(0, slash);
            login.employeeCode = value.substr(slash + 1);
        }
        first += 2;
    }
    return first;
}

// Creates its own QCoreApplication, so the caller must not have one already. Statements after the
// first failing one are not sent.
int runRemoteStatements(const std::string& url, const RemoteLogin& login, const std::vector<std::string>& statements) {
    // QCoreApplication keeps references to argc and argv, so both must live as long as app does.
    int argc = 1;
    char name[] = "balance-db";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Rows already printed are flushed first, so they are not lost behind the error message. The
    // returned 1 becomes the exit status.
    auto fail = [&](const QString& message) {
        out.flush();
        err << kPrefix << message << '\n';
        err.flush();
        return 1;
    };
    // Declared after app, so it is destroyed while the application object still exists.
    platform::SocketConnection connection;
    try {
        connectRemote(connection, url, login, "sql");
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    for (const std::string& s : statements) {
        const QString statement = QString::fromStdString(s);
        try {
            if (platform::RowSetPrinter::isQuery(statement)) {
                platform::RowSetPrinter::print(connection.query(statement, 0), out);
            } else {
                const qint64 n = connection.execute(statement, 0);
                err << n << (n == 1 ? " row" : " rows") << " affected\n";
                err.flush();
            }
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }
    out.flush();
    return 0;
}
