#pragma once
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace demo {

// One prepared statement; errors become exceptions that name the statement.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindText(int index, std::string_view value);
    void bindReal(int index, double value);
    void bindInt(int index, int64_t value);
    void bindNull(int index);

    // Runs one step; true while a row is available.
    bool step();
    void reset();

    std::string columnText(int index) const;
    int64_t columnInt(int index) const;
    double columnReal(int index) const;
    bool columnIsNull(int index) const;

    static void exec(sqlite3* db, std::string_view sql);

private:
    [[noreturn]] void fail(const char* what) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

}  // namespace demo
