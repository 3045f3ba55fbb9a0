#pragma once
#include "ast.h"

namespace sqlt {

// A WHERE condition "T.c = (sub-query)" whose sub-query reads T's columns only where T's row is
// tied to another source or a literal by an equality of the same WHERE ("T.k = A.k", "T.k = 'x'")
// reads that source or literal instead. Both hold for every row the WHERE keeps, so the rows do not
// change; but the sub-query no longer depends on T, so the engine can look T up by it (an index
// probe per outer row) instead of running the sub-query once per row of T.
class EqualityPass {
public:
    static void run(ast::Statement& st);
};

}  // namespace sqlt
