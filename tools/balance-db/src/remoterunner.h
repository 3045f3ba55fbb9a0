#pragma once
// `balance-db sql --server tcp://HOST:PORT`: the same statements and output through a running
// balance-server.

#include <optional>
#include <string>
#include <vector>

struct RemoteLogin {
    std::optional<std::string> user;  // --user; else BALANCE_LOGIN_USER, the file's [login] user, ST
    std::string configFile;           // --config: balance-server's INI file, for its [login] section
    // Who runs the statements, as the server's audit trail names them: an employee (--employee
    // SITE/CODE, password BALANCE_EMPLOYEE_PASSWORD) or an administrator of the server's
    // configuration (--admin NAME, password BALANCE_ADMIN_PASSWORD).
    std::optional<std::string> employeeSite;
    std::optional<std::string> employeeCode;
    std::optional<std::string> administrator;
};

// Runs the statements in order on one connection and prints as `sql` on a file does: rows
// tab-separated on standard output, "N rows affected" on standard error, the first error as
// "balance-db sql: MESSAGE" on standard error. The password is BALANCE_LOGIN_PASSWORD, else the
// file's [login] password; then the employee or administrator login. Returns the process exit
// status.
int runRemoteStatements(const std::string& url, const RemoteLogin& login, const std::vector<std::string>& statements);
