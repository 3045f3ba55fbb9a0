/*
 * Adapts bstore::Executor to the runner interface: each statement goes to the executor, and its
 * typed result comes back as text fields ready for TsvPrinter.
 */
#include "localrunner.h"

#include <stdexcept>

#include "bstore/database.h"
#include "tsvprinter.h"

#include "bstore/executor.h"

LocalRunner::LocalRunner(bstore::Database& db) : executor_(std::make_unique<bstore::Executor>(db)) {}

// Defined here because unique_ptr needs the complete Executor to destroy it, and the header only
// declares that class.
LocalRunner::~LocalRunner() = default;

PrintableResult LocalRunner::run(std::string_view statement) {
    const bstore::ResultSet rs = executor_->run(statement);
    PrintableResult out;
    // A SELECT counts as having rows even when it finds none, so cmdSql prints it as a table and
    // not as a change count.
    out.hasRows = rs.kind == sqlt::StatementKind::Select || !rs.columns.empty();
    out.columns = rs.columns;
    out.changes = rs.changes;
    out.rows.reserve(rs.rows.size());
    for (const auto& row : rs.rows) {
        std::vector<std::string> fields;
        fields.reserve(row.size());
        for (const auto& v : row) {
            // A value of none of these types becomes an empty field, which keeps the columns
            // aligned.
            if (std::holds_alternative<int64_t>(v))
                fields.push_back(TsvPrinter::formatInteger(std::get<int64_t>(v)));
            else if (std::holds_alternative<double>(v))
                fields.push_back(TsvPrinter::formatReal(std::get<double>(v)));
            else if (std::holds_alternative<std::string>(v))
                fields.push_back(std::get<std::string>(v));
            else
                fields.emplace_back();
        }
        out.rows.push_back(std::move(fields));
    }
    return out;
}

std::string LocalRunner::explain(std::string_view statement) {
    return executor_->explain(statement);
}
