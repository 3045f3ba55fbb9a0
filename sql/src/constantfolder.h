#pragma once
#include <string_view>

#include "ast.h"

namespace sqlt {

// Folds to_date(literal, literal) into a date literal, so the target compares a plain text
// constant with the DATE column and can use its index. A literal that does not fit its mask is refused.
class ConstantFolder {
public:
    static void run(ast::Statement& st, std::string_view text);
};

}  // namespace sqlt
