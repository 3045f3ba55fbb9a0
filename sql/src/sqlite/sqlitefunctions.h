#pragma once
// How each Oracle function is written for SQLite: a native function, an ora_* runtime function
// (registered by registerSqliteRuntime), or a small rewrite. Adding an Oracle function means one
// entry in OracleFunctions and one here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../ast.h"
#include "../sqlout.h"

namespace sqlt {

class SqlitePrinter;

class SqliteFunctions {
public:
    using Emit = std::function<void(SqlitePrinter&, const ast::Expr&, SqlOut&)>;
    static const Emit* find(std::string_view upperName);
    static std::vector<std::string> names();
};

}  // namespace sqlt
