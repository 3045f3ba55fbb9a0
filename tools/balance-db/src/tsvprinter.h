#pragma once
// Tab-separated output of statement results: a header line of column names, then one line per row.
// NULL prints as an empty field; tab, newline, carriage return and backslash inside a value print as
// \t, \n, \r and \\ so that every row stays on one line.

#include <cstdint>
#include <ostream>
#include <string>

#include "statementrunner.h"

class TsvPrinter {
public:
    explicit TsvPrinter(std::ostream& out) : out_(out) {}
    void print(const PrintableResult& result);

    // Shortest text of a number: integers without a decimal point, reals in their shortest
    // round-trip decimal form (0.3, 1000, 1e+21).
    static std::string formatInteger(int64_t value);
    static std::string formatReal(double value);
    static std::string escape(const std::string& value);

private:
    std::ostream& out_;
};
