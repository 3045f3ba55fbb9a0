/*
 * Holds table, column and sequence names in upper case and answers lookups without regard to ASCII
 * case. MemoryCatalog stores the entries; SqliteCatalog reads a database once in its constructor,
 * fills a MemoryCatalog member through addTable and addSequence, and passes lookups on to it.
 * Schema changes made after construction are therefore not seen.
 */
#include "sqlt/catalog.h"

#include <sqlite3.h>

#include <algorithm>

#include "sqlt/sqlerror.h"

namespace sqlt {

// Changes only a to z, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// through.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Normalises the table, column and key names together, so that they still match each other. A
// second table of the same name replaces the first.
void MemoryCatalog::addTable(TableInfo table) {
    table.name = upperAscii(table.name);
    for (ColumnInfo& c : table.columns) c.name = upperAscii(c.name);
    for (std::string& k : table.primaryKey) k = upperAscii(k);
    std::string key = table.name;
    tables_[key] = std::move(table);
}

void MemoryCatalog::addSequence(std::string_view name) {
    sequences_.insert(upperAscii(name));
}

namespace {

bool hasLower(std::string_view s) {
    for (char c : s)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

}  // namespace

// The result points into tables_, so it must not outlive the catalog; null means that there is no
// such table.
const TableInfo* MemoryCatalog::findTable(std::string_view name) const {
    // names come upper-cased from the lexer: look them up as they are
    auto it = hasLower(name) ? tables_.find(upperAscii(name)) : tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
}

bool MemoryCatalog::hasSequence(std::string_view name) const {
    return hasLower(name) ? sequences_.count(upperAscii(name)) > 0 : sequences_.count(name) > 0;
}

namespace {

// Searches for parts of the declared type, so INTEGER and BIGINT both match INT. What matches
// nothing, such as VARCHAR2(10) or an empty declaration, is text.
ColType typeOf(std::string declared) {
    declared = upperAscii(declared);
    if (declared.find("DATE") != std::string::npos || declared.find("TIMESTAMP") != std::string::npos)
        return ColType::Date;
    for (const char* n : {"NUMBER", "INT", "REAL", "NUMERIC", "DECIMAL", "FLOAT", "DOUBLE"})
        if (declared.find(n) != std::string::npos) return ColType::Number;
    return ColType::Text;
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const std::string& sql) {
        // If preparing fails, SQLite leaves the handle null, so nothing is left to release when
        // the constructor throws.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::string msg = sqlite3_errmsg(db);
            throw SqlError("reading the catalog: " + msg, 0, sql);
        }
    }
    ~Stmt() { sqlite3_finalize(s); }
    bool step() { return sqlite3_step(s) == SQLITE_ROW; }
    std::string text(int i) {
        // SQLite's buffer lasts only until the next step or finalize, hence the copy; NULL becomes
        // an empty string.
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
};

// Doubles inner quotes so that the name stays one identifier: a"b becomes "a""b".
std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

SqliteCatalog::SqliteCatalog(sqlite3* db) {
    std::vector<std::string> names;
    {
        Stmt list(db, "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%'");
        while (list.step()) names.push_back(list.text(0));
    }
    bool hasSequences = false;
    for (const std::string& name : names) {
        TableInfo t;
        t.name = name;
        std::vector<std::pair<int, std::string>> pk;
        Stmt info(db, "PRAGMA table_info(" + quoted(name) + ")");
        while (info.step()) {
            std::string col = info.text(1);
            t.columns.push_back(ColumnInfo{col, typeOf(info.text(2))});
            // Column 5 of table_info is the 1-based place in the primary key, or 0 for other
            // columns.
            int pkIndex = sqlite3_column_int(info.s, 5);
            if (pkIndex > 0) pk.emplace_back(pkIndex, col);
        }
        // Restores key order: for a table (A, B) with PRIMARY KEY (B, A) the pairs (2, A), (1, B)
        // sort to B, A.
        std::sort(pk.begin(), pk.end());
        for (auto& p : pk) t.primaryKey.push_back(p.second);
        if (upperAscii(name) == "ORA_SEQUENCES") hasSequences = true;
        data_.addTable(std::move(t));
    }
    // Preparing this query without the table would throw, so a database that has no sequences
    // skips it.
    if (hasSequences) {
        Stmt seq(db, "SELECT NAME FROM ORA_SEQUENCES");
        while (seq.step()) data_.addSequence(seq.text(0));
    }
}

const TableInfo* SqliteCatalog::findTable(std::string_view name) const {
    return data_.findTable(name);
}

bool SqliteCatalog::hasSequence(std::string_view name) const {
    return data_.hasSequence(name);
}

}  // namespace sqlt
