/*
 * Prints an expression tree or a select as SQLite SQL, appending everything to one SqlOut. Each
 * node is first offered to neutralExpr; what that declines is switched on by kind, with operators
 * going to binary() and function calls to the closures from SqliteFunctions::find, which come back
 * into expr() for their arguments. The node's native flag and the operand types decide between a
 * plain operator and an ora_* call. The text order held by the printer decides where COLLATE is
 * added, both in ORDER BY and inside aggregates.
 */
#include "sqliteprinter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../lexer.h"
#include "sqlitefunctions.h"

namespace sqlt {

using namespace ast;

// Writes a suffix, so call it directly after printing e. An expression whose type is not known to
// be Text gets none.
void SqlitePrinter::collateText(const Expr& e, SqlOut& out) const {
    if (order_ != TextOrder::Gbk || e.type != ColType::Text) return;
    out += " COLLATE ";
    out += kGbkCollation;
}

void SqlitePrinter::concatArgs(const Expr& e, SqlOut& out, bool& first) {
    // Flattens nested concatenations into one argument list: (a || b) || c becomes ora_concat(a,
    // b, c). A native || is kept whole as a single argument.
    if (e.kind == ExprKind::Binary && textIs(e.text, "||") && !e.native) {
        concatArgs(*e.args[0], out, first);
        concatArgs(*e.args[1], out, first);
        return;
    }
    if (!first) out += ", ";
    // Shared by reference through the whole recursion, so commas fall between leaves however deep
    // they sit.
    first = false;
    expr(e, out);
}

void SqlitePrinter::binary(const Expr& e, SqlOut& out) {
    std::string_view op = e.text;
    const Expr& l = *e.args[0];
    const Expr& r = *e.args[1];
    // A native node skips the rewriting and is printed with its own operator.
    if (!e.native) {
        const char* fn = nullptr;
        bool swap = false;
        if (textIs(op, "+")) {
            if (l.type == ColType::Date && r.type != ColType::Date)
                fn = "ora_date_add";
            else if (r.type == ColType::Date && l.type != ColType::Date) {
                // The date always goes first: 1 + d prints ora_date_add(d, 1). Two dates, or no
                // known date, fall to ora_add.
                fn = "ora_date_add";
                swap = true;
            } else
                fn = "ora_add";
        } else if (textIs(op, "-")) {
            // A date minus an operand of unknown type matches neither date form and is left to
            // ora_sub.
            if (l.type == ColType::Date && r.type == ColType::Date)
                fn = "ora_date_diff";
            else if (l.type == ColType::Date && r.type == ColType::Number)
                fn = "ora_date_sub";
            else
                fn = "ora_sub";
        } else if (textIs(op, "*")) {
            fn = "ora_mul";
        } else if (textIs(op, "/")) {
            fn = "ora_div";
        } else if (textIs(op, "||")) {
            out += "ora_concat(";
            bool first = true;
            concatArgs(e, out, first);
            out += ')';
            return;
        }
        // Operators without a runtime function, such as comparisons, leave fn null and are printed
        // infix below.
        if (fn) {
            out += fn;
            out += '(';
            expr(swap ? r : l, out);
            out += ", ";
            expr(swap ? l : r, out);
            out += ')';
            return;
        }
    }
    // The parentheses keep the tree's grouping whatever SQLite's operator precedence is.
    out += '(';
    expr(l, out);
    out += ' ';
    out += op;
    out += ' ';
    expr(r, out);
    // LIKE carries its escape character as an optional third argument.
    if (textIs(op, "LIKE") && e.args.size() > 2) {
        out += " ESCAPE ";
        expr(*e.args[2], out);
    }
    out += ')';
}

void SqlitePrinter::expr(const Expr& e, SqlOut& out) {
    if (neutralExpr(e, out)) return;
    switch (e.kind) {
    case ExprKind::Null:
        out += "NULL";
        return;
    case ExprKind::Number:
        out += e.text;
        return;
    case ExprKind::String:
    case ExprKind::DateLit:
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
            // The space keeps an operand that begins with a minus from forming --, which starts a
            // comment in SQL.
            out += "(- ";
            expr(*e.args[0], out);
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
        const SqliteFunctions::Emit* emit = SqliteFunctions::find(e.text);
        // fail must not return, as emit is dereferenced next.
        if (!emit) fail(e, "function " + e.text + " has no SQLite form");
        (*emit)(*this, e, out);
        return;
    }
    case ExprKind::SysDate:
        out += "ora_sysdate()";
        return;
    case ExprKind::NextVal:
        // A numbered parameter: paramIndex 3 prints ?3, and the value is supplied when the
        // statement is bound.
        out += '?';
        out += std::to_string(e.paramIndex);
        return;
    case ExprKind::RowId:
        ident(e.qualifier, out);
        out += ".rowid";
        return;
    case ExprKind::Internal:
        if (textIs(e.text, "path_step")) {
            // Pads to 19 digits, the width of the largest signed 64-bit integer, and ends with a
            // slash: 42 becomes 0000000000000000042/. Non-negative steps therefore sort as text in
            // numeric order, and step 1 is not found inside step 11.
            out += "printf('%019d/', ";
            expr(*e.args[0], out);
            out += ')';
        } else if (textIs(e.text, "path_append")) {
            out += '(';
            expr(*e.args[0], out);
            out += " || ";
            expr(*e.args[1], out);
            out += ')';
        } else if (textIs(e.text, "path_excludes")) {
            // True when the second text does not occur in the first; NULL if either is NULL.
            out += "(instr(";
            expr(*e.args[0], out);
            out += ", ";
            expr(*e.args[1], out);
            out += ") = 0)";
        } else {
            fail(e, "internal operation " + e.text + " has no SQLite form");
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

void SqlitePrinter::select(const Select& s, SqlOut& out) {
    setBody(s, out);
    if (!s.orderBy.empty()) {
        out += " ORDER BY ";
        for (size_t i = 0; i < s.orderBy.size(); ++i) {
            if (i) out += ", ";
            const OrderItem& o = s.orderBy[i];
            // A bare name is written without going through expr(), so SQLite can match it to a
            // result column's alias.
            if (o.expr->kind == ExprKind::Column && o.expr->qualifier.empty())
                ident(o.expr->text, out);
            else
                expr(*o.expr, out);
            // ORDER BY K names the K-th result column
            const bool position =
                o.expr->kind == ExprKind::Number &&
                std::string_view(o.expr->text).find_first_not_of("0123456789") == std::string_view::npos;
            // 0 stands for "not a position"; a literal ORDER BY 0 also gives 0 and gets no
            // collation.
            const size_t k = position ? std::strtoul(o.expr->text.str().c_str(), nullptr, 10) : 0;
            if (!position) {
                collateText(*o.expr, out);
            } else if (order_ == TextOrder::Gbk && k >= 1 && k <= s.resultTypes.size() &&
                       s.resultTypes[k - 1] == ColType::Text) {
                // The literal itself is a number, so the collation follows the type of the column
                // it points to: for ORDER BY 2 that is resultTypes[1].
                out += " COLLATE ";
                out += kGbkCollation;
            }
            // The direction has to follow COLLATE in SQLite's grammar.
            orderDirection(o, out);
        }
    }
    // A negative limit means none; 0 is printed and returns no rows.
    if (s.limit >= 0) {
        out += " LIMIT ";
        out += std::to_string(s.limit);
    }
}

}  // namespace sqlt
