/*
 * Writes a parsed Oracle statement as PostgreSQL text, walking the tree recursively and appending
 * to one output. expr first offers a node to neutralExpr and handles here what that leaves,
 * sending operators to binary and function calls to the PgFunctions table. Where the two databases
 * differ on mixed types, the textArg, dateArg, numberArg and intArg methods add a conversion
 * chosen by the node's inferred type, so types must be set before printing. select writes the
 * query body, then the order and last the limit; ordering by text can force the whole query into a
 * derived table. A node marked native is printed with PostgreSQL's own meaning.
 */
#include "pgprinter.h"

#include <cstdlib>
#include <cstring>

#include "../lexer.h"
#include "pgfunctions.h"

namespace sqlt {

using namespace ast;

namespace {

// True for digits only, so 2 counts but 2.5 and 1e3 do not. Besides ORDER BY positions, this also
// picks out the integer literals that binary casts and intArg leaves alone.
bool isPosition(const Expr& e) {
    return e.kind == ExprKind::Number && !e.text.empty() &&
           std::string_view(e.text).find_first_not_of("0123456789") == std::string_view::npos;
}

bool isComparison(std::string_view op) {
    return textIs(op, "=") || textIs(op, "<>") || textIs(op, "<") || textIs(op, "<=") || textIs(op, ">") ||
           textIs(op, ">=");
}

// The alias wins; without one the item goes by its output name.
std::string_view itemName(const SelectItem& it) {
    return it.alias.empty() ? it.outputName.sv() : std::string_view(it.alias);
}

// The select-list item an ORDER BY item names (1-based), 0 when it names none.
size_t namedItem(const Select& s, const OrderItem& o) {
    const Expr& e = *o.expr;
    const SelectCore& c = s.cores[0];
    if (isPosition(e)) {
        // A position outside the list gives 0, and so does one too large for strtoul, which then
        // returns its maximum value.
        size_t k = std::strtoul(e.text.str().c_str(), nullptr, 10);
        return k >= 1 && k <= c.items.size() ? k : 0;
    }
    if (e.kind != ExprKind::Column) return 0;
    std::string_view name = e.text;
    if (e.qualifier.empty() || e.native) {
        // Aliases of all items are tried before any output name. With SELECT a AS b, b, ORDER BY b
        // therefore means item 1, although item 2 is also called b.
        for (size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i].alias == name) return i + 1;
        for (size_t i = 0; i < c.items.size(); ++i)
            if (itemName(c.items[i]) == name) return i + 1;
        return 0;
    }
    // A qualified name such as t.a refers to a table column, not to an alias, so it matches only
    // an item that is that same column with the same qualifier.
    for (size_t i = 0; i < c.items.size(); ++i) {
        const Expr& x = *c.items[i].expr;
        if (x.kind == ExprKind::Column && x.text.sv() == name && x.qualifier.sv() == e.qualifier.sv()) return i + 1;
    }
    return 0;
}

// A position is a number literal in the tree, so its own type would say Number; the type that
// matters for ordering is that of the item it points to.
ColType orderType(const Select& s, const OrderItem& o) {
    if (isPosition(*o.expr)) {
        size_t k = namedItem(s, o);
        return k ? s.cores[0].items[k - 1].expr->type : ColType::Unknown;
    }
    return o.expr->type;
}

}  // namespace

// Numbers and dates go through ora functions because PostgreSQL's own text form of them differs
// from Oracle's. Text and unknown types are printed unchanged.
void PgPrinter::textArg(const Expr& e, SqlOut& out) {
    if (e.type == ColType::Number) {
        out += "ora.num_text(";
        expr(e, out);
        out += ')';
    } else if (e.type == ColType::Date) {
        out += "ora.date_text(";
        expr(e, out);
        out += ')';
    } else {
        expr(e, out);
    }
}

// A string literal is left bare, since PostgreSQL reads an untyped literal as the type its place
// requires; a text column or expression gets no such treatment and needs the call.
void PgPrinter::dateArg(const Expr& e, SqlOut& out) {
    if (e.type == ColType::Text && e.kind != ExprKind::String) {
        out += "ora.to_date(";
        expr(e, out);
        out += ')';
    } else {
        expr(e, out);
    }
}

// Unlike dateArg, this converts string literals too: '12' becomes ora.to_number('12'). Dates and
// unknown types pass unchanged.
void PgPrinter::numberArg(const Expr& e, SqlOut& out) {
    if (e.type == ColType::Text) {
        out += "ora.to_number(";
        expr(e, out);
        out += ')';
    } else {
        expr(e, out);
    }
}

