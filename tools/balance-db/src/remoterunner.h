#pragma once
// `balance-db sql --server tcp://HOST:PORT`: the same statements and output through a running
// balance-server.

#include <optional>
#include <string>
#include <vector>

struct RemoteLogin {
    std::optional<std::string> user;  // --user; else BALANCE_LOGIN_USER, the file's [login] user, ST
    std::string configFile;           // --config: balance-server's INI file, for its [login] section
};

// Runs the statements in order on one connection and prints as `sql` on a file does: rows
// tab-separated on standard output, "N rows affected" on standard error, the first error as
// "balance-db sql: MESSAGE" on standard error. The password is BALANCE_LOGIN_PASSWORD, else the
// file's [login] password. Returns the process exit status.
int runRemoteStatements(const std::string& url, const RemoteLogin& login, const std::vector<std::string>& statements);
