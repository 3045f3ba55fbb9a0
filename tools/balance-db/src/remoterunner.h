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

namespace platform {
class SocketConnection;
}

// Opens the connection and makes the employee or administrator login; throws std::runtime_error
// with the reason. `command` names the command in the messages ("sql", "employee"). Without the
// login password in the environment it is asked on the terminal, when there is one.
void connectRemote(platform::SocketConnection& connection, const std::string& url, const RemoteLogin& login,
                   const std::string& command);

// Parses the options of a --server command (--user, --config, --employee, --admin) from `args`
// starting at `first`; returns the index after them, or 0 after printing the problem.
size_t parseRemoteLogin(const std::vector<std::string>& args, size_t first, RemoteLogin& login,
                        const std::string& command);

// Runs the statements in order on one connection and prints as `sql` on a file does: rows
// tab-separated on standard output, "N rows affected" on standard error, the first error as
// "balance-db sql: MESSAGE" on standard error. The password is BALANCE_LOGIN_PASSWORD, else the
// file's [login] password; then the employee or administrator login. Returns the process exit
// status.
int runRemoteStatements(const std::string& url, const RemoteLogin& login, const std::vector<std::string>& statements);
