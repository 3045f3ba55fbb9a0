/*
 * Resolves the names in a parsed statement against the catalog and rewrites the tree in place, so
 * that a printer can write it without further lookups. bind picks the path by statement kind; each
 * query goes through bindSelect and bindCore, which open a Scope, add the FROM items to it and
 * then bind the clauses through bindExpr. Scopes link to their parents, so bindColumn can walk
 * outwards from a sub-query to the queries around it. A query's resultNames and resultTypes must
 * be filled before its parent can use it as a source. Sequence numbers and the nesting depth are
 * held in the Binder and shared by all nested queries. An error ends the work through fail, which
 * does not return.
 */
#include "binder.h"

#include <algorithm>
#include <cstring>

#include "lexer.h"
#include "oraclefunctions.h"
#include "sqlt/sqlerror.h"

namespace sqlt {

using namespace ast;

namespace {

// Oracle names an unaliased expression column after its text: upper-cased, blanks dropped outside literals.
std::string oracleHeading(std::string_view src) {
    // A scan with two flags, one for each kind of quote. For example, nvl( "x y", 'a b') becomes
    // NVL(x y,'A B'): double quotes vanish but keep their content unchanged, while a string
    // literal keeps its quotes and blanks and is still upper-cased. A doubled '' closes and
    // reopens the literal, so both quotes are kept.
    std::string out;
    out.reserve(src.size());
    bool inStr = false, inQuote = false;
    for (size_t i = 0; i < src.size(); ++i) {
        char c = src[i];
        if (inStr) {
            out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            if (c == '\'') inStr = false;
        } else if (inQuote) {
            if (c == '"')
                inQuote = false;
            else
                out += c;
        } else if (c == '\'') {
            inStr = true;
            out += c;
        } else if (c == '"') {
            inQuote = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        } else {
            out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        }
    }
    return out;
}

// Gives the result type of an arithmetic operator under Oracle's date rules: a date plus or minus
// a number is a date, and the difference of two dates is a number of days. Unknown means that the
// operands do not settle the type.
ColType arithType(std::string_view op, ColType l, ColType r) {
    using T = ColType;
    if (textIs(op, "+")) {
        if ((l == T::Date && r == T::Number) || (l == T::Number && r == T::Date)) return T::Date;
        if (l == T::Number && r == T::Number) return T::Number;
        // One operand is a date and the other is not a plain number, for instance an untyped NULL;
        // the sum is still taken as a date.
        if (l == T::Date || r == T::Date) return T::Date;
        return T::Unknown;
    }
    if (textIs(op, "-")) {
        if (l == T::Date && r == T::Date) return T::Number;
        if (l == T::Date && r == T::Number) return T::Date;
        if (l == T::Number && r == T::Number) return T::Number;
        // With an untyped right side the result could be a date (minus a number) or a number
        // (minus a date), so it stays open.
        if (l == T::Date) return T::Unknown;
        return r == T::Date ? T::Unknown : T::Number;
    }
    return T::Number;
}

}  // namespace

// Searches the expression tree depth first and stops at the first aggregate. Null entries in args
// are skipped, and e.sub is not entered.
bool containsAggregate(const Expr& e) {
    if (e.kind == ExprKind::Function) {
        const FunctionInfo* f = OracleFunctions::find(e.text);
        if (f && f->aggregate) return true;
    }
    for (const ExprPtr& a : e.args)
        if (a && containsAggregate(*a)) return true;
    return false;  // sub-queries aggregate on their own
}

// Declared [[noreturn]], which is why callers use a pointer straight after testing it and failing
// on null. Only the position and the message are passed on; the token argument has no effect on
// the result.
void Binder::fail(size_t pos, std::string_view, const std::string& what) const {
    Lexer::failAt(text_, pos, what);
}

// SELECT needs no target table and returns early. The other kinds look up the target first,
// because their column names are checked against it.
void Binder::bind(Statement& st) {
    if (st.kind == Statement::Kind::Select) {
        bindSelect(*st.select, nullptr);
        return;
    }
    const TableInfo* t = catalog_.findTable(st.table);
    if (!t) fail(st.tablePos, st.table, "table or view does not exist: " + st.table);
    // From here on the table carries the catalog's spelling, which matters because identifiers are
    // later printed in quotes.
    st.table = t->name;
    // Accepts a column name as written or upper-cased, and overwrites it with the catalog's
    // spelling. With a catalog column SAL, both sal and SAL end up as SAL.
    auto checkColumn = [&](std::string& col, size_t pos) {
        std::string up = upperAscii(col);
        for (const ColumnInfo& c : t->columns)
            if (c.name == col || c.name == up) {
                col = c.name;
                return;
            }
        fail(pos, col, "invalid column name " + col + " for table " + t->name);
    };
    if (st.kind == Statement::Kind::Insert) {
        for (std::string& c : st.columns) checkColumn(c, st.tablePos);
        size_t width = 0;
        if (st.select) {
            // The query must be bound before its width is read: binding expands stars and fills
            // resultNames.
            bindSelect(*st.select, nullptr);
            width = st.select->resultNames.size();
        } else {
            // Needs at least one row, since front() on an empty vector is undefined.
            width = st.rows.front().size();
            // VALUES has no FROM, so a column name in it finds no source and fails, while SYSDATE
            // and sequence values still bind. Aggregates are refused too, as allowAggregates
            // starts out false.
            Scope empty;
            for (auto& row : st.rows)
                for (ExprPtr& v : row) bindExpr(v, empty);
        }
        if (st.columns.empty()) {
            // A full-row insert: the table's column order; fewer values fill the leading columns.
            if (width > t->columns.size())
                fail(st.tablePos, st.table,
                     "too many values: " + std::to_string(width) + " values for " + std::to_string(t->columns.size()) +
                         " columns of " + t->name);
            // Writing the names out makes the insert independent of the width of the target: two
            // values for a table (A, B, C) give the column list A, B.
            for (size_t i = 0; i < width; ++i) st.columns.push_back(t->columns[i].name);
        } else if (st.columns.size() != width) {
            fail(st.tablePos, st.table, width < st.columns.size() ? "not enough values" : "too many values");
        }
        return;
    }
    // UPDATE and DELETE see one source, the target table under its alias. Sub-queries in SET or
    // WHERE get this scope as their parent and can therefore refer to the row being changed.
    Scope scope;
    Source target;
    target.alias = st.alias;
    target.table = t;
    scope.sources.push_back(target);
    if (st.kind == Statement::Kind::Update)
        for (Assignment& a : st.assignments) {
            checkColumn(a.column, a.pos);
            bindExpr(a.value, scope);
        }
    if (st.where) bindExpr(st.where, scope);
}

// Binds the blocks of a query in order. The first block alone receives the Select as owner, so it
// names and types the result columns of the whole compound query.
void Binder::bindSelect(Select& sel, const Scope* parent) {
    // Bounds the recursion, and with it the call stack: the counter rises for each query nested in
    // another, and the 401st level is refused.
    if (++depth_ > 400) fail(0, "", "statement nested too deeply");
    for (size_t i = 0; i < sel.cores.size(); ++i) {
        bindCore(sel.cores[i], parent, i == 0 ? &sel : nullptr, sel.cores.size() == 1);
        // The comparison has to follow bindCore, because a star counts as one item until it is
        // expanded.
        if (i > 0 && sel.cores[i].items.size() != sel.cores[0].items.size())
            fail(sel.cores[i].pos, "SELECT", "query block has incorrect number of result columns");
    }
    bindOrderBy(sel, nullptr);
    --depth_;
}

// Binds one query block. The order matters: FROM fills the scope, stars are expanded from it, and
// only then are the other clauses bound. owner is null for the second and later blocks of a
// compound query, whose names and types are not recorded.
void Binder::bindCore(SelectCore& core, const Scope* parent, Select* owner, bool single) {
    Scope scope;
    scope.parent = parent;
    scope.connectBy = core.connectBy != nullptr;
    scope.sources.reserve(core.from.size());
    for (TableRef& ref : core.from) {
        if (ref.kind == TableRef::Kind::Dual) {
            if (core.from.size() != 1) fail(ref.pos, "DUAL", "DUAL cannot be joined");
            ref.columnNames = {"DUMMY"};
            ref.columnTypes = {ColType::Text};
        } else if (ref.kind == TableRef::Kind::Table) {
            const TableInfo* t = catalog_.findTable(ref.name);
            if (!t) fail(ref.pos, ref.name, "table or view does not exist: " + ref.name);
            if (!ref.aliasGiven) ref.alias = t->name;
            ref.name = t->name;
            ref.table = t;
        } else {
            // The sub-query gets the parent of this block and not this block's own scope, so it
            // cannot see its neighbours in the FROM list. It is bound first because its result
            // columns serve as a source below.
            bindSelect(*ref.sub, parent);
            // An empty alias marks a sub-query that has no name. It is exempt from the duplicate
            // test, and its columns can be reached only without a qualifier.
            if (!ref.aliasGiven) ref.alias.clear();
        }
        for (const Source& s : scope.sources)
            if (!ref.alias.empty() && s.alias == ref.alias)
                fail(ref.pos, ref.alias, "duplicate table alias " + ref.alias);
        Source src;
        src.alias = ref.alias;
        if (ref.table) {
            src.table = ref.table;
        } else if (ref.sub) {
            // These point into the sub-query's own vectors, so the tree node must stay in place
            // for as long as the scope is in use.
            src.names = &ref.sub->resultNames;
            src.types = &ref.sub->resultTypes;
        } else {
            src.names = &ref.columnNames;
            src.types = &ref.columnTypes;
        }
        scope.sources.push_back(src);
        // Bound inside the loop, after this item's source was added: an ON condition sees its own
        // table and those to its left, but not the ones that follow.
        if (ref.on) bindExpr(ref.on, scope);
    }
    // Needs the complete source list, and must run before the select list is bound because
    // bindExpr rejects a star.
    expandStars(core, scope);
    if (core.where) bindExpr(core.where, scope);
    if (core.startWith) bindExpr(core.startWith, scope);
    if (core.connectBy) {
        // PRIOR is accepted only while this flag is set. Sub-queries in the condition have a Scope
        // of their own with the flag off, so PRIOR is refused there.
        scope.inConnectByClause = true;
        bindExpr(core.connectBy, scope);
        scope.inConnectByClause = false;
    }
    for (ExprPtr& g : core.groupBy) bindExpr(g, scope);
    // WHERE, ON, CONNECT BY and GROUP BY were bound with aggregates refused. HAVING, the select
    // list and ORDER BY come after this point and may use them.
    scope.allowAggregates = true;
    if (core.having) bindExpr(core.having, scope);
    std::vector<std::string> names;
    std::vector<ColType> types;
    if (owner) {
        names.reserve(core.items.size());
        types.reserve(core.items.size());
    }
    for (SelectItem& item : core.items) {
        bindExpr(item.expr, scope);
        resultNameFor(item, item.outputName);
        if (owner) {
            names.emplace_back(item.outputName.sv());
            types.push_back(item.expr->type);
        }
    }
    if (owner) {
        owner->resultNames = std::move(names);
        owner->resultTypes = std::move(types);
    }
    // ORDER BY is bound here and not in bindOrderBy because the FROM sources exist only while this
    // scope is alive.
    if (single && owner && !owner->orderBy.empty()) {
        // ORDER BY of a single query sees the select-list aliases first, then the FROM sources.
        for (OrderItem& o : owner->orderBy) {
            Expr& e = *o.expr;
            // An alias counts only when it is the whole ORDER BY expression. With SELECT a AS x,
            // ORDER BY x is the alias, but the x in ORDER BY x + 1 is looked up among the FROM
            // sources.
            if (e.kind == ExprKind::Column && e.qualifier.empty()) {
                std::string_view want = e.text;
                bool found = false;
                for (size_t i = 0; i < core.items.size(); ++i) {
                    const SelectItem& it = core.items[i];
                    if (!it.alias.empty() && it.alias == want) {
                        found = true;
                        break;
                    }
                }
                if (found) {
                    e.type = ColType::Unknown;
                    for (size_t i = 0; i < core.items.size(); ++i)
                        if (core.items[i].alias == want) e.type = core.items[i].expr->type;
                    e.native = true;  // marks an alias reference
                    continue;
                }
            }
            // A bare number is the position of a result column and stays as written.
            if (e.kind == ExprKind::Number) continue;
            bindExpr(o.expr, scope);
        }
    }
}

// Chooses the heading in the order alias, column name, expression text. The column case also
// serves items made by expandStars, which have no source text of their own.
void Binder::resultNameFor(const SelectItem& item, Text& name) const {
    if (!item.alias.empty()) {
        name = item.alias;
        return;
    }
    const Expr& e = *item.expr;
    if (e.kind == ExprKind::Column) {
        name = e.text;
        return;
    }
    // The start is clamped to the text length because substr throws when it begins past the end.
    // An item written as sal * 12 gets the heading SAL*12.
    name = oracleHeading(text_.substr(std::min(item.sourceBegin, text_.size()), item.sourceEnd - item.sourceBegin));
}

// Replaces each star by one column item per source column, in FROM order. With E(A, B), the list
// E.*, 1 becomes E.A, E.B, 1. A qualified star takes only the source with that alias.
void Binder::expandStars(SelectCore& core, const Scope& scope) {
    bool any = false;
    for (const SelectItem& it : core.items)
        if (it.expr->kind == ExprKind::Star) any = true;
    if (!any) return;
    // Only a size to reserve: the stars themselves are counted as well, so it is slightly above
    // the final number of items.
    size_t width = core.items.size();
    for (const SelectItem& it : core.items)
        if (it.expr->kind == ExprKind::Star)
            for (const Source& s : scope.sources)
                if (it.expr->qualifier.empty() || s.alias == it.expr->qualifier) width += s.size();
    std::vector<SelectItem> out;
    out.reserve(width);
    for (SelectItem& it : core.items) {
        if (it.expr->kind != ExprKind::Star) {
            out.push_back(std::move(it));
            continue;
        }
        const Expr& star = *it.expr;
        bool matched = false;
        for (const Source& s : scope.sources) {
            if (!star.qualifier.empty() && s.alias != star.qualifier) continue;
            matched = true;
            for (size_t i = 0; i < s.size(); ++i) {
                SelectItem ni;
                ni.expr = std::make_unique<Expr>(ExprKind::Column, star.pos);
                // The alias keeps equal column names from two joined tables apart when these items
                // are bound later.
                ni.expr->qualifier = s.alias;
                // a catalog name outlives the translation; a sub-query's result names are copied
                ni.expr->text = s.table ? Text::view(s.name(i)) : Text(s.name(i));
                // Stops bindColumn from reading a real column named LEVEL or ROWNUM as the
                // pseudo-column.
                ni.expr->quoted = true;
                ni.expr->type = s.type(i);
                out.push_back(std::move(ni));
            }
        }
        // A bare star matches each source, so it gets here unmatched only when there is no source
        // at all.
        if (!matched) {
            if (star.qualifier.empty()) fail(star.pos, "*", "'*' needs a FROM clause");
            fail(star.pos, star.qualifier + ".*", "unknown table alias " + star.qualifier);
        }
    }
    core.items = std::move(out);
}

// Handles compound queries only and rewrites names to positions: with result columns A and B,
// ORDER BY B becomes ORDER BY 2. If a name occurs twice, the first position wins. Other
// expressions are refused, because no single block's sources apply to the combined rows.
void Binder::bindOrderBy(Select& sel, Scope*) {
    if (sel.cores.size() == 1 || sel.orderBy.empty()) return;
    // A compound query orders by result columns: positions or the first query's names.
    for (OrderItem& o : sel.orderBy) {
        Expr& e = *o.expr;
        if (e.kind == ExprKind::Number) continue;
        if (e.kind == ExprKind::Column) {
            std::string_view want = e.text;
            if (!e.qualifier.empty()) want = e.text;
            for (size_t i = 0; i < sel.resultNames.size(); ++i)
                if (sel.resultNames[i] == want) {
                    e.kind = ExprKind::Number;
                    e.text = std::to_string(i + 1);
                    e.qualifier.clear();
                    break;
                }
            if (e.kind == ExprKind::Number) continue;
        }
        fail(e.pos, e.text, "ORDER BY of a compound query must name a result column or its position");
    }
}

// Resolves a name from the innermost scope outwards, after testing for the pseudo-columns. A local
// column therefore hides an outer one of the same name.
void Binder::bindColumn(ExprPtr& ep, Scope& scope) {
    Expr& e = *ep;
    // A quoted or qualified name is an ordinary column, even if it is spelled like a
    // pseudo-column.
    if (e.qualifier.empty() && !e.quoted) {
        if (textIs(e.text, "SYSDATE")) {
            // e refers to the node that ep owns. The new node reads e.pos before the assignment
            // destroys the old one, and e must not be touched afterwards.
            ep = std::make_unique<Expr>(ExprKind::SysDate, e.pos);
            ep->type = ColType::Date;
            return;
        }
        if (textIs(e.text, "ROWNUM")) {
            auto r = std::make_unique<Expr>(ExprKind::RowNum, e.pos);
            r->type = ColType::Number;
            ep = std::move(r);
            return;
        }
        if (textIs(e.text, "LEVEL")) {
            // The search through the outer scopes only selects the message; LEVEL itself is
            // accepted solely in a block that has its own CONNECT BY.
            bool inHier = false;
            for (const Scope* s = &scope; s; s = s->parent)
                if (s->connectBy) {
                    inHier = true;
                    break;
                }
            if (!scope.connectBy)
                fail(e.pos, "LEVEL",
                     inHier ? "LEVEL of an outer hierarchical query is not supported" : "LEVEL needs CONNECT BY");
            auto l = std::make_unique<Expr>(ExprKind::Level, e.pos);
            l->type = ColType::Number;
            ep = std::move(l);
            return;
        }
    }
    std::string_view upper = e.text;  // unquoted names are upper-cased by the lexer
    // most names differ from the one sought in length or first letter
    auto same = [&upper](const std::string& name) {
        return name.size() == upper.size() &&
               (upper.empty() || (name[0] == upper[0] && std::memcmp(name.data(), upper.data(), upper.size()) == 0));
    };
    for (const Scope* s = &scope; s; s = s->parent) {
        const Source* hit = nullptr;
        size_t hitIndex = 0;
        for (const Source& src : s->sources) {
            if (!e.qualifier.empty() && src.alias != e.qualifier) continue;
            for (size_t i = 0, n = src.size(); i < n; ++i)
                if (same(src.name(i))) {
                    // Each source gives at most one hit because of the break below, so a second
                    // hit means that two sources share the name. The test stays within one scope;
                    // an equal name further out is no conflict.
                    if (hit && e.qualifier.empty()) fail(e.pos, e.text, "column ambiguously defined: " + e.text);
                    if (!hit) {
                        hit = &src;
                        hitIndex = i;
                    }
                    break;
                }
            if (!e.qualifier.empty()) {
                // The alias settles the source. If the column is missing there, the search ends
                // with an error and does not try an outer query that has the same alias.
                if (!hit) fail(e.pos, e.qualifier + "." + e.text, "invalid identifier " + e.qualifier + "." + e.text);
                break;
            }
        }
        if (hit) {
            // the name matched the catalog's exactly, and a given qualifier matched the alias
            if (e.qualifier.empty()) e.qualifier = hit->alias;
            e.quoted = true;
            e.type = hit->type(hitIndex);
            return;
        }
        if (!e.qualifier.empty()) {
            bool aliasHere = false;
            for (const Source& src : s->sources)
                if (src.alias == e.qualifier) aliasHere = true;
            if (aliasHere) break;
        }
    }
    if (!e.qualifier.empty())
        fail(e.pos, e.qualifier + "." + e.text, "invalid identifier " + e.qualifier + "." + e.text);
    fail(e.pos, e.text, "invalid identifier " + e.text);
}

// Binds an expression and sets its type. Kinds with rules of their own are finished in the first
// switch; the rest bind their arguments first and then derive their type from them in the second.
// ep is passed by reference because bindColumn may replace the whole node.
void Binder::bindExpr(ExprPtr& ep, Scope& scope) {
    Expr& e = *ep;
    switch (e.kind) {
    case ExprKind::Null:
        e.type = ColType::Unknown;
        return;
    case ExprKind::Number:
        e.type = ColType::Number;
        return;
    case ExprKind::String:
        e.type = ColType::Text;
        return;
    case ExprKind::DateLit:
        e.type = ColType::Date;
        return;
    case ExprKind::SysDate:
        e.type = ColType::Date;
        return;
    case ExprKind::Column:
        bindColumn(ep, scope);
        return;
    case ExprKind::Star:
        fail(e.pos, "*", "'*' is not allowed here");
    case ExprKind::NextVal: {
        std::string name = upperAscii(e.text);
        if (!catalog_.hasSequence(name)) fail(e.pos, e.text + ".NEXTVAL", "sequence does not exist: " + e.text);
        // A sequence used again shares its number, and numbers start at 1: S1, S2, S1 gives the
        // indexes 1, 2, 1, and sequences() lists S1, S2 in that order.
        auto it = std::find(sequences_.begin(), sequences_.end(), name);
        if (it == sequences_.end()) {
            sequences_.push_back(name);
            e.paramIndex = static_cast<int>(sequences_.size());
        } else {
            e.paramIndex = static_cast<int>(it - sequences_.begin()) + 1;
        }
        e.text = name;
        e.type = ColType::Number;
        return;
    }
    case ExprKind::Prior:
        if (!scope.inConnectByClause) fail(e.pos, "PRIOR", "PRIOR is only allowed in CONNECT BY");
        bindExpr(e.args[0], scope);
        e.type = e.args[0]->type;
        return;
    case ExprKind::Exists:
    case ExprKind::ScalarSelect:
        // Passing this scope as the parent is what makes correlated sub-queries work.
        bindSelect(*e.sub, &scope);
        if (e.kind == ExprKind::ScalarSelect) {
            if (e.sub->resultNames.size() != 1) fail(e.pos, "(", "a scalar sub-query must return one column");
            e.type = e.sub->resultTypes[0];
        }
        return;
    case ExprKind::InSelect:
        bindExpr(e.args[0], scope);
        bindSelect(*e.sub, &scope);
        if (e.sub->resultNames.size() != 1) fail(e.pos, "IN", "the IN sub-query must return one column");
        return;
    case ExprKind::Function: {
        const FunctionInfo* f = OracleFunctions::find(e.text);
        if (!f) fail(e.pos, e.text, "unknown function " + e.text);
        // The star of COUNT(*) is not in args but counts as one argument. COUNT with nothing at
        // all is refused whatever minimum the function table gives.
        int n = static_cast<int>(e.args.size()) + (e.star ? 1 : 0);
        if (n < f->minArgs || (f->maxArgs >= 0 && n > f->maxArgs) || (textIs(e.text, "COUNT") && n == 0))
            fail(e.pos, e.text, "wrong number of arguments for " + e.text);
        if (f->aggregate && !scope.allowAggregates)
            fail(e.pos, e.text, "aggregate function " + e.text + " is not allowed here");
        if (e.distinct && !f->aggregate) fail(e.pos, e.text, "DISTINCT is only allowed in aggregate functions");
        // Saved and restored so that the ban covers only the arguments: SUM(a) + SUM(b) passes,
        // SUM(SUM(a)) fails. A sub-query among the arguments has its own Scope and may aggregate
        // again.
        bool wasAllowed = scope.allowAggregates;
        if (f->aggregate) scope.allowAggregates = false;  // no nested aggregates
        for (ExprPtr& a : e.args) bindExpr(a, scope);
        scope.allowAggregates = wasAllowed;
        // argument types on the stack for the usual few arguments
        ColType few[8];
        std::vector<ColType> many;
        ColType* types = few;
        if (e.args.size() > 8) {
            many.resize(e.args.size());
            types = many.data();
        }
        // The types are collected after the arguments are bound, since resultType depends on them.
        for (size_t i = 0; i < e.args.size(); ++i) types[i] = e.args[i]->type;
        e.type = OracleFunctions::resultType(*f, std::span<const ColType>(types, e.args.size()));
        return;
    }
    default:
        break;
    }
    for (ExprPtr& a : e.args)
        if (a) bindExpr(a, scope);
    switch (e.kind) {
    case ExprKind::Unary:
        e.type = textIs(e.text, "-") ? ColType::Number : ColType::Number;
        break;
    case ExprKind::Binary:
        if (textIs(e.text, "+") || textIs(e.text, "-") || textIs(e.text, "*") || textIs(e.text, "/"))
            e.type = arithType(e.text, e.args[0]->type, e.args[1]->type);
        else if (textIs(e.text, "||"))
            e.type = ColType::Text;
        else
            e.type = ColType::Number;
        break;
    case ExprKind::Case: {
        // args holds the optional operand, the WHEN and THEN pairs, then the optional ELSE. With
        // an operand, two pairs and an ELSE there are 6 entries: first is 1, pairsEnd is 5, and
        // the THEN results are at 2 and 4. The first known type wins, so CASE WHEN c THEN NULL
        // ELSE 1 END is a number.
        e.type = ColType::Unknown;
        size_t first = e.hasOperand ? 1 : 0;
        size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
        for (size_t i = first + 1; i < pairsEnd && e.type == ColType::Unknown; i += 2) e.type = e.args[i]->type;
        if (e.type == ColType::Unknown && e.hasElse) e.type = e.args.back()->type;
        break;
    }
    default:
        e.type = ColType::Number;
        break;
    }
}

}  // namespace sqlt
