#pragma once
// `balance-db sql --server tcp://HOST:PORT`: the same statements and output through a running
// balance-server. The login password comes from BALANCE_LOGIN_PASSWORD, the user from --user.

#include <string>
#include <vector>

// Runs the statements in order on one connection and prints as `sql` on a file does; returns
// the process exit status.
int runRemoteStatements(const std::string& url, const std::string& user, const std::vector<std::string>& statements);