// An integer literal, with or without a minus sign, is already an integer in PostgreSQL and is
// printed plainly. Anything else is cut with trunc first, because the cast to int alone would
// round: 2.7 has to give 2, not 3.
void PgPrinter::intArg(const Expr& e, SqlOut& out) {
    const Expr* lit = &e;
    if (e.kind == ExprKind::Unary && textIs(e.text, "-")) lit = e.args[0].get();
    if (isPosition(*lit)) {
        expr(e, out);
        return;
    }
    out += "trunc(";
    numberArg(e, out);
    out += ")::int";
}

// Flattens a chain into one argument list, so a || b || c becomes concat(a, b, c) and not nested
// calls. first is shared by the whole recursion, so that a comma precedes each operand but the
// first. A native || is not opened up; it counts as one operand.
void PgPrinter::concatArgs(const Expr& e, SqlOut& out, bool& first) {
    if (e.kind == ExprKind::Binary && textIs(e.text, "||") && !e.native) {
        concatArgs(*e.args[0], out, first);
        concatArgs(*e.args[1], out, first);
        return;
    }
    if (!first) out += ", ";
    first = false;
    textArg(e, out);
}

void PgPrinter::binary(const Expr& e, SqlOut& out) {
    std::string_view op = e.text;
    const Expr& l = *e.args[0];
    const Expr& r = *e.args[1];
    // A native operator skips the Oracle handling and is printed by the tail of this method, which
    // also takes LIKE and the other operators that no branch here claims.
    if (!e.native) {
        const char* fn = nullptr;
        bool swap = false, days = false;  // days: a date and a number of days
        if (textIs(op, "+")) {
            if (l.type == ColType::Date && r.type != ColType::Date) {
                fn = "ora.date_add";
                days = true;
            } else if (r.type == ColType::Date && l.type != ColType::Date) {
                fn = "ora.date_add";
                swap = true;
            }
        } else if (textIs(op, "-")) {
            if (l.type == ColType::Date && r.type == ColType::Date)
                fn = "ora.date_diff";
            else if (l.type == ColType::Date) {
                fn = "ora.date_sub";
                days = true;
            }
        } else if (textIs(op, "/")) {
            // PostgreSQL's / drops the fraction between two integers: 1/2 gives 0 where Oracle
            // gives 0.5.
            fn = "ora.div";
        } else if (textIs(op, "||")) {
            // concat() skips NULLs; Oracle has no empty text
            out += "nullif(concat(";
            bool first = true;
            concatArgs(e, out, first);
            out += "), '')";
            return;
        }
        if (fn) {
            out += fn;
            out += '(';
            // The date goes first in ora.date_add, so 5 + d is turned round to ora.date_add(d, 5).
            // The number of days may be text and passes through numberArg, while d1 - d2 prints
            // both dates unconverted.
            if (swap) {
                expr(r, out);
                out += ", ";
                numberArg(l, out);
            } else if (days) {
                expr(l, out);
                out += ", ";
                numberArg(r, out);
            } else if (r.type == ColType::Date) {
                expr(l, out);
                out += ", ";
                expr(r, out);
            } else {
                numberArg(l, out);
                out += ", ";
                numberArg(r, out);
            }
            out += ')';
            return;
        }
        if (textIs(op, "+") || textIs(op, "-") || textIs(op, "*")) {
            // exact numeric arithmetic; text operands are read as numbers, as Oracle reads them, and
            // integer literals are numeric so that their sums never overflow a PostgreSQL integer
            auto operand = [&](const Expr& x) {
                // With a numeric column n, n + 1 becomes (n + 1::numeric). The cast binds tighter
                // than the arithmetic operators, so it covers just the literal.
                numberArg(x, out);
                if (isPosition(x)) out += "::numeric";
            };
            out += '(';
            operand(l);
            out += ' ';
            out += op;
            out += ' ';
            operand(r);
            out += ')';
            return;
        }
        if (isComparison(op)) {
            // Oracle compares a number with text as numbers, a date with text as dates
            auto side = [&](const Expr& x, const Expr& other) {
                // Converts the text side according to the other side's type. With a number n and a
                // text column t, n = t becomes (n = ora.to_number(t)), while n = '5' stays as it
                // is because PostgreSQL reads the bare literal as a number.
                if (x.type == ColType::Text && x.kind != ExprKind::String && other.type == ColType::Number)
                    numberArg(x, out);
                else if (x.type == ColType::Text && x.kind != ExprKind::String && other.type == ColType::Date)
                    dateArg(x, out);
                else
                    expr(x, out);
            };
            out += '(';
            side(l, r);
            out += ' ';
            out += op;
            out += ' ';
            side(r, l);
            out += ')';
            return;
        }
    }
    out += '(';
    expr(l, out);
    out += ' ';
    out += op;
    out += ' ';
    expr(r, out);
    if (textIs(op, "LIKE")) {
        // Oracle's LIKE has no escape character unless one is given
        out += " ESCAPE ";
        // PostgreSQL takes the backslash as escape when the clause is absent, so the clause is
        // printed in either case; a third operand holds the character the statement names.
        if (e.args.size() > 2)
            expr(*e.args[2], out);
        else
            out += "''";
    }
    out += ')';
}

