#pragma once
// Passwords for the administrator's commands: read from the terminal without echo (asked twice)
// or, when standard input is not a terminal, one line of it. Never from the command line, never
// printed.

#include <optional>
#include <string>

// Empty optional when nothing could be read (end of input, the two entries differ).
std::optional<std::string> readNewPassword(const std::string& prompt);

// One password from the terminal, not shown; empty optional at the end of input.
std::optional<std::string> readPassword(const std::string& prompt);

// The rules a new employee password must meet; the clerk-readable reason, or empty when it does.
std::string passwordProblem(const std::string& password, const std::string& employeeCode);

// Overwrites the text before it is freed.
void wipe(std::string& secret);
