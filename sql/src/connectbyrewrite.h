#pragma once
#include <string_view>

#include "ast.h"

namespace sqlt {

// START WITH ... CONNECT BY [PRIOR] becomes a recursive common table expression over the row ids of
// the one table in FROM. Each walked row carries its path of row ids; a row already on the path is not
// entered again, so a cycle in the data ends the walk instead of looping. The WHERE clause stays on the
// outer query, i.e. it filters after the walk, as in Oracle. LEVEL becomes a column of the walk.
class ConnectByRewrite {
public:
    static void run(ast::Statement& st, std::string_view text);
};

}  // namespace sqlt
