#pragma once
#include <span>

#include "ast.h"

namespace sqlt {

// Oracle stores and compares '' as NULL: every empty string literal becomes NULL.
class EmptyStringPass {
public:
    static void run(ast::Statement& st);
    // The same for the listed literals only (the parser lists every '' it reads).
    static void run(std::span<ast::Expr* const> emptyLiterals);
};

}  // namespace sqlt
