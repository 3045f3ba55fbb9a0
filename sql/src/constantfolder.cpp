#include "constantfolder.h"

#include <stdexcept>

#include "datemask.h"
#include "lexer.h"
#include "treewalk.h"

namespace sqlt {

using namespace ast;

void ConstantFolder::run(Statement& st, std::string_view text) {
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->kind != ExprKind::Function || e->text != "TO_DATE") return;
        if (e->args.empty() || e->args[0]->kind != ExprKind::String) return;
        std::string mask = "YYYY-MM-DD HH24:MI:SS";
        if (e->args.size() == 2) {
            if (e->args[1]->kind != ExprKind::String) return;
            mask = e->args[1]->text;
        }
        try {
            if (!DateMask::isSelfContained(mask)) return;  // depends on the current date: left to run time
            OraDate d = DateMask::parse(e->args[0]->text, mask, OraDate{});
            auto lit = std::make_unique<Expr>(ExprKind::DateLit, e->pos);
            lit->text = d.text();
            lit->type = ColType::Date;
            e = std::move(lit);
        } catch (const std::invalid_argument& ex) {
            Lexer::fail(text, e->args[0]->pos, "'" + e->args[0]->text + "'", std::string("to_date: ") + ex.what());
        }
    });
}

}  // namespace sqlt
