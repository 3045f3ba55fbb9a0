#pragma once
// balance-db on a PostgreSQL connection string (postgresql://…): init, demo, verify, snapshot,
// mark-paid, sql and explain, with the output of their file counterparts.

#include <string>
#include <vector>

// Whether the command's first argument names a PostgreSQL database.
bool namesPostgres(const std::vector<std::string>& args);
// Runs command on it; returns the exit status (2: not a command for a connection string).
int runPostgresCommand(const std::string& command, const std::vector<std::string>& args);
