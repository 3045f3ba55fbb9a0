#pragma once
// What every dialect prints alike: the clauses of a query (select list, FROM with its joins, WHERE,
// GROUP BY, HAVING, WITH and set operators) and of INSERT, UPDATE and DELETE. A dialect's printer
// derives from it and prints the expressions, the table references that differ and ORDER BY.
#include <string>
#include <string_view>

#include "ast.h"
#include "sqlout.h"
#include "sqlt/textorder.h"

namespace sqlt {

class ClausePrinter {
public:
    ClausePrinter(std::string_view text, TextOrder order) : text_(text), order_(order) {}
    virtual ~ClausePrinter() = default;
    ClausePrinter(const ClausePrinter&) = delete;
    ClausePrinter& operator=(const ClausePrinter&) = delete;

    std::string print(const ast::Statement& st);

    virtual void expr(const ast::Expr& e, SqlOut& out) = 0;
    virtual void select(const ast::Select& s, SqlOut& out) = 0;
    void call(const char* fn, const ast::Expr& e, SqlOut& out, size_t firstArg = 0);
    [[noreturn]] void fail(const ast::Expr& e, const std::string& what) const;
    static void ident(std::string_view name, SqlOut& out);
    static void stringLit(std::string_view s, SqlOut& out);

protected:
    // A FROM entry after its join keyword: a table or a derived table, with its alias.
    virtual void tableRef(const ast::TableRef& r, SqlOut& out);
    void core(const ast::SelectCore& c, SqlOut& out);
    // WITH and the cores joined by their set operators; no ORDER BY.
    void setBody(const ast::Select& s, SqlOut& out);
    // ASC/DESC and Oracle's NULLs placement (last ascending, first descending).
    static void orderDirection(const ast::OrderItem& o, SqlOut& out);
    // The expressions every dialect prints alike (columns, IS NULL, BETWEEN, IN lists and
    // sub-queries, EXISTS, scalar sub-queries, CASE); false for the others.
    bool neutralExpr(const ast::Expr& e, SqlOut& out);
    // The name a select item prints under.
    static std::string_view itemName(const ast::SelectItem& it);

    std::string_view text_;
    TextOrder order_;
};

}  // namespace sqlt
