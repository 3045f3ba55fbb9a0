/*
 * Turns ROWNUM conditions of a WHERE into a row limit on the enclosing Select. A first tree walk
 * handles selects nested in expressions, then the statement's own select is rewritten from the
 * inside out, each core's conjuncts being stripped and merged into one limit. A last walk refuses
 * whatever ROWNUM is left, so it has to run after both rewrites.
 */
#include "rownumrewrite.h"

#include <cstdlib>

#include "binder.h"
#include "lexer.h"
#include "treewalk.h"

namespace sqlt {

using namespace ast;

namespace {

struct Ctx {
    std::string_view text;
};

void rewriteSelect(Select& sel, Ctx& ctx);

// Returns the limit the conjunct stands for, or -2 when it is not a rownum limit.
long long limitOf(const Expr& e) {
    // Example: 5 > rownum is swapped to rownum < 5, which gives the limit 4.
    if (e.kind != ExprKind::Binary) return -2;
    const Expr* l = e.args[0].get();
    const Expr* r = e.args[1].get();
    std::string op = e.text.str();
    if (r->kind == ExprKind::RowNum && l->kind == ExprKind::Number) {
        std::swap(l, r);
        if (op == "<")
            op = ">";
        else if (op == ">")
            op = "<";
        else if (op == "<=")
            op = ">=";
        else if (op == ">=")
            op = "<=";
    }
    if (l->kind != ExprKind::RowNum || r->kind != ExprKind::Number) return -2;
    if (r->text.find_first_of(".eE") != std::string::npos) return -2;
    long long n = std::atoll(r->text.str().c_str());
    if (op == "=") return n == 1 ? 1 : 0;  // rownum = 2 is never true
    if (op == "<=") return n < 0 ? 0 : n;
    if (op == "<") return n <= 0 ? 0 : n - 1;
    return -2;
}

// Walks down AND nodes only and takes each limit out of the tree. An AND that loses one side is
// replaced by the other; one that loses both becomes null, so the WHERE may vanish.
void extract(ExprPtr& where, long long& limit) {
    if (!where) return;
    if (where->kind == ExprKind::Binary && where->text == "AND") {
        extract(where->args[0], limit);
        extract(where->args[1], limit);
        if (!where->args[0])
            where = std::move(where->args[1]);
        else if (!where->args[1])
            where = std::move(where->args[0]);
        return;
    }
    long long n = limitOf(*where);
    if (n >= -1) {
        // The tightest limit wins: rownum <= 10 AND rownum < 5 leaves 4. A negative limit means
        // none found yet.
        limit = limit < 0 ? n : std::min(limit, n);
        where.reset();
    }
}

void rewriteCore(SelectCore& core, Select& owner, Ctx& ctx) {
    for (TableRef& ref : core.from)
        if (ref.sub) rewriteSelect(*ref.sub, ctx);
    long long limit = -1;
    extract(core.where, limit);
    // The limit sits on the owning Select and cuts its final rows, which equals ROWNUM only for
    // one plain, unordered core.
    if (limit >= 0) {
        bool aggregate = !core.groupBy.empty() || core.having;
        for (const SelectItem& it : core.items)
            if (containsAggregate(*it.expr)) aggregate = true;
        if (owner.cores.size() != 1 || !owner.orderBy.empty() || aggregate || core.distinct)
            Lexer::failAt(ctx.text, core.pos,
                          "ROWNUM together with ORDER BY, GROUP BY, DISTINCT or a compound query is not supported");
        owner.limit = owner.limit < 0 ? limit : std::min(owner.limit, limit);
    }
}

void rewriteSelect(Select& sel, Ctx& ctx) {
    for (Cte& c : sel.with) rewriteSelect(*c.query, ctx);
    for (SelectCore& core : sel.cores) rewriteCore(core, sel, ctx);
}

}  // namespace

void RownumRewrite::run(Statement& st, std::string_view text) {
    Ctx ctx{text};
    // Sub-queries inside expressions first (their own limits), then the statement's selects.
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->sub) rewriteSelect(*e->sub, ctx);
    });
    if (st.select) rewriteSelect(*st.select, ctx);
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->kind == ExprKind::RowNum)
            Lexer::failAt(text, e->pos, "ROWNUM is only supported as rownum = 1, rownum <= n or rownum < n in WHERE");
    });
}

}  // namespace sqlt
