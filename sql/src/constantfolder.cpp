#include "constantfolder.h"

#include <cctype>
#include <optional>
#include <stdexcept>

#include "datemask.h"
#include "lexer.h"
#include "treewalk.h"

namespace sqlt {

using namespace ast;

namespace {

bool sameMask(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The forms' two everyday masks with text in exactly that shape: no mask interpretation needed.
std::optional<OraDate> standardDate(std::string_view text, std::string_view mask) {
    if ((text.size() == 19 && sameMask(mask, "YYYY-MM-DD HH24:MI:SS")) || (text.size() == 10 && sameMask(mask, "YYYY-MM-DD")))
        if (text.size() == 10 || text[10] == ' ') return OraDate::parse(text);
    return std::nullopt;
}

}  // namespace

void ConstantFolder::run(Statement& st, std::string_view text) {
    TreeWalk::statement(st, [&](ExprPtr& e) {
        if (e->kind != ExprKind::Function || e->text != "TO_DATE") return;
        if (e->args.empty() || e->args[0]->kind != ExprKind::String) return;
        std::string_view mask = "YYYY-MM-DD HH24:MI:SS";
        if (e->args.size() == 2) {
            if (e->args[1]->kind != ExprKind::String) return;
            mask = e->args[1]->text;
        }
        if (auto d = standardDate(e->args[0]->text, mask)) {
            auto lit = std::make_unique<Expr>(ExprKind::DateLit, e->pos);
            lit->text = d->text();
            lit->type = ColType::Date;
            e = std::move(lit);
            return;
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
