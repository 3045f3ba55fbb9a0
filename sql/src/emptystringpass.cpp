/*
 * Turns empty string literals into NULL nodes in place, found either by walking the statement or
 * from a ready list.
 */
#include "emptystringpass.h"

#include "treewalk.h"

namespace sqlt {

void EmptyStringPass::run(ast::Statement& st) {
    TreeWalk::statement(st, [](ast::ExprPtr& e) {
        if (e->kind == ast::ExprKind::String && e->text.empty()) {
            e->kind = ast::ExprKind::Null;
            e->type = ColType::Unknown;
        }
    });
}

void EmptyStringPass::run(std::span<ast::Expr* const> emptyLiterals) {
    // Kind and text are tested again, so a listed node that has since changed is left alone.
    for (ast::Expr* e : emptyLiterals)
        if (e->kind == ast::ExprKind::String && e->text.empty()) {
            e->kind = ast::ExprKind::Null;
            e->type = ColType::Unknown;
        }
}

}  // namespace sqlt
