/*
 * Carries equalities of a WHERE clause into the scalar sub-queries compared in the same clause.
 * Given T.c = 5 and T.d = (select ... T.c ...) joined by AND, the inner T.c becomes 5, while the
 * outer equality stays. For each core runCore collects the equalities as Stand entries and narrow
 * applies them to a sub-query.
 */
#include "equalitypass.h"

#include <vector>

#include "treewalk.h"

namespace sqlt {

using namespace ast;

namespace {

// Collects the terms that must all hold for a row to pass. An OR stays one part, since an equality
// under it need not hold.
void conjuncts(ExprPtr& e, std::vector<ExprPtr*>& out) {
    if (e->kind == ExprKind::Binary && !e->native && e->text == "AND") {
        conjuncts(e->args[0], out);
        conjuncts(e->args[1], out);
    } else {
        out.push_back(&e);
    }
}

bool isSourceOf(const SelectCore& core, std::string_view alias) {
    for (const TableRef& ref : core.from)
        if (ref.alias == alias) return true;
    return false;
}

bool isEquality(const Expr& e) {
    return e.kind == ExprKind::Binary && !e.native && e.text == "=";
}

// A value that may stand for the column: a column of another source with the same type, or a
// literal of the column's type.
bool canStandFor(const Expr& column, const Expr& value) {
    // The types must agree because a mixed comparison may convert: a Number column compared with
    // '5' gives no replacement.
    if (column.type == ColType::Unknown) return false;
    switch (value.kind) {
    case ExprKind::Column:
        return value.type == column.type && value.qualifier != column.qualifier;
    case ExprKind::String:
        return column.type == ColType::Text;
    case ExprKind::Number:
        return column.type == ColType::Number;
    default:
        return false;
    }
}

// Copies no arguments or sub-query; canStandFor lets through only columns and literals, which have
// none.
ExprPtr copyOf(const Expr& e) {
    auto c = std::make_unique<Expr>(e.kind, e.pos, e.text);
    c->qualifier = e.qualifier;
    c->quoted = e.quoted;
    c->type = e.type;
    return c;
}

// Also takes in derived tables, WITH queries and nested sub-queries. Duplicates do no harm, as the
// list is only searched.
void collectAliases(Select& sel, std::vector<std::string_view>& out) {
    auto fromOf = [&](Select& s) {
        for (SelectCore& core : s.cores)
            for (TableRef& ref : core.from) {
                out.push_back(ref.alias);
                if (ref.sub) collectAliases(*ref.sub, out);
            }
    };
    fromOf(sel);
    for (Cte& c : sel.with) collectAliases(*c.query, out);
    TreeWalk::select(sel, [&](ExprPtr& e) {
        if (e->sub) fromOf(*e->sub);
    });
}

// Both point into the WHERE tree of the core at hand. narrow replaces nodes only inside a
// sub-query, so these stay valid while it runs.
struct Stand {
    const Expr* column;  // T.c of "T.c = value"
    const Expr* value;
};

void narrow(Select& sub, std::string_view target, const std::vector<Stand>& stands) {
    // A sub-query that names the target's alias or a replacement's alias itself could mean another
    // source by it; leave such a sub-query as written.
    std::vector<std::string_view> aliases;
    collectAliases(sub, aliases);
    for (std::string_view a : aliases) {
        if (a == target) return;
        for (const Stand& s : stands)
            if (s.value->kind == ExprKind::Column && s.value->qualifier == a) return;
    }
    TreeWalk::select(sub, [&](ExprPtr& e) {
        if (e->kind != ExprKind::Column || e->qualifier != target) return;
        const Expr* best = nullptr;
        for (const Stand& s : stands) {
            if (s.column->text != e->text) continue;
            // A literal beats a column, otherwise the first found stays: with T.c = U.c and T.c =
            // 5, T.c becomes 5.
            if (!best || (best->kind == ExprKind::Column && s.value->kind != ExprKind::Column)) best = s.value;
        }
        // Each reference gets its own copy, as one value may replace several.
        if (best) e = copyOf(*best);
    });
}

void runCore(SelectCore& core) {
    if (!core.where) return;
    std::vector<ExprPtr*> parts;
    conjuncts(core.where, parts);
    std::vector<Stand> stands;
    for (ExprPtr* p : parts) {
        Expr& e = **p;
        if (!isEquality(e)) continue;
        // Both sides are tried, so T.c = U.c gives two entries: U.c for T.c and T.c for U.c.
        for (int side = 0; side < 2; ++side) {
            const Expr& col = *e.args[side];
            const Expr& val = *e.args[1 - side];
            if (col.kind == ExprKind::Column && isSourceOf(core, col.qualifier) && canStandFor(col, val))
                stands.push_back({&col, &val});
        }
    }
    if (stands.empty()) return;
    for (ExprPtr* p : parts) {
        Expr& e = **p;
        if (!isEquality(e)) continue;
        for (int side = 0; side < 2; ++side) {
            Expr& col = *e.args[side];
            Expr& other = *e.args[1 - side];
            if (col.kind != ExprKind::Column || other.kind != ExprKind::ScalarSelect || !other.sub) continue;
            if (!isSourceOf(core, col.qualifier)) continue;
            // Only equalities on the source compared with this sub-query are used. Rows that break
            // them fail the WHERE anyway, so the changed sub-query cannot alter the result.
            std::vector<Stand> mine;
            for (const Stand& s : stands)
                if (s.column->qualifier == col.qualifier) mine.push_back(s);
            if (!mine.empty()) narrow(*other.sub, col.qualifier, mine);
        }
    }
}

void runSelect(Select& sel) {
    // WITH queries and derived tables come before the core that reads them.
    for (Cte& c : sel.with) runSelect(*c.query);
    for (SelectCore& core : sel.cores) {
        for (TableRef& ref : core.from)
            if (ref.sub) runSelect(*ref.sub);
        runCore(core);
    }
}

}  // namespace

void EqualityPass::run(Statement& st) {
    // Inner queries first, so a sub-query narrowed inside is seen as it will be printed.
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->sub) runSelect(*e->sub);
    });
    if (st.select) runSelect(*st.select);
}

}  // namespace sqlt
