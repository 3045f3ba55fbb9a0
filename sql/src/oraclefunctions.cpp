/*
 * Keeps one static table of function descriptions, finds a row by name and derives a call's result
 * type from that row. The lookup index is built from the table on first use and points into it, so
 * the table has to stay unchanged afterwards. The type step trusts the row it is given: it does
 * not compare the argument count with the row's limits.
 */
#include "oraclefunctions.h"

#include "nameindex.h"

namespace sqlt {

// Columns follow FunctionInfo: name, fewest and most arguments, aggregate flag, rule, type.
// resultType reads the type only under Fixed, so rows with another rule carry Unknown.
const std::vector<FunctionInfo>& OracleFunctions::all() {
    using R = ResultRule;
    using T = ColType;
    static const std::vector<FunctionInfo> fns = {
        {"NVL", 2, 2, false, R::FirstKnown, T::Unknown},
        {"NVL2", 3, 3, false, R::SecondKnown, T::Unknown},
        {"DECODE", 3, -1, false, R::CaseLike, T::Unknown},
        {"COALESCE", 1, -1, false, R::FirstKnown, T::Unknown},
        {"NULLIF", 2, 2, false, R::FirstArg, T::Unknown},
        {"TO_DATE", 1, 2, false, R::Fixed, T::Date},
        {"TO_CHAR", 1, 2, false, R::Fixed, T::Text},
        {"TO_NUMBER", 1, 2, false, R::Fixed, T::Number},
        {"ADD_MONTHS", 2, 2, false, R::Fixed, T::Date},
        {"LAST_DAY", 1, 1, false, R::Fixed, T::Date},
        {"MONTHS_BETWEEN", 2, 2, false, R::Fixed, T::Number},
        {"TRUNC", 1, 2, false, R::FirstArg, T::Unknown},
        {"ROUND", 1, 2, false, R::FirstArg, T::Unknown},
        {"SYS_GUID", 0, 0, false, R::Fixed, T::Text},
        {"INSTR", 2, 4, false, R::Fixed, T::Number},
        {"SUBSTR", 2, 3, false, R::Fixed, T::Text},
        {"LENGTH", 1, 1, false, R::Fixed, T::Number},
        {"ABS", 1, 1, false, R::Fixed, T::Number},
        {"SIGN", 1, 1, false, R::Fixed, T::Number},
        {"REPLACE", 2, 3, false, R::Fixed, T::Text},
        {"LOWER", 1, 1, false, R::Fixed, T::Text},
        {"UPPER", 1, 1, false, R::Fixed, T::Text},
        {"TRIM", 1, 1, false, R::Fixed, T::Text},
        {"LTRIM", 1, 2, false, R::Fixed, T::Text},
        {"RTRIM", 1, 2, false, R::Fixed, T::Text},
        {"LPAD", 2, 3, false, R::Fixed, T::Text},
        {"RPAD", 2, 3, false, R::Fixed, T::Text},
        {"GREATEST", 1, -1, false, R::FirstKnown, T::Unknown},
        {"LEAST", 1, -1, false, R::FirstKnown, T::Unknown},
        {"MOD", 2, 2, false, R::Fixed, T::Number},
        {"CEIL", 1, 1, false, R::Fixed, T::Number},
        {"FLOOR", 1, 1, false, R::Fixed, T::Number},
        {"CONCAT", 2, 2, false, R::Fixed, T::Text},
        {"SUM", 1, 1, true, R::Fixed, T::Number},
        {"AVG", 1, 1, true, R::Fixed, T::Number},
        {"COUNT", 0, 1, true, R::Fixed, T::Number},
        {"MAX", 1, 1, true, R::FirstArg, T::Unknown},
        {"MIN", 1, 1, true, R::FirstArg, T::Unknown},
    };
    return fns;
}

const FunctionInfo* OracleFunctions::find(std::string_view upperName) {
    static const NameIndex<const FunctionInfo*> index = [] {
        NameIndex<const FunctionInfo*> m;
        // The index stores addresses of rows in the static vector. They hold because that vector
        // is const and never grows after its initialization.
        for (const FunctionInfo& f : all()) m.add(f.name, &f);
        return m;
    }();
    // The index hands back a pointer to its stored pointer, hence the second dereference. An
    // unknown name yields null.
    const FunctionInfo* const* f = index.find(upperName);
    return f ? *f : nullptr;
}

ColType OracleFunctions::resultType(const FunctionInfo& f, std::span<const ColType> a) {
    auto firstKnown = [&](size_t from, size_t step) {
        for (size_t i = from; i < a.size(); i += step)
            if (a[i] != ColType::Unknown) return a[i];
        return ColType::Unknown;
    };
    switch (f.rule) {
    case ResultRule::Fixed:
        return f.type;
    case ResultRule::FirstArg:
        return a.empty() ? ColType::Unknown : a[0];
    case ResultRule::FirstKnown:
        return firstKnown(0, 1);
    case ResultRule::SecondKnown:
        // Starts at 1 because argument 0 is only tested for null: types Text, Unknown, Number give
        // Number.
        return firstKnown(1, 1);
    case ResultRule::CaseLike: {
        // In DECODE(x, s1, r1, s2, r2, d) the results sit at 2 and 4. Six arguments, an even
        // count, mean the last one is the default, which the stepping by two misses, so it is
        // consulted separately.
        ColType t = firstKnown(2, 2);
        if (t == ColType::Unknown && a.size() % 2 == 0) t = a.back();
        return t;
    }
    }
    return ColType::Unknown;
}

}  // namespace sqlt
