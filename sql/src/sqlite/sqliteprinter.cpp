#include "sqliteprinter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../lexer.h"
#include "sqlitefunctions.h"

namespace sqlt {

using namespace ast;

void SqlitePrinter::fail(const Expr& e, const std::string& what) const { Lexer::fail(text_, e.pos, e.text, what); }

namespace {

// Whether any byte of w is c: the classic test for a zero byte, exact for the question "any".
bool hasByte(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (0x0101010101010101ull * c);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

bool hasByte32(uint32_t w, unsigned char c) {
    const uint32_t x = w ^ (0x01010101u * c);
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// Copies s to p when it holds no q, eight (or four) bytes at a time with loads inside s; the last
// load may overlap the one before. False when s holds q (p is then partly written).
bool copyWithout(std::string_view s, unsigned char q, char* p) {
    const char* d = s.data();
    const size_t n = s.size();
    if (n >= 8) {
        for (size_t i = 0;; i += 8) {
            if (i + 8 > n) i = n - 8;
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            if (hasByte(w, q)) return false;
            std::memcpy(p + i, &w, 8);
            if (i + 8 == n) return true;
        }
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, d, 4);
        std::memcpy(&b, d + n - 4, 4);
        if (hasByte32(a, q) || hasByte32(b, q)) return false;
        std::memcpy(p, &a, 4);
        std::memcpy(p + n - 4, &b, 4);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(d[i]) == q) return false;
        p[i] = d[i];
    }
    return true;
}

void quoted(std::string_view s, char q, SqlOut& out) {
    // worst case every character is the quote and is doubled
    char* p = out.reserve(2 * s.size() + 2);
    *p++ = q;
    if (copyWithout(s, static_cast<unsigned char>(q), p)) {
        p += s.size();
    } else {
        for (char c : s) {
            if (c == q) *p++ = q;
            *p++ = c;
        }
    }
    *p++ = q;
    out.advance(p);
}

}  // namespace

void SqlitePrinter::ident(std::string_view name, SqlOut& out) { quoted(name, '"', out); }

void SqlitePrinter::stringLit(std::string_view s, SqlOut& out) { quoted(s, '\'', out); }

void SqlitePrinter::collateText(const Expr& e, SqlOut& out) const {
    if (order_ != TextOrder::Gbk || e.type != ColType::Text) return;
    out += " COLLATE ";
    out += kGbkCollation;
}

void SqlitePrinter::call(const char* fn, const Expr& e, SqlOut& out, size_t firstArg) {
    out += fn;
    out += '(';
    for (size_t i = firstArg; i < e.args.size(); ++i) {
        if (i > firstArg) out += ", ";
        expr(*e.args[i], out);
    }
    out += ')';
}

void SqlitePrinter::concatArgs(const Expr& e, SqlOut& out, bool& first) {
    if (e.kind == ExprKind::Binary && textIs(e.text, "||") && !e.native) {
        concatArgs(*e.args[0], out, first);
        concatArgs(*e.args[1], out, first);
        return;
    }
    if (!first) out += ", ";
    first = false;
    expr(e, out);
}

void SqlitePrinter::binary(const Expr& e, SqlOut& out) {
    std::string_view op = e.text;
    const Expr& l = *e.args[0];
    const Expr& r = *e.args[1];
    if (!e.native) {
        const char* fn = nullptr;
        bool swap = false;
        if (textIs(op, "+")) {
            if (l.type == ColType::Date && r.type != ColType::Date) fn = "ora_date_add";
            else if (r.type == ColType::Date && l.type != ColType::Date) { fn = "ora_date_add"; swap = true; }
            else fn = "ora_add";
        } else if (textIs(op, "-")) {
            if (l.type == ColType::Date && r.type == ColType::Date) fn = "ora_date_diff";
            else if (l.type == ColType::Date && r.type == ColType::Number) fn = "ora_date_sub";
            else fn = "ora_sub";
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
    out += '(';
    expr(l, out);
    out += ' ';
    out += op;
    out += ' ';
    expr(r, out);
    if (textIs(op, "LIKE") && e.args.size() > 2) {
        out += " ESCAPE ";
        expr(*e.args[2], out);
    }
    out += ')';
}

void SqlitePrinter::expr(const Expr& e, SqlOut& out) {
    switch (e.kind) {
        case ExprKind::Null: out += "NULL"; return;
        case ExprKind::Number: out += e.text; return;
        case ExprKind::String:
        case ExprKind::DateLit: stringLit(e.text, out); return;
        case ExprKind::Column:
            if (!e.qualifier.empty()) {
                ident(e.qualifier, out);
                out += '.';
            }
            ident(e.text, out);
            return;
        case ExprKind::Star: fail(e, "'*' is not allowed here");
        case ExprKind::Unary:
            if (textIs(e.text, "NOT")) {
                out += "(NOT ";
                expr(*e.args[0], out);
                out += ')';
            } else {
                out += "(- ";
                expr(*e.args[0], out);
                out += ')';
            }
            return;
        case ExprKind::Binary: binary(e, out); return;
        case ExprKind::IsNull:
            out += '(';
            expr(*e.args[0], out);
            out += e.negated ? " IS NOT NULL)" : " IS NULL)";
            return;
        case ExprKind::Between:
            out += '(';
            expr(*e.args[0], out);
            out += e.negated ? " NOT BETWEEN " : " BETWEEN ";
            expr(*e.args[1], out);
            out += " AND ";
            expr(*e.args[2], out);
            out += ')';
            return;
        case ExprKind::InList:
            out += '(';
            expr(*e.args[0], out);
            out += e.negated ? " NOT IN (" : " IN (";
            for (size_t i = 1; i < e.args.size(); ++i) {
                if (i > 1) out += ", ";
                expr(*e.args[i], out);
            }
            out += "))";
            return;
        case ExprKind::InSelect:
            out += '(';
            expr(*e.args[0], out);
            out += e.negated ? " NOT IN (" : " IN (";
            select(*e.sub, out);
            out += "))";
            return;
        case ExprKind::Exists:
            out += e.negated ? "(NOT EXISTS (" : "(EXISTS (";
            select(*e.sub, out);
            out += "))";
            return;
        case ExprKind::ScalarSelect:
            out += '(';
            select(*e.sub, out);
            out += ')';
            return;
        case ExprKind::Case: {
            out += "CASE";
            size_t i = 0;
            if (e.hasOperand) {
                out += ' ';
                expr(*e.args[0], out);
                i = 1;
            }
            size_t end = e.args.size() - (e.hasElse ? 1 : 0);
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
            return;
        }
        case ExprKind::Function: {
            const SqliteFunctions::Emit* emit = SqliteFunctions::find(e.text);
            if (!emit) fail(e, "function " + e.text + " has no SQLite form");
            (*emit)(*this, e, out);
            return;
        }
        case ExprKind::SysDate: out += "ora_sysdate()"; return;
        case ExprKind::NextVal:
            out += '?';
            out += std::to_string(e.paramIndex);
            return;
        case ExprKind::RowId:
            ident(e.qualifier, out);
            out += ".rowid";
            return;
        case ExprKind::Internal:
            if (textIs(e.text, "path_step")) {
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
                out += "(instr(";
                expr(*e.args[0], out);
                out += ", ";
                expr(*e.args[1], out);
                out += ") = 0)";
            } else {
                fail(e, "internal operation " + e.text + " has no SQLite form");
            }
            return;
        case ExprKind::Prior: fail(e, "PRIOR is only allowed in CONNECT BY");
        case ExprKind::RowNum: fail(e, "ROWNUM is not supported here");
        case ExprKind::Level: fail(e, "LEVEL is not supported here");
    }
}

void SqlitePrinter::core(const SelectCore& c, SqlOut& out) {
    out += "SELECT ";
    if (c.distinct) out += "DISTINCT ";
    for (size_t i = 0; i < c.items.size(); ++i) {
        if (i) out += ", ";
        const SelectItem& it = c.items[i];
        expr(*it.expr, out);
        const std::string_view name = it.alias.empty() ? it.outputName.sv() : std::string_view(it.alias);
        if (!name.empty()) {
            out += " AS ";
            ident(name, out);
        }
    }
    bool dual = c.from.size() == 1 && c.from[0].kind == TableRef::Kind::Dual;
    if (!dual && !c.from.empty()) {
        out += " FROM ";
        for (size_t i = 0; i < c.from.size(); ++i) {
            const TableRef& r = c.from[i];
            switch (r.join) {
                case JoinType::First: break;
                case JoinType::Comma: out += ", "; break;
                case JoinType::Inner: out += " JOIN "; break;
                case JoinType::Left: out += " LEFT JOIN "; break;
                case JoinType::Right: out += " RIGHT JOIN "; break;
                case JoinType::Full: out += " FULL JOIN "; break;
                case JoinType::Cross: out += " CROSS JOIN "; break;
            }
            if (r.kind == TableRef::Kind::Subquery) {
                out += '(';
                select(*r.sub, out);
                out += ')';
            } else {
                ident(r.name, out);
            }
            if (!r.alias.empty() && (r.kind == TableRef::Kind::Subquery || r.alias != r.name)) {
                out += " AS ";
                ident(r.alias, out);
            }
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

void SqlitePrinter::select(const Select& s, SqlOut& out) {
    if (!s.with.empty()) {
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
            switch (s.ops[i - 1]) {
                case SetOp::Union: out += " UNION "; break;
                case SetOp::UnionAll: out += " UNION ALL "; break;
                case SetOp::Minus: out += " EXCEPT "; break;
                case SetOp::Intersect: out += " INTERSECT "; break;
            }
        }
        core(s.cores[i], out);
    }
    if (!s.orderBy.empty()) {
        out += " ORDER BY ";
        for (size_t i = 0; i < s.orderBy.size(); ++i) {
            if (i) out += ", ";
            const OrderItem& o = s.orderBy[i];
            if (o.expr->kind == ExprKind::Column && o.expr->qualifier.empty())
                ident(o.expr->text, out);
            else
                expr(*o.expr, out);
            // ORDER BY K names the K-th result column
            const bool position = o.expr->kind == ExprKind::Number && std::string_view(o.expr->text).find_first_not_of("0123456789") ==
                                                                              std::string_view::npos;
            const size_t k = position ? std::strtoul(o.expr->text.str().c_str(), nullptr, 10) : 0;
            if (!position) {
                collateText(*o.expr, out);
            } else if (order_ == TextOrder::Gbk && k >= 1 && k <= s.resultTypes.size() &&
                       s.resultTypes[k - 1] == ColType::Text) {
                out += " COLLATE ";
                out += kGbkCollation;
            }
            out += o.desc ? " DESC" : " ASC";
            // Oracle puts NULLs last ascending and first descending.
            int nulls = o.nulls ? o.nulls : (o.desc ? 1 : 2);
            out += nulls == 1 ? " NULLS FIRST" : " NULLS LAST";
        }
    }
    if (s.limit >= 0) {
        out += " LIMIT ";
        out += std::to_string(s.limit);
    }
}

std::string SqlitePrinter::print(const Statement& st) {
    SqlOut out;
    switch (st.kind) {
        case Statement::Kind::Select: select(*st.select, out); break;
        case Statement::Kind::Insert:
            out += "INSERT INTO ";
            ident(st.table, out);
            out += " (";
            for (size_t i = 0; i < st.columns.size(); ++i) {
                if (i) out += ", ";
                ident(st.columns[i], out);
            }
            out += ") ";
            if (st.select) {
                select(*st.select, out);
            } else {
                out += "VALUES ";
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
            if (st.alias != st.table) {
                out += " AS ";
                ident(st.alias, out);
            }
            out += " SET ";
            for (size_t i = 0; i < st.assignments.size(); ++i) {
                if (i) out += ", ";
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