void PgPrinter::expr(const Expr& e, SqlOut& out) {
    // A true result means the node is already written; going on would print it twice.
    if (neutralExpr(e, out)) return;
    switch (e.kind) {
    case ExprKind::Null:
        out += "NULL";
        return;
    case ExprKind::Number:
        out += e.text;
        return;
    case ExprKind::String:
        stringLit(e.text, out);
        return;
    case ExprKind::DateLit:
        // An Oracle DATE carries a time of day, which PostgreSQL's date type would drop.
        out += "TIMESTAMP ";
        stringLit(e.text, out);
        return;
    case ExprKind::Star:
        fail(e, "'*' is not allowed here");
    case ExprKind::Unary:
        if (textIs(e.text, "NOT")) {
            out += "(NOT ";
            expr(*e.args[0], out);
            out += ')';
        } else {
            // The blank after the sign keeps it apart from what follows, since two minus signs in
            // a row start an SQL comment.
            out += "(- ";
            numberArg(*e.args[0], out);
            out += ')';
        }
        return;
    case ExprKind::Binary:
        binary(e, out);
        return;
    case ExprKind::Column:
    case ExprKind::IsNull:
    case ExprKind::Between:
    case ExprKind::InList:
    case ExprKind::InSelect:
    case ExprKind::Exists:
    case ExprKind::ScalarSelect:
    case ExprKind::Case:
        return;  // printed by neutralExpr
    case ExprKind::Function: {
        const PgFunctions::Emit* emit = PgFunctions::find(e.text);
        if (!emit) fail(e, "function " + e.text + " has no PostgreSQL form");
        (*emit)(*this, e, out);
        return;
    }
    case ExprKind::SysDate:
        out += "ora.sysdate()";
        return;
    case ExprKind::NextVal:
        // one value per sequence and statement, bound by the executor
        out += "($";
        out += std::to_string(e.paramIndex);
        out += "::bigint)";
        return;
    case ExprKind::RowId:
        // The dot is printed whatever the qualifier holds, so the node must name its table or
        // alias.
        ident(e.qualifier, out);
        out += ".ctid";
        return;
    case ExprKind::Internal:
        if (textIs(e.text, "path_step")) {
            out += "ora.path_step(";
            expr(*e.args[0], out);
            out += ')';
        } else if (textIs(e.text, "path_append")) {
            out += '(';
            // This is PostgreSQL's own ||, which gives NULL when either side is NULL, unlike the
            // concat form that binary writes.
            expr(*e.args[0], out);
            out += " || ";
            expr(*e.args[1], out);
            out += ')';
        } else if (textIs(e.text, "path_excludes")) {
            // strpos returns 0 when the second text does not occur in the first, so the test holds
            // while the path does not yet contain it.
            out += "(strpos(";
            expr(*e.args[0], out);
            out += ", ";
            expr(*e.args[1], out);
            out += ") = 0)";
        } else {
            fail(e, "internal operation " + e.text + " has no PostgreSQL form");
        }
        return;
    case ExprKind::Prior:
        fail(e, "PRIOR is only allowed in CONNECT BY");
    case ExprKind::RowNum:
        fail(e, "ROWNUM is not supported here");
    case ExprKind::Level:
        fail(e, "LEVEL is not supported here");
    }
}

