#pragma once
#include <string>
#include <string_view>

#include "../ast.h"

namespace sqlt {

// Prints the bound, rewritten tree as SQLite SQL. Every DATE-, NUMBER- and ''-sensitive operation is
// written so that it keeps Oracle's meaning on SQLite's storage (see sqlite_runtime.h).
class SqlitePrinter {
public:
    explicit SqlitePrinter(std::string_view text) : text_(text) {}
    std::string print(const ast::Statement& st);

    void expr(const ast::Expr& e, std::string& out);
    void call(const char* fn, const ast::Expr& e, std::string& out, size_t firstArg = 0);
    void select(const ast::Select& s, std::string& out);
    [[noreturn]] void fail(const ast::Expr& e, const std::string& what) const;
    static void ident(std::string_view name, std::string& out);
    static void stringLit(std::string_view s, std::string& out);

private:
    void core(const ast::SelectCore& c, std::string& out);
    void binary(const ast::Expr& e, std::string& out);
    void concatArgs(const ast::Expr& e, std::string& out, bool& first);

    std::string_view text_;
};

}  // namespace sqlt
