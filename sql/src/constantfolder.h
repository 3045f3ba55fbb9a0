#pragma once
#include <span>
#include <string_view>

#include "ast.h"

namespace sqlt {

// Folds to_date(literal, literal) into a date literal, so the target compares a plain text
// constant with the DATE column and can use its index. A literal that does not fit its mask is refused.
class ConstantFolder {
public:
    static void run(ast::Statement& st, std::string_view text);
    // The same when the statement's to_date calls are known (the parser lists them): only those
    // are visited; the first refusal is still the one the whole-tree order meets first.
    static void run(ast::Statement& st, std::string_view text, std::span<ast::Expr* const> toDateCalls);
};

}  // namespace sqlt
