#pragma once
// Where `balance-db sql` sends its statements: the local file, or later a server.

#include <string>
#include <string_view>
#include <vector>

// One statement's result in printable form; values already formatted, nullopt-free (NULL = "").
struct PrintableResult {
    bool hasRows = false;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    long long changes = 0;
};

class StatementRunner {
public:
    virtual ~StatementRunner() = default;
    // Runs one Oracle-dialect statement; throws std::exception with a readable message on failure.
    virtual PrintableResult run(std::string_view statement) = 0;
};
