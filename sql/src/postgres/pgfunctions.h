#pragma once
// How each Oracle function is written for PostgreSQL: a native function where its meaning is Oracle's,
// an ora.* function of sql/postgres/runtime.sql, or a small rewrite. Adding an Oracle function means
// one entry in OracleFunctions, one in each printer's table.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../ast.h"
#include "../sqlout.h"

namespace sqlt {

class PgPrinter;

class PgFunctions {
public:
    using Emit = std::function<void(PgPrinter&, const ast::Expr&, SqlOut&)>;
    static const Emit* find(std::string_view upperName);
    static std::vector<std::string> names();
};

}  // namespace sqlt
