#pragma once
#include "statement.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// Inserts rows into one table by column name. Columns the table does not have are skipped
// (and listed by skipped()), so the generator keeps working while the schema grows; columns
// named as required must exist or construction fails with a message naming them.
class TableWriter {
public:
    TableWriter(sqlite3* db, std::string_view table, const std::vector<std::string_view>& columns,
                const std::vector<std::string_view>& required = {});

    // Position of a wanted column in the constructor's list; binding by position avoids a
    // lookup per value on the hot path.
    int index(std::string_view column) const;
    bool has(std::string_view column) const;

    TableWriter& text(int column, std::string_view value);
    TableWriter& real(int column, double value);
    TableWriter& integer(int column, int64_t value);
    TableWriter& null(int column);

    TableWriter& text(std::string_view column, std::string_view value) { return text(index(column), value); }
    TableWriter& real(std::string_view column, double value) { return real(index(column), value); }
    TableWriter& integer(std::string_view column, int64_t value) { return integer(index(column), value); }

    // Writes the bound row; values not bound for this row are NULL.
    void insert();

    const std::vector<std::string>& skipped() const { return skipped_; }

    // Upper-case column names of a table in declaration order (empty when the table is absent).
    static std::vector<std::string> columnsOf(sqlite3* db, std::string_view table);
    static bool tableExists(sqlite3* db, std::string_view table);

private:
    std::string table_;
    std::vector<std::pair<std::string, int>> byName_;  // sorted by upper-case name
    int find(std::string_view column) const;
    std::vector<int> parameter_;  // wanted position -> bind index, 0 when the table lacks it
    std::vector<std::string> skipped_;
    std::unique_ptr<Statement> insert_;
};

}  // namespace demo
