#pragma once
#include <string>
#include <string_view>

#include "../ast.h"
#include "../clauseprinter.h"
#include "sqlt/textorder.h"
#include "../sqlout.h"

namespace sqlt {

// Prints the bound, rewritten tree as SQLite SQL. Every DATE-, NUMBER- and ''-sensitive operation is
// written so that it keeps Oracle's meaning on SQLite's storage (see sqlite_runtime.h).
class SqlitePrinter final : public ClausePrinter {
public:
    explicit SqlitePrinter(std::string_view text, TextOrder order = TextOrder::Gbk) : ClausePrinter(text, order) {}

    void expr(const ast::Expr& e, SqlOut& out) override;
    void select(const ast::Select& s, SqlOut& out) override;
    // Text compared for order (ORDER BY, MIN/MAX) gets the database's text order.
    void collateText(const ast::Expr& e, SqlOut& out) const;

private:
    void binary(const ast::Expr& e, SqlOut& out);
    void concatArgs(const ast::Expr& e, SqlOut& out, bool& first);
};

}  // namespace sqlt
