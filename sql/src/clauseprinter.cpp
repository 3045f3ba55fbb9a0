/*
 * Turns a bound statement tree into SQL text, appending to one SqlOut from left to right. print
 * writes the statement frame, setBody the WITH list and the set operations, core a single query
 * block, and neutralExpr the expression forms that it can write itself. Nested expressions and
 * queries go through expr and select, so these methods call each other recursively. Names are
 * written exactly as the tree holds them, so they must have been resolved beforehand.
 */
#include "clauseprinter.h"

#include "lexer.h"

namespace sqlt {

using namespace ast;

void ClausePrinter::fail(const Expr& e, const std::string& what) const {
    Lexer::fail(text_, e.pos, e.text, what);
}

// Each identifier is quoted, so reserved words and unusual characters work as names.
void ClausePrinter::ident(std::string_view name, SqlOut& out) {
    appendQuoted(name, '"', out);
}

void ClausePrinter::stringLit(std::string_view s, SqlOut& out) {
    appendQuoted(s, '\'', out);
}

// The view points into the item, so it is valid only while the item lives unchanged. An empty
// result means that core writes no AS.
std::string_view ClausePrinter::itemName(const SelectItem& it) {
    return it.alias.empty() ? it.outputName.sv() : std::string_view(it.alias);
}

// Writes a function call and can leave out leading arguments: with arguments a, b, c and firstArg
// 1 the result is fn(b, c). If none are left, the parentheses stay empty.
void ClausePrinter::call(const char* fn, const Expr& e, SqlOut& out, size_t firstArg) {
    out += fn;
    out += '(';
    for (size_t i = firstArg; i < e.args.size(); ++i) {
        if (i > firstArg) out += ", ";
        expr(*e.args[i], out);
    }
    out += ')';
}

// Returns true if it wrote the expression. On false nothing has been appended, so the caller can
// still write the node in its own way. Conditions are wrapped in parentheses so that they keep
// their grouping inside a larger expression.
bool ClausePrinter::neutralExpr(const Expr& e, SqlOut& out) {
    switch (e.kind) {
    case ExprKind::Column:
        // Columns of an unnamed sub-query have no qualifier.
        if (!e.qualifier.empty()) {
            ident(e.qualifier, out);
            out += '.';
        }
        ident(e.text, out);
        return true;
    case ExprKind::IsNull:
        out += '(';
        expr(*e.args[0], out);
        out += e.negated ? " IS NOT NULL)" : " IS NULL)";
        return true;
    case ExprKind::Between:
        out += '(';
        expr(*e.args[0], out);
        out += e.negated ? " NOT BETWEEN " : " BETWEEN ";
        expr(*e.args[1], out);
        out += " AND ";
        expr(*e.args[2], out);
        out += ')';
        return true;
    case ExprKind::InList:
        out += '(';
        expr(*e.args[0], out);
        out += e.negated ? " NOT IN (" : " IN (";
        // args[0] is the tested value, already written; the list starts at 1.
        for (size_t i = 1; i < e.args.size(); ++i) {
            if (i > 1) out += ", ";
            expr(*e.args[i], out);
        }
        out += "))";
        return true;
    case ExprKind::InSelect:
        out += '(';
        if (e.args.size() > 1) out += '(';  // a row value
        for (size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += ", ";
            expr(*e.args[i], out);
        }
        if (e.args.size() > 1) out += ')';
        out += e.negated ? " NOT IN (" : " IN (";
        select(*e.sub, out);
        out += "))";
        return true;
    case ExprKind::Exists:
        out += e.negated ? "(NOT EXISTS (" : "(EXISTS (";
        select(*e.sub, out);
        out += "))";
        return true;
    case ExprKind::ScalarSelect:
        out += '(';
        select(*e.sub, out);
        out += ')';
        return true;
    case ExprKind::Case: {
        out += "CASE";
        size_t i = 0;
        if (e.hasOperand) {
            out += ' ';
            expr(*e.args[0], out);
            i = 1;
        }
        // end excludes the ELSE value, which sits last in args. With an operand, one pair and an
        // ELSE, args has 4 entries and end is 3: the loop writes entries 1 and 2, and entry 3
        // follows as ELSE. END closes the form, so it needs no parentheses.
        const size_t end = e.args.size() - (e.hasElse ? 1 : 0);
        for (; i + 1 < end; i += 2) {
            out += " WHEN ";
            expr(*e.args[i], out);
            out += " THEN ";
            expr(*e.args[i + 1], out);
        }
        if (e.hasElse) {
            out += " ELSE ";
            expr(*e.args.back(), out);
        }
        out += " END";
        return true;
    }
    default:
        return false;
    }
}

void ClausePrinter::tableRef(const TableRef& r, SqlOut& out) {
    if (r.kind == TableRef::Kind::Subquery) {
        out += '(';
        select(*r.sub, out);
        out += ')';
    } else {
        ident(r.name, out);
    }
    // A table whose alias equals its name needs no AS, since columns can be qualified by the name
    // itself. A sub-query has no name to fall back on, so its alias is written whenever there is
    // one.
    if (!r.alias.empty() && (r.kind == TableRef::Kind::Subquery || r.alias != r.name)) {
        out += " AS ";
        ident(r.alias, out);
    }
}

// Writes the clauses in the order SQL demands. START WITH, CONNECT BY and ORDER BY are not written
// here.
void ClausePrinter::core(const SelectCore& c, SqlOut& out) {
    out += "SELECT ";
    if (c.distinct) out += "DISTINCT ";
    for (size_t i = 0; i < c.items.size(); ++i) {
        if (i) out += ", ";
        const SelectItem& it = c.items[i];
        expr(*it.expr, out);
        // Naming the item fixes the heading; otherwise the database would choose one for an
        // expression.
        const std::string_view name = itemName(it);
        if (!name.empty()) {
            out += " AS ";
            ident(name, out);
        }
    }
    // DUAL is Oracle's one-row table. A SELECT without FROM also yields one row, so the clause is
    // simply dropped.
    const bool dual = c.from.size() == 1 && c.from[0].kind == TableRef::Kind::Dual;
    if (!dual && !c.from.empty()) {
        out += " FROM ";
        for (const TableRef& r : c.from) {
            // The join word belongs to the table on its right and is written before it; the first
            // table has none.
            switch (r.join) {
            case JoinType::First:
                break;
            case JoinType::Comma:
                out += ", ";
                break;
            case JoinType::Inner:
                out += " JOIN ";
                break;
            case JoinType::Left:
                out += " LEFT JOIN ";
                break;
            case JoinType::Right:
                out += " RIGHT JOIN ";
                break;
            case JoinType::Full:
                out += " FULL JOIN ";
                break;
            case JoinType::Cross:
                out += " CROSS JOIN ";
                break;
            }
            tableRef(r, out);
            if (r.on) {
                out += " ON ";
                expr(*r.on, out);
            }
        }
    }
    if (c.where) {
        out += " WHERE ";
        expr(*c.where, out);
    }
    if (!c.groupBy.empty()) {
        out += " GROUP BY ";
        for (size_t i = 0; i < c.groupBy.size(); ++i) {
            if (i) out += ", ";
            expr(*c.groupBy[i], out);
        }
    }
    if (c.having) {
        out += " HAVING ";
        expr(*c.having, out);
    }
}

// Writes a query without its ORDER BY. The WITH list comes once, ahead of the first block, and
// covers all the blocks.
void ClausePrinter::setBody(const Select& s, SqlOut& out) {
    if (!s.with.empty()) {
        // RECURSIVE is also allowed when no listed query refers to itself, so the cases need not
        // be told apart.
        out += "WITH RECURSIVE ";
        for (size_t i = 0; i < s.with.size(); ++i) {
            if (i) out += ", ";
            const Cte& c = s.with[i];
            ident(c.name, out);
            out += '(';
            for (size_t k = 0; k < c.columns.size(); ++k) {
                if (k) out += ", ";
                ident(c.columns[k], out);
            }
            out += ") AS (";
            select(*c.query, out);
            out += ')';
        }
        out += ' ';
    }
    for (size_t i = 0; i < s.cores.size(); ++i) {
        if (i) {
            // ops[i - 1] stands between blocks i - 1 and i, so ops must hold one entry fewer than
            // cores.
            switch (s.ops[i - 1]) {
            case SetOp::Union:
                out += " UNION ";
                break;
            case SetOp::UnionAll:
                out += " UNION ALL ";
                break;
            case SetOp::Minus:
                // EXCEPT is the standard SQL word for Oracle's MINUS.
                out += " EXCEPT ";
                break;
            case SetOp::Intersect:
                out += " INTERSECT ";
                break;
            }
        }
        core(s.cores[i], out);
    }
}

void ClausePrinter::orderDirection(const OrderItem& o, SqlOut& out) {
    out += o.desc ? " DESC" : " ASC";
    // A nonzero o.nulls is an explicit choice, 1 for first and otherwise last. Without one,
    // Oracle's default applies: nulls rank above all values, so they come last ascending and first
    // descending. SQLite ranks them lowest, which is why the placement is always written out.
    const int nulls = o.nulls ? o.nulls : (o.desc ? 1 : 2);
    out += nulls == 1 ? " NULLS FIRST" : " NULLS LAST";
}

// Builds the whole text in a local SqlOut and returns it. Statements carry no closing semicolon.
std::string ClausePrinter::print(const Statement& st) {
    SqlOut out;
    switch (st.kind) {
    case Statement::Kind::Select:
        select(*st.select, out);
        break;
    case Statement::Kind::Insert:
        out += "INSERT INTO ";
        ident(st.table, out);
        if (!st.columns.empty()) {  // the binder names every column of a full-row insert
            out += " (";
            for (size_t i = 0; i < st.columns.size(); ++i) {
                if (i) out += ", ";
                ident(st.columns[i], out);
            }
            out += ')';
        }
        out += ' ';
        if (st.select) {
            select(*st.select, out);
        } else {
            out += "VALUES ";
            // All rows go into one VALUES list, so a multi-row insert stays one statement.
            for (size_t r = 0; r < st.rows.size(); ++r) {
                if (r) out += ", ";
                out += '(';
                for (size_t i = 0; i < st.rows[r].size(); ++i) {
                    if (i) out += ", ";
                    expr(*st.rows[r][i], out);
                }
                out += ')';
            }
        }
        break;
    case Statement::Kind::Update:
        out += "UPDATE ";
        ident(st.table, out);
        // The alias is left out when it equals the table name, so st.alias must hold a name even
        // if the statement gave none.
        if (st.alias != st.table) {
            out += " AS ";
            ident(st.alias, out);
        }
        out += " SET ";
        for (size_t i = 0; i < st.assignments.size(); ++i) {
            if (i) out += ", ";
            // The target column of SET is written without a qualifier, since it can only belong to
            // the updated table.
            ident(st.assignments[i].column, out);
            out += " = ";
            expr(*st.assignments[i].value, out);
        }
        if (st.where) {
            out += " WHERE ";
            expr(*st.where, out);
        }
        break;
    case Statement::Kind::Delete:
        out += "DELETE FROM ";
        ident(st.table, out);
        if (st.alias != st.table) {
            out += " AS ";
            ident(st.alias, out);
        }
        if (st.where) {
            out += " WHERE ";
            expr(*st.where, out);
        }
        break;
    }
    return out.text();
}

}  // namespace sqlt
