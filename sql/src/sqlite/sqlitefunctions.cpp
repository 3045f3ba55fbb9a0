/*
 * Maps Oracle function names to closures that write the matching SQLite call. Small factories
 * build the closures for the common shapes, and the rest are written out in the table as CASE or
 * scalar rewrites. A lookup goes through an index of pointers into that table, and
 * SqlitePrinter::expr runs the closure it gets back. The closure prints its arguments through the
 * same printer, so nested calls come out by recursion. Table and index are built on first use and
 * only read afterwards.
 */
#include "sqlitefunctions.h"

#include <unordered_map>

#include "../nameindex.h"
#include "sqliteprinter.h"

namespace sqlt {

using ast::Expr;

namespace {

using Emit = SqliteFunctions::Emit;

Emit plain(const char* fn) {
    // The closure keeps the pointer, not the text, so fn must outlive the table; string literals
    // do.
    return [fn](SqlitePrinter& p, const Expr& e, SqlOut& out) { p.call(fn, e, out); };
}

// Oracle functions that never return '' (they return NULL instead).
Emit nonEmpty(const char* fn) {
    return [fn](SqlitePrinter& p, const Expr& e, SqlOut& out) {
        out += "nullif(";
        p.call(fn, e, out);
        out += ", '')";
    };
}

Emit aggregate(const char* fn) {
    return [fn](SqlitePrinter& p, const Expr& e, SqlOut& out) {
        out += fn;
        out += '(';
        // The star is a flag on the node, not an argument: COUNT(*) with empty args prints
        // count(*) and the loop adds nothing.
        if (e.star) out += '*';
        if (e.distinct) out += "DISTINCT ";
        for (size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += ", ";
            p.expr(*e.args[i], out);
        }
        out += ')';
    };
}

// MIN and MAX of text follow the database's text order.
Emit ordered(const char* fn) {
    return [fn](SqlitePrinter& p, const Expr& e, SqlOut& out) {
        out += fn;
        out += '(';
        if (e.distinct) out += "DISTINCT ";
        // Needs at least one argument and prints only the first, because SQLite's max and min with
        // two or more arguments are scalar functions, not aggregates.
        p.expr(*e.args[0], out);
        // The collation has to stand inside the parentheses, right after the argument, to govern
        // the comparison the aggregate makes.
        p.collateText(*e.args[0], out);
        out += ')';
    };
}

// By the inferred type of the first argument: DATE, NUMBER, or decided at run time.
Emit byType(const char* dateFn, const char* numberFn, const char* dynamicFn) {
    return [=](SqlitePrinter& p, const Expr& e, SqlOut& out) {
        // The choice is made while printing. TO_CHAR of a DATE prints ora_to_char_date, of a
        // NUMBER ora_to_char_num; text, unknown types and an empty argument list get ora_to_char.
        ColType t = e.args.empty() ? ColType::Unknown : e.args[0]->type;
        p.call(t == ColType::Date ? dateFn : t == ColType::Number ? numberFn : dynamicFn, e, out);
    };
}

const std::unordered_map<std::string_view, Emit>& table() {
    static const std::unordered_map<std::string_view, Emit> t = {
        {"NVL", plain("coalesce")},
        {"COALESCE", plain("coalesce")},
        {"NULLIF", plain("nullif")},
        {"NVL2",
         [](SqlitePrinter& p, const Expr& e, SqlOut& out) {
             // Reads three arguments without checking the count.
             out += "CASE WHEN ";
             p.expr(*e.args[0], out);
             out += " IS NOT NULL THEN ";
             p.expr(*e.args[1], out);
             out += " ELSE ";
             p.expr(*e.args[2], out);
             out += " END";
         }},
        // decode matches NULL with NULL: SQLite's IS is the null-safe equality.
        {"DECODE",
         [](SqlitePrinter& p, const Expr& e, SqlOut& out) {
             out += "CASE";
             size_t i = 1;
             // Search and result pairs start at index 1; an argument left over is the default.
             // DECODE(x, 1, 'a', 'b') has four arguments: i=1 prints a pair, then i=3 has no
             // partner and becomes ELSE. With five arguments there is no ELSE, so CASE gives NULL
             // when nothing matches.
             for (; i + 1 < e.args.size(); i += 2) {
                 out += " WHEN ";
                 // The first argument is printed again for each pair, since the short form CASE x
                 // WHEN y compares with = and would never match NULL.
                 p.expr(*e.args[0], out);
                 out += " IS ";
                 p.expr(*e.args[i], out);
                 out += " THEN ";
                 p.expr(*e.args[i + 1], out);
             }
             if (i < e.args.size()) {
                 out += " ELSE ";
                 p.expr(*e.args[i], out);
             }
             out += " END";
         }},
        {"TO_DATE", plain("ora_to_date")},
        {"TO_CHAR", byType("ora_to_char_date", "ora_to_char_num", "ora_to_char")},
        {"TO_NUMBER", plain("ora_to_number")},
        {"ADD_MONTHS", plain("ora_add_months")},
        {"LAST_DAY", plain("ora_last_day")},
        {"MONTHS_BETWEEN", plain("ora_months_between")},
        {"TRUNC", byType("ora_trunc_date", "ora_trunc_num", "ora_trunc")},
        {"ROUND", byType("ora_round_date", "ora_round_num", "ora_round")},
        {"SYS_GUID", plain("ora_sys_guid")},
        {"INSTR", plain("ora_instr")},
        {"SUBSTR", plain("ora_substr")},
        {"LENGTH", plain("ora_length")},
        {"ABS", plain("ora_abs")},
        {"SIGN", plain("ora_sign")},
        {"REPLACE", plain("ora_replace")},
        {"LOWER", plain("lower")},
        {"UPPER", plain("upper")},
        {"TRIM", nonEmpty("trim")},
        {"LTRIM", nonEmpty("ltrim")},
        {"RTRIM", nonEmpty("rtrim")},
        {"LPAD", plain("ora_lpad")},
        {"RPAD", plain("ora_rpad")},
        {"GREATEST",
         [](SqlitePrinter& p, const Expr& e, SqlOut& out) {
             // With one argument SQLite's max() is the aggregate, so the argument is printed bare.
             if (e.args.size() == 1)
                 p.expr(*e.args[0], out);
             else
                 p.call("max", e, out);  // the scalar max(): NULL when any argument is NULL, as in Oracle
         }},
        {"LEAST",
         [](SqlitePrinter& p, const Expr& e, SqlOut& out) {
             // One argument would likewise select the aggregate min().
             if (e.args.size() == 1)
                 p.expr(*e.args[0], out);
             else
                 p.call("min", e, out);
         }},
        {"MOD", plain("ora_mod")},
        {"CEIL", plain("ora_ceil")},
        {"FLOOR", plain("ora_floor")},
        {"CONCAT", plain("ora_concat")},
        {"SUM", aggregate("ora_sum")},
        {"AVG", aggregate("ora_avg")},
        {"COUNT", aggregate("count")},
        {"MAX", ordered("max")},
        {"MIN", ordered("min")},
    };
    return t;
}

}  // namespace

const SqliteFunctions::Emit* SqliteFunctions::find(std::string_view upperName) {
    // the table's entries by name; they never move, the table being built once
    static const NameIndex<const Emit*> index = [] {
        NameIndex<const Emit*> m;
        // Binding by reference makes &emit the address of the map's own element, not of a loop
        // copy.
        for (const auto& [name, emit] : table()) m.add(name, &emit);
        return m;
    }();
    // The index yields a pointer to the stored pointer; an unknown name gives nullptr, which
    // callers must check before calling.
    const Emit* const* e = index.find(upperName);
    return e ? *e : nullptr;
}

std::vector<std::string> SqliteFunctions::names() {
    std::vector<std::string> n;
    // The order is that of the hash map, so it is unspecified.
    for (const auto& [k, v] : table()) n.emplace_back(k);
    return n;
}

}  // namespace sqlt