void PgPrinter::tableRef(const TableRef& r, SqlOut& out) {
    if (r.kind == TableRef::Kind::Subquery) {
        out += '(';
        select(*r.sub, out);
        out += ") AS ";
        if (r.alias.empty()) {
            // PostgreSQL names every derived table
            out += "\"_d";
            out += std::to_string(++derived_);
            out += '"';
        } else {
            ident(r.alias, out);
        }
    } else if (r.kind == TableRef::Kind::Dual) {
        // PostgreSQL has no DUAL; one row with the column DUMMY stands in for it, so both SELECT 1
        // FROM DUAL and a reference to DUMMY work.
        out += "(SELECT 'X' AS \"DUMMY\") AS \"DUAL\"";
    } else {
        ident(r.name, out);
        if (!r.alias.empty() && r.alias != r.name) {
            out += " AS ";
            ident(r.alias, out);
        }
    }
}

// A single query: the clerk's order is a key over the item's own expression (PostgreSQL reads
// result names only as bare ORDER BY names).
void PgPrinter::orderBy(const Select& s, SqlOut& out) {
    out += " ORDER BY ";
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
        if (i) out += ", ";
        const OrderItem& o = s.orderBy[i];
        const Expr& e = *o.expr;
        const bool byName = e.kind == ExprKind::Column && (e.qualifier.empty() || e.native);
        if (gbkOrder(orderType(s, o))) {
            // Inside a function call PostgreSQL would read 2 as a constant and a result name as an
            // input column, so both are replaced by the item's expression. SELECT a || b AS n
            // ordered by n thus sorts by ora.gbk_key over the concat itself. An expression of
            // another shape gets k = 0 and is printed directly.
            size_t k = isPosition(e) || byName ? namedItem(s, o) : 0;
            out += "ora.gbk_key(";
            if (k)
                expr(*s.cores[0].items[k - 1].expr, out);
            else if (byName)
                ident(e.text, out);
            else
                expr(e, out);
            out += ')';
        } else if (byName) {
            ident(e.text, out);
        } else {
            expr(e, out);
        }
        orderDirection(o, out);
    }
}

// A compound or DISTINCT query ordered by text: the rows come from a derived table whose columns are
// named by position, and the order keys read those columns.
void PgPrinter::orderByResultColumns(const Select& s, SqlOut& out) {
    const SelectCore& first = s.cores[0];
    out += "SELECT ";
    // Result columns may share a name or clash with each other, so inside they are called _1, _2
    // and so on, and this outer list gives them their output names back.
    for (size_t i = 0; i < first.items.size(); ++i) {
        if (i) out += ", ";
        out += "\"_o\".\"_";
        out += std::to_string(i + 1);
        out += "\" AS ";
        ident(itemName(first.items[i]), out);
    }
    out += " FROM (";
    setBody(s, out);
    out += ") AS \"_o\"(";
    for (size_t i = 0; i < first.items.size(); ++i) {
        if (i) out += ", ";
        out += "\"_";
        out += std::to_string(i + 1);
        out += '"';
    }
    out += ") ORDER BY ";
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
        if (i) out += ", ";
        const OrderItem& o = s.orderBy[i];
        size_t k = namedItem(s, o);
        // The order keys can only read columns of the derived table, so an item that matches none
        // of them is refused instead of guessed.
        if (!k) fail(*o.expr, "ORDER BY of a compound or DISTINCT query must name a result column");
        const bool key = gbkOrder(first.items[k - 1].expr->type);
        if (key) out += "ora.gbk_key(";
        out += "\"_o\".\"_";
        out += std::to_string(k);
        out += '"';
        if (key) out += ')';
        orderDirection(o, out);
    }
}

void PgPrinter::select(const Select& s, SqlOut& out) {
    bool wrap = false;
    // PostgreSQL sorts a compound query only by plain result columns, and a DISTINCT one only by
    // expressions in its select list, so a key function cannot be added there directly. One text
    // item in the ORDER BY is enough to wrap the query.
    if (!s.orderBy.empty() && (s.cores.size() > 1 || s.cores[0].distinct))
        for (const OrderItem& o : s.orderBy)
            if (gbkOrder(orderType(s, o))) wrap = true;
    if (wrap) {
        orderByResultColumns(s, out);
    } else {
        setBody(s, out);
        if (!s.orderBy.empty()) orderBy(s, out);
    }
    // Printed after the order in both forms, so the limit cuts the sorted rows. A negative limit
    // means none, while 0 is a real limit that returns no rows.
    if (s.limit >= 0) {
        out += " LIMIT ";
        out += std::to_string(s.limit);
    }
}

}  // namespace sqlt
