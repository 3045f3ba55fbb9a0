/*
 * Prepares one insert statement for a SQLite table, fitted to the columns the table really has,
 * and then runs it row by row. The constructor reads the schema, checks the required columns and
 * gives each wanted column a bind number or 0. After that a caller binds values by position or by
 * name and ends the row with insert(), which steps the shared statement and resets it for the next
 * row.
 */
#include "tablewriter.h"

#include <algorithm>
#include <stdexcept>

namespace demo {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

std::vector<std::string> TableWriter::columnsOf(sqlite3* db, std::string_view table) {
    Statement info(db, "select name from pragma_table_info(?1)");
    info.bindText(1, table);
    std::vector<std::string> names;
    while (info.step()) names.push_back(upper(info.columnText(0)));
    return names;
}

bool TableWriter::tableExists(sqlite3* db, std::string_view table) {
    return !columnsOf(db, table).empty();
}

TableWriter::TableWriter(sqlite3* db, std::string_view table, const std::vector<std::string_view>& columns,
                         const std::vector<std::string_view>& required)
    : table_(table) {
    const std::vector<std::string> present = columnsOf(db, table);
    if (present.empty()) throw std::runtime_error("demo data: the schema has no table " + table_);
    for (std::string_view need : required)
        if (std::find(present.begin(), present.end(), upper(need)) == present.end())
            throw std::runtime_error("demo data: table " + table_ + " lacks the column " + upper(need));

    std::string names;
    std::string marks;
    int bound = 0;
    // A wanted column keeps its list position even when the table lacks it. With a, b, c wanted
    // and no B in table t, parameter_ becomes 1, 0, 2 and the statement is insert into
    // "T"("A","C") values(?1,?2).
    for (std::string_view column : columns) {
        const std::string name = upper(column);
        byName_.emplace_back(name, int(parameter_.size()));
        if (std::find(present.begin(), present.end(), name) == present.end()) {
            parameter_.push_back(0);
            skipped_.push_back(upper(table) + "." + name);
            continue;
        }
        ++bound;
        parameter_.push_back(bound);
        names += (names.empty() ? "" : ",") + std::string("\"") + name + "\"";
        marks += (marks.empty() ? "?" : ",?") + std::to_string(bound);
    }
    // find() searches by halving, so the names must be sorted; the number beside each name still
    // points into parameter_, which stays in list order.
    std::sort(byName_.begin(), byName_.end());
    if (bound == 0) throw std::runtime_error("demo data: table " + table_ + " has none of the columns the demo writes");
    insert_ =
        std::make_unique<Statement>(db, "insert into \"" + upper(table) + "\"(" + names + ") values(" + marks + ")");
}

// Called for every value the generator writes by name, so it looks up without allocating.
int TableWriter::find(std::string_view column) const {
    const auto less = [](const std::pair<std::string, int>& entry, std::string_view name) {
        return entry.first < name;
    };
    auto found = std::lower_bound(byName_.begin(), byName_.end(), column, less);
    if (found != byName_.end() && found->first == column) return found->second;
    // The spelling as given missed, so a lower-case or mixed-case name gets a second try in the
    // stored upper-case form.
    const std::string name = upper(column);
    found = std::lower_bound(byName_.begin(), byName_.end(), std::string_view(name), less);
    return found != byName_.end() && found->first == name ? found->second : -1;
}

int TableWriter::index(std::string_view column) const {
    const int found = find(column);
    if (found < 0) throw std::logic_error("demo data: column " + upper(column) + " was not declared for " + table_);
    return found;
}

// False both for an undeclared column and for one that was declared but skipped, whereas index()
// throws for the first and accepts the second.
bool TableWriter::has(std::string_view column) const {
    const int found = find(column);
    return found >= 0 && parameter_[size_t(found)] != 0;
}

// Bind number 0 marks a skipped column, whose value is dropped without an error. The position
// indexes parameter_ directly, so it has to come from index().
TableWriter& TableWriter::text(int column, std::string_view value) {
    if (const int p = parameter_[size_t(column)]) insert_->bindText(p, value);
    return *this;
}

TableWriter& TableWriter::real(int column, double value) {
    if (const int p = parameter_[size_t(column)]) insert_->bindReal(p, value);
    return *this;
}

TableWriter& TableWriter::integer(int column, int64_t value) {
    if (const int p = parameter_[size_t(column)]) insert_->bindInt(p, value);
    return *this;
}

TableWriter& TableWriter::null(int column) {
    if (const int p = parameter_[size_t(column)]) insert_->bindNull(p);
    return *this;
}

void TableWriter::insert() {
    insert_->step();
    insert_->reset();
}

}  // namespace demo
