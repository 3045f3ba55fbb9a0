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
    if ((text.size() == 19 && sameMask(mask, "YYYY-MM-DD HH24:MI:SS")) ||
        (text.size() == 10 && sameMask(mask, "YYYY-MM-DD")))
        if (text.size() == 10 || text[10] == ' ') return OraDate::parse(text);
    return std::nullopt;
}

}  // namespace

namespace {

// Turns e into a date literal when it is to_date over literals that fold. False when the literal
// does not fit its mask (e untouched, why says what is wrong).
bool fold(Expr& e, std::string& why) {
    if (e.kind != ExprKind::Function || e.text != "TO_DATE") return true;
    if (e.args.empty() || e.args[0]->kind != ExprKind::String) return true;
    std::string_view mask = "YYYY-MM-DD HH24:MI:SS";
    if (e.args.size() == 2) {
        if (e.args[1]->kind != ExprKind::String) return true;
        mask = e.args[1]->text;
    }
    std::string date;
    if (auto d = standardDate(e.args[0]->text, mask)) {
        date = d->text();
    } else {
        try {
            if (!DateMask::isSelfContained(mask)) return true;  // depends on the current date: left to run time
            date = DateMask::parse(e.args[0]->text, mask, OraDate{}).text();
        } catch (const std::invalid_argument& ex) {
            why = ex.what();
            return false;
        }
    }
    // the node becomes the literal in place: same position, nothing else of the call kept
    e.kind = ExprKind::DateLit;
    e.text = std::move(date);
    e.qualifier.clear();
    e.quoted = e.negated = e.distinct = e.star = e.hasOperand = e.hasElse = e.native = false;
    e.paramIndex = 0;
    e.type = ColType::Date;
    e.args.clear();
    e.sub.reset();
    return true;
}

}  // namespace

void ConstantFolder::run(Statement& st, std::string_view text) {
    TreeWalk::statement(st, [&](ExprPtr& e) {
        std::string why;
        if (!fold(*e, why)) Lexer::fail(text, e->args[0]->pos, "'" + e->args[0]->text + "'", "to_date: " + why);
    });
}

void ConstantFolder::run(Statement& st, std::string_view text, std::span<Expr* const> toDateCalls) {
    for (Expr* e : toDateCalls) {
        std::string why;
        if (!fold(*e, why)) {
            // a refusal: the whole-tree walk finds the one it meets first and reports it
            run(st, text);
            return;
        }
    }
}

}  // namespace sqlt
