#pragma once
#include <string_view>

#include "ast.h"

namespace sqlt {

// rownum = 1, rownum <= n and rownum < n among the AND-ed conditions of a WHERE become a row limit.
// Other uses of ROWNUM, and ROWNUM where Oracle would number rows before grouping or ordering, are refused.
class RownumRewrite {
public:
    static void run(ast::Statement& st, std::string_view text);
};

}  // namespace sqlt
