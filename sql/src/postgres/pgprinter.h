#pragma once
#include <string>
#include <string_view>

#include "../ast.h"
#include "../clauseprinter.h"
#include "../sqlout.h"
#include "sqlt/textorder.h"

namespace sqlt {

// Prints the bound, rewritten tree as PostgreSQL SQL over the storage of sql/postgres/runtime.sql:
// DATE is timestamp(0), NUMBER is numeric. Every DATE-, NUMBER- and ''-sensitive operation is written
// so that it keeps Oracle's meaning; the functions it needs are in the schema "ora".
class PgPrinter final : public ClausePrinter {
public:
    explicit PgPrinter(std::string_view text, TextOrder order = TextOrder::Gbk) : ClausePrinter(text, order) {}

    void expr(const ast::Expr& e, SqlOut& out) override;
    // An argument where Oracle wants text: numbers and dates converted as Oracle converts them.
    void textArg(const ast::Expr& e, SqlOut& out);
    // An argument where Oracle wants a DATE: text read with the default date mask.
    void dateArg(const ast::Expr& e, SqlOut& out);
    // An argument where Oracle wants a NUMBER: text read as a number.
    void numberArg(const ast::Expr& e, SqlOut& out);
    // An integer argument (decimal places, widths): truncated, as Oracle does.
    void intArg(const ast::Expr& e, SqlOut& out);
    void select(const ast::Select& s, SqlOut& out) override;
    // Text compared for order gets the clerk's order: the key of ora.gbk_key.
    bool gbkOrder(ColType t) const { return order_ == TextOrder::Gbk && t == ColType::Text; }

protected:
    void tableRef(const ast::TableRef& r, SqlOut& out) override;

private:
    void binary(const ast::Expr& e, SqlOut& out);
    void concatArgs(const ast::Expr& e, SqlOut& out, bool& first);
    void orderBy(const ast::Select& s, SqlOut& out);
    void orderByResultColumns(const ast::Select& s, SqlOut& out);

    int derived_ = 0;  // names for derived tables Oracle lets go unnamed
};

}  // namespace sqlt
