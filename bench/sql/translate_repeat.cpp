// Translates the benchmark statements a fixed number of times, untimed: a deterministic workload for
// instruction counts under callgrind, which the time-driven benchmark loop cannot give.
//   sql_translate_repeat [repeats [statement index]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sqlt/translator.h"

#include "benchstatements.h"

int main(int argc, char** argv) {
    const long repeats = argc > 1 ? std::atol(argv[1]) : 1000;
    const long only = argc > 2 ? std::atol(argv[2]) : -1;
    const auto& all = benchsql::statements();
    if (only >= static_cast<long>(all.size())) {
        std::fprintf(stderr, "statement index %ld out of range (0..%zu)\n", only, all.size() - 1);
        return 2;
    }
    sqlt::Translator tr(*benchsql::fixture().catalog);
    size_t bytes = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (only >= 0 && static_cast<long>(i) != only) continue;
        for (long r = 0; r < repeats; ++r) bytes += tr.translateUncached(all[i]).sql.size();
    }
    std::printf("%zu bytes of output\n", bytes);
    return 0;
}
