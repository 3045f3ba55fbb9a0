#pragma once
// Oracle built-in functions the translator accepts: arity, aggregate or not, and result type.
// Dialect-neutral; each printer has its own table mapping these names to its target.
#include <span>
#include <string_view>
#include <vector>

#include "sqlt/catalog.h"

namespace sqlt {

enum class ResultRule {
    Fixed,
    FirstArg,
    FirstKnown,
    CaseLike /* decode: results are args 2,4,..,last */,
    SecondKnown /* nvl2 */
};

struct FunctionInfo {
    const char* name;
    int minArgs;
    int maxArgs;  // -1 = any
    bool aggregate;
    ResultRule rule;
    ColType type;  // for Fixed
};

class OracleFunctions {
public:
    static const FunctionInfo* find(std::string_view upperName);
    static const std::vector<FunctionInfo>& all();
    static ColType resultType(const FunctionInfo& f, std::span<const ColType> argTypes);
};

}  // namespace sqlt
