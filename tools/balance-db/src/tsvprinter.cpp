/*
 * Turns a statement's result into lines of text, escaping the fields of header and rows alike, so
 * a raw tab or newline in the output is a separator and never part of a value.
 */
#include "tsvprinter.h"

#include <charconv>
#include <cmath>

std::string TsvPrinter::formatInteger(int64_t value) {
    return std::to_string(value);
}

std::string TsvPrinter::formatReal(double value) {
    if (value == 0) return "0";  // also for -0.0
    if (std::isnan(value)) return "NaN";
    // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of
    // room here. It writes no terminating zero, hence the end taken from r.ptr.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string TsvPrinter::escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void TsvPrinter::print(const PrintableResult& result) {
    // With hasRows false not even a header appears; with it true and no rows, the header line is
    // still printed.
    if (!result.hasRows) return;
    auto line = [this](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) out_ << '\t';
            out_ << escape(fields[i]);
        }
        out_ << '\n';
    };
    line(result.columns);
    for (const auto& row : result.rows) line(row);
    out_.flush();
}
