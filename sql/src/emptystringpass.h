#pragma once
#include "ast.h"

namespace sqlt {

// Oracle stores and compares '' as NULL: every empty string literal becomes NULL.
class EmptyStringPass {
public:
    static void run(ast::Statement& st);
};

}  // namespace sqlt
