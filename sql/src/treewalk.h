/*
 * Walks a statement depth first and hands f a reference to each owning pointer it reaches, so f
 * may replace a node as well as read it. statement(), select() and expr() call one another
 * wherever a query nests inside an expression, a FROM entry or a WITH list.
 */
#pragma once
// Visits every expression of a statement, sub-queries included, children before parents.
#include "ast.h"

namespace sqlt {

class TreeWalk {
public:
    template <class F>
    static void statement(ast::Statement& st, F&& f) {
        if (st.select) select(*st.select, f);
        for (auto& row : st.rows)
            for (auto& v : row) expr(v, f);
        for (auto& a : st.assignments) expr(a.value, f);
        if (st.where) expr(st.where, f);
    }

    template <class F>
    static void select(ast::Select& sel, F&& f) {
        for (auto& cte : sel.with) select(*cte.query, f);
        for (auto& core : sel.cores) {
            for (auto& it : core.items) expr(it.expr, f);
            for (auto& ref : core.from) {
                if (ref.sub) select(*ref.sub, f);
                if (ref.on) expr(ref.on, f);
            }
            if (core.where) expr(core.where, f);
            if (core.startWith) expr(core.startWith, f);
            if (core.connectBy) expr(core.connectBy, f);
            for (auto& g : core.groupBy) expr(g, f);
            if (core.having) expr(core.having, f);
        }
        for (auto& o : sel.orderBy) expr(o.expr, f);
    }

    // e must not be null; callers test the optional slots first. A node that f puts in place of e
    // is not walked itself, since the children were visited before the call.
    template <class F>
    static void expr(ast::ExprPtr& e, F&& f) {
        for (auto& a : e->args)
            if (a) expr(a, f);
        if (e->sub) select(*e->sub, f);
        f(e);
    }
};

}  // namespace sqlt
