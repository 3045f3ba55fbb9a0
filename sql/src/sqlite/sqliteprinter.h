#pragma once
#include <string>
#include <string_view>

#include "../ast.h"
#include "sqlt/textorder.h"
#include "sqlout.h"

namespace sqlt {

// Prints the bound, rewritten tree as SQLite SQL. Every DATE-, NUMBER- and ''-sensitive operation is
// written so that it keeps Oracle's meaning on SQLite's storage (see sqlite_runtime.h).
class SqlitePrinter {
public:
    explicit SqlitePrinter(std::string_view text, TextOrder order = TextOrder::Gbk) : text_(text), order_(order) {}
    std::string print(const ast::Statement& st);

    void expr(const ast::Expr& e, SqlOut& out);
    void call(const char* fn, const ast::Expr& e, SqlOut& out, size_t firstArg = 0);
    void select(const ast::Select& s, SqlOut& out);
    [[noreturn]] void fail(const ast::Expr& e, const std::string& what) const;
    static void ident(std::string_view name, SqlOut& out);
    static void stringLit(std::string_view s, SqlOut& out);
    // Text compared for order (ORDER BY, MIN/MAX) gets the database's text order.
    void collateText(const ast::Expr& e, SqlOut& out) const;

private:
    void core(const ast::SelectCore& c, SqlOut& out);
    void binary(const ast::Expr& e, SqlOut& out);
    void concatArgs(const ast::Expr& e, SqlOut& out, bool& first);

    std::string_view text_;
    TextOrder order_;
};

}  // namespace sqlt
