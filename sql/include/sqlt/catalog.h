#pragma once
// Table, column and sequence knowledge the translator needs: column order for full-row inserts,
// column types for DATE arithmetic and star expansion.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace sqlt {

enum class ColType { Text, Number, Date, Unknown };

struct ColumnInfo {
    std::string name;  // upper-case
    ColType type;
};

struct TableInfo {
    std::string name;  // upper-case
    std::vector<ColumnInfo> columns;
    std::vector<std::string> primaryKey;
};

class Catalog {
public:
    virtual ~Catalog() = default;
    virtual const TableInfo* findTable(std::string_view name) const = 0;  // case-insensitive
    virtual bool hasSequence(std::string_view name) const = 0;            // case-insensitive
};

// A catalog filled by hand; used by tests and by callers that know their tables.
class MemoryCatalog : public Catalog {
public:
    void addTable(TableInfo table);
    void addSequence(std::string_view name);
    const TableInfo* findTable(std::string_view name) const override;
    bool hasSequence(std::string_view name) const override;

private:
    std::map<std::string, TableInfo, std::less<>> tables_;
    std::set<std::string, std::less<>> sequences_;
};

// Reads tables and views, declared column types (DATE -> Date; NUMBER/INTEGER/REAL/NUMERIC -> Number;
// anything else -> Text) and primary keys from an open SQLite database, and sequences from
// ORA_SEQUENCES(NAME, VALUE) if that table exists. The snapshot is taken at construction.
class SqliteCatalog : public Catalog {
public:
    explicit SqliteCatalog(sqlite3* db);
    const TableInfo* findTable(std::string_view name) const override;
    bool hasSequence(std::string_view name) const override;

private:
    MemoryCatalog data_;
};

// Upper-cases ASCII letters only (identifiers may hold Chinese text, which has no case).
std::string upperAscii(std::string_view s);

}  // namespace sqlt
