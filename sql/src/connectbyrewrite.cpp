/*
 * Replaces CONNECT BY in a select core by a recursive table that walks the rows. rewriteSelect
 * handles derived tables first, then passes each core to rewriteCore, which moves START WITH and
 * CONNECT BY into the anchor and the step of the walk and puts a derived table in place of FROM.
 * The derived table takes over the alias of the walked table, so the column references left in the
 * core stay as written; LEVEL is then turned into a column of it. Sub-queries in a statement's
 * expressions are rewritten before its main select.
 */
#include "connectbyrewrite.h"

#include "lexer.h"
#include "treewalk.h"

namespace sqlt {

using namespace ast;

namespace {

const char* const kCte = "__CB";
const char* const kParent = "__PR";
const char* const kLevel = "__LEVEL";

// name is a literal or a catalog name: both outlive the tree
ExprPtr column(std::string_view q, std::string_view name, ColType t) {
    auto e = std::make_unique<Expr>(ExprKind::Column, 0, Text::view(name));
    e->qualifier = q;
    e->quoted = true;
    e->type = t;
    return e;
}

ExprPtr rowId(std::string_view q) {
    auto e = std::make_unique<Expr>(ExprKind::RowId);
    e->qualifier = q;
    e->type = ColType::Number;
    return e;
}

ExprPtr internal(const char* name, ExprPtr a, ExprPtr b = nullptr) {
    auto e = std::make_unique<Expr>(ExprKind::Internal, 0, Text::view(name));
    e->args.push_back(std::move(a));
    if (b) e->args.push_back(std::move(b));
    return e;
}

ExprPtr number(const char* n) {
    auto e = std::make_unique<Expr>(ExprKind::Number, 0, Text::view(n));
    e->type = ColType::Number;
    return e;
}

ExprPtr binary(const char* op, ExprPtr l, ExprPtr r) {
    auto e = std::make_unique<Expr>(ExprKind::Binary, 0, Text::view(op));
    // EqualityPass passes over native nodes, so the row id joins built here are not taken for
    // equalities of the query.
    e->native = true;
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    e->type = ColType::Number;
    return e;
}

ExprPtr clone(const Expr& e);

SelectItem item(ExprPtr e, const char* alias) {
    SelectItem it;
    it.expr = std::move(e);
    it.alias = alias;
    return it;
}

// Deep copy, except that e.sub is not carried over: use it only on expressions without a
// sub-query. Null arguments stay null, so the others keep their positions.
ExprPtr clone(const Expr& e) {
    auto c = std::make_unique<Expr>(e.kind, e.pos, e.text);
    c->qualifier = e.qualifier;
    c->quoted = e.quoted;
    c->negated = e.negated;
    c->distinct = e.distinct;
    c->star = e.star;
    c->hasOperand = e.hasOperand;
    c->hasElse = e.hasElse;
    c->native = e.native;
    c->paramIndex = e.paramIndex;
    c->type = e.type;
    for (const ExprPtr& a : e.args) c->args.push_back(a ? clone(*a) : nullptr);
    return c;
}

bool hasSubquery(const Expr& e) {
    if (e.sub) return true;
    for (const ExprPtr& a : e.args)
        if (a && hasSubquery(*a)) return true;
    return false;
}

// prior X -> X of the parent row; the other columns of the walked table stay on the child row.
void resolvePrior(ExprPtr& e, const std::string& alias) {
    // Takes the owning pointer by reference because the Prior node itself gives way to its
    // operand. The operand is moved out first, since assigning to e destroys the node that held
    // it. With alias E, prior E.ID = E.MGR becomes __PR.ID = E.MGR.
    if (e->kind == ExprKind::Prior) {
        ExprPtr inner = std::move(e->args[0]);
        TreeWalk::expr(inner, [&](ExprPtr& x) {
            if (x->kind == ExprKind::Column && x->qualifier == alias) x->qualifier = kParent;
        });
        e = std::move(inner);
        return;
    }
    for (ExprPtr& a : e->args)
        if (a) resolvePrior(a, alias);
}

// prior X = (case K when L then NULL ... else Y end) can only hold where Y = prior X: say so, so the
// walk can use an index on Y instead of scanning the table for every parent.
ExprPtr impliedEquality(const Expr& cond) {
    // Expects resolvePrior to have run, as parent columns are told by their __PR qualifier. Only a
    // condition that is a single "=" qualifies; an AND of comparisons gives null.
    if (cond.kind != ExprKind::Binary || !textIs(cond.text, "=")) return nullptr;
    for (int side = 0; side < 2; ++side) {
        const Expr& p = *cond.args[side];
        const Expr& c = *cond.args[1 - side];
        if (p.kind != ExprKind::Column || p.qualifier != kParent) continue;
        if (c.kind != ExprKind::Case || !c.hasElse) continue;
        // The arguments are the operand if there is one, then WHEN/THEN pairs, then ELSE. For case
        // K when L then NULL else Y they are K, L, NULL, Y: first is 1, the loop tests index 2 and
        // stops before the ELSE at 3.
        size_t first = c.hasOperand ? 1 : 0;
        bool allNullThens = true;
        for (size_t i = first + 1; i + 1 < c.args.size(); i += 2)
            if (c.args[i]->kind != ExprKind::Null) allNullThens = false;
        const Expr& elseE = *c.args.back();
        // A NULL result equals nothing, so with every THEN null a match can come only from the
        // ELSE column.
        if (allNullThens && elseE.kind == ExprKind::Column && elseE.qualifier != kParent) {
            auto eq = std::make_unique<Expr>(ExprKind::Binary);
            eq->text = "=";
            eq->args.push_back(clone(elseE));
            eq->args.push_back(clone(p));
            return eq;
        }
    }
    return nullptr;
}

void rewriteCore(SelectCore& core, std::string_view text) {
    if (!core.connectBy) return;
    if (core.from.size() != 1 || core.from[0].kind != TableRef::Kind::Table)
        Lexer::failAt(text, core.connectPos, "CONNECT BY is supported over exactly one table");
    if (!core.groupBy.empty() || core.having)
        Lexer::failAt(text, core.connectPos, "CONNECT BY together with GROUP BY is not supported");
    TableRef& src = core.from[0];
    // src refers into core.from, which is emptied at the end.
    const std::string alias = src.alias;
    const std::string table = src.name;

    ExprPtr cond = std::move(core.connectBy);
    bool anyPrior = false;
    // Must come before resolvePrior, which removes the Prior nodes this looks for.
    TreeWalk::expr(cond, [&](ExprPtr& x) {
        if (x->kind == ExprKind::Prior) anyPrior = true;
    });
    if (!anyPrior) Lexer::failAt(text, core.connectPos, "CONNECT BY needs a PRIOR condition");
    // clone drops sub-queries and resolvePrior looks only at arguments, so neither could carry a
    // nested select over.
    if (hasSubquery(*cond)) Lexer::failAt(text, core.connectPos, "sub-queries in CONNECT BY are not supported");
    resolvePrior(cond, alias);
    // The equality is added to the condition and does not replace it: the CASE can still turn down
    // a row whose Y equals the parent's X.
    if (ExprPtr eq = impliedEquality(*cond)) {
        auto both = std::make_unique<Expr>(ExprKind::Binary);
        both->text = "AND";
        both->args.push_back(std::move(eq));
        both->args.push_back(std::move(cond));
        cond = std::move(both);
    }

    auto tableRef = [&](const std::string& a) {
        TableRef r;
        r.kind = TableRef::Kind::Table;
        r.name = table;
        r.alias = a;
        r.aliasGiven = true;
        r.table = src.table;
        return r;
    };
    auto cteRef = [&] {
        TableRef r;
        r.kind = TableRef::Kind::Table;
        r.name = kCte;
        r.alias = kCte;
        r.aliasGiven = true;
        return r;
    };

    // The walk: (row id, level, path).
    auto walk = std::make_unique<Select>();
    walk->cores.reserve(2);
    {
        // The roots, at level 1. The table keeps its alias here so that the START WITH condition
        // can be moved in as written.
        SelectCore anchor;
        anchor.items.reserve(3);
        anchor.items.push_back(item(rowId(alias), "RID"));
        anchor.items.push_back(item(number("1"), "LVL"));
        anchor.items.push_back(item(internal("path_step", rowId(alias)), "PATH"));
        anchor.from.push_back(tableRef(alias));
        anchor.where = std::move(core.startWith);  // no START WITH: every row is a root
        walk->cores.push_back(std::move(anchor));
    }
    {
        // One level down: the walk's row gives the parent's row id, __PR fetches that row for the
        // PRIOR columns, and the child joins under the original alias. A parent at level 2 gives
        // children at level 3.
        SelectCore step;
        step.items.reserve(3);
        step.from.reserve(3);
        step.items.push_back(item(rowId(alias), "RID"));
        step.items.push_back(item(binary("+", column(kCte, "LVL", ColType::Number), number("1")), "LVL"));
        step.items.push_back(item(
            internal("path_append", column(kCte, "PATH", ColType::Text), internal("path_step", rowId(alias))), "PATH"));
        step.from.push_back(cteRef());
        TableRef parent = tableRef(kParent);
        parent.join = JoinType::Inner;
        parent.on = binary("=", rowId(kParent), column(kCte, "RID", ColType::Number));
        step.from.push_back(std::move(parent));
        TableRef child = tableRef(alias);
        child.join = JoinType::Inner;
        // The condition names both __PR and the child, so the child has to come after the parent
        // in the join order.
        child.on = std::move(cond);
        step.from.push_back(std::move(child));
        // Tests the child against the path as it was before the child is appended. UNION ALL drops
        // no duplicates, so on cyclic data this test is what ends the recursion.
        step.where =
            internal("path_excludes", column(kCte, "PATH", ColType::Text), internal("path_step", rowId(alias)));
        walk->cores.push_back(std::move(step));
        walk->ops.push_back(SetOp::UnionAll);
    }

    // The walked rows: the table's columns plus the level, in depth-first order.
    auto rows = std::make_unique<Select>();
    // The column names go by position and must match the item order in both the anchor and the
    // step.
    rows->with.push_back(Cte{kCte, {"RID", "LVL", "PATH"}, std::move(walk)});
    SelectCore body;
    body.items.reserve(src.table->columns.size() + 1);
    body.from.reserve(2);
    for (const ColumnInfo& c : src.table->columns) {
        SelectItem it = item(column(alias, c.name, c.type), "");
        it.alias = c.name;
        it.aliasQuoted = true;
        body.items.push_back(std::move(it));
    }
    body.items.push_back(item(column(kCte, "LVL", ColType::Number), kLevel));
    body.from.push_back(cteRef());
    // The walk holds only ids, so the table is joined again for its columns. A row reached along
    // two paths has two entries in the walk and comes out twice.
    TableRef rowsOf = tableRef(alias);
    rowsOf.join = JoinType::Inner;
    rowsOf.on = binary("=", rowId(alias), column(kCte, "RID", ColType::Number));
    body.from.push_back(std::move(rowsOf));
    rows->cores.push_back(std::move(body));
    OrderItem byPath;
    // The step builds a child's path from its parent's, which is why sorting by PATH gives the
    // depth-first order.
    byPath.expr = column(kCte, "PATH", ColType::Text);
    byPath.nulls = 2;
    rows->orderBy.push_back(std::move(byPath));
    rows->resultNames.reserve(src.table->columns.size() + 1);
    rows->resultTypes.reserve(src.table->columns.size() + 1);
    // Names and types must follow body.items one for one: the table's columns in catalog order,
    // then the level.
    for (const ColumnInfo& c : src.table->columns) {
        rows->resultNames.push_back(c.name);
        rows->resultTypes.push_back(c.type);
    }
    rows->resultNames.push_back(kLevel);
    rows->resultTypes.push_back(ColType::Number);

    TableRef derived;
    derived.kind = TableRef::Kind::Subquery;
    derived.alias = alias;
    derived.aliasGiven = true;
    derived.sub = std::move(rows);
    derived.pos = src.pos;
    // This destroys the entry src refers to, so nothing may read src from here on.
    core.from.clear();
    core.from.push_back(std::move(derived));
}

void rewriteSelect(Select& sel, std::string_view text) {
    for (SelectCore& core : sel.cores) {
        for (TableRef& r : core.from)
            if (r.sub) rewriteSelect(*r.sub, text);
        // Alias and flag are read before rewriteCore, which moves connectBy away and rebuilds
        // FROM. With an empty FROM the alias is empty and rewriteCore refuses the core.
        std::string alias = core.connectBy ? core.from.empty() ? std::string() : core.from[0].alias : std::string();
        bool had = core.connectBy != nullptr;
        rewriteCore(core, text);
        if (had) {
            auto levelToColumn = [&](ExprPtr& e) {
                if (e->kind == ExprKind::Level) e = column(alias, kLevel, ColType::Number);
            };
            for (SelectItem& it : core.items) TreeWalk::expr(it.expr, levelToColumn);
            if (core.where) TreeWalk::expr(core.where, levelToColumn);
            // With set operators ORDER BY belongs to the combined result, where the alias of one
            // core means nothing, so it is left alone.
            if (sel.cores.size() == 1)
                for (OrderItem& o : sel.orderBy) TreeWalk::expr(o.expr, levelToColumn);
        }
    }
}

}  // namespace

void ConnectByRewrite::run(Statement& st, std::string_view text) {
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->sub) rewriteSelect(*e->sub, text);
    });
    if (st.select) rewriteSelect(*st.select, text);
}

}  // namespace sqlt
