/*
 * Maps the upper-case name of an Oracle function to a callable that writes the call as PostgreSQL
 * text. Small factories build most of these callables, and lambdas cover the calls whose shape or
 * argument kinds fit no factory. A callable writes the fixed text itself and hands the arguments
 * back to the PgPrinter, which can return here through find when an argument is itself a function.
 * The choices rest on the types stored in the tree, so these must be inferred before printing. The
 * table and its index are built on first use and only read afterwards.
 */
#include "pgfunctions.h"

#include <unordered_map>

#include "../nameindex.h"
#include "pgprinter.h"

namespace sqlt {

using ast::Expr;

namespace {

using Emit = PgFunctions::Emit;

// How one argument is passed.
enum class Arg { Any, Text, Date, Number, Int };

// The kind says what the PostgreSQL function expects; the printer's methods compare it with the
// inferred type of e and add a conversion where the two differ. Any passes the argument through as
// it is.
void arg(PgPrinter& p, Arg kind, const Expr& e, SqlOut& out) {
    switch (kind) {
    case Arg::Any:
        p.expr(e, out);
        return;
    case Arg::Text:
        p.textArg(e, out);
        return;
    case Arg::Date:
        p.dateArg(e, out);
        return;
    case Arg::Number:
        // numeric, so that PostgreSQL never picks its double precision form
        out += '(';
        p.numberArg(e, out);
        out += ")::numeric";
        return;
    // PostgreSQL's two-argument round and trunc take the number of digits as an integer; a numeric
    // there matches no function.
    case Arg::Int:
        p.intArg(e, out);
        return;
    }
}

// fn(args) with the first argument of kind `first` and the rest of kind `rest`.
Emit with(const char* fn, Arg first, Arg rest = Arg::Any) {
    // Captures by value because the callable outlives this call. Only the pointer fn is copied, so
    // it has to be a string literal or live as long as the table. SUBSTR(s, 2) with the kinds Text
    // and Number gives ora.substr(s, (2)::numeric).
    return [=](PgPrinter& p, const Expr& e, SqlOut& out) {
        out += fn;
        out += '(';
        for (size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += ", ";
            arg(p, i ? rest : first, *e.args[i], out);
        }
        out += ')';
    };
}

Emit plain(const char* fn) {
    return with(fn, Arg::Any, Arg::Any);
}

// Oracle functions that never return '' (they return NULL instead).
Emit nonEmpty(const char* fn) {
    Emit inner = with(fn, Arg::Text, Arg::Text);
    return [inner](PgPrinter& p, const Expr& e, SqlOut& out) {
        // btrim of a text of blanks leaves '', and nullif makes that NULL, so a later IS NULL test
        // answers as it does in Oracle.
        out += "nullif(";
        inner(p, e, out);
        out += ", '')";
    };
}

Emit aggregate(const char* fn, const char* wrap = nullptr) {
    return [=](PgPrinter& p, const Expr& e, SqlOut& out) {
        // The wrapper goes around the finished aggregate, not around its argument: AVG(x) becomes
        // ora.num15(avg(x)).
        if (wrap) {
            out += wrap;
            out += '(';
        }
        out += fn;
        out += '(';
        if (e.star) out += '*';
        if (e.distinct) out += "DISTINCT ";
        for (size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += ", ";
            p.expr(*e.args[i], out);
        }
        out += ')';
        if (wrap) out += ')';
    };
}

// MIN and MAX of text follow the clerk's order.
Emit ordered(const char* fn, const char* gbkFn) {
    return [=](PgPrinter& p, const Expr& e, SqlOut& out) {
        // The choice depends on the argument's type, so the same Oracle name can give the native
        // aggregate or the ora one. The argument is read without a check; the call must have one.
        out += p.gbkOrder(e.args[0]->type) ? gbkFn : fn;
        out += '(';
        if (e.distinct) out += "DISTINCT ";
        p.expr(*e.args[0], out);
        out += ')';
    };
}

// By the inferred type of the first argument: a DATE form, else the number form.
Emit byType(Emit date, Emit number, Emit other) {
    return [=](PgPrinter& p, const Expr& e, SqlOut& out) {
        // A call without arguments counts as Unknown and goes to other, as does one whose type
        // could not be inferred.
        ColType t = e.args.empty() ? ColType::Unknown : e.args[0]->type;
        (t == ColType::Date ? date : t == ColType::Number ? number : other)(p, e, out);
    };
}

// Oracle's GREATEST and LEAST are NULL when any argument is; PostgreSQL's skip NULLs.
Emit extreme(const char* fn) {
    return [fn](PgPrinter& p, const Expr& e, SqlOut& out) {
        if (e.args.size() == 1) return p.expr(*e.args[0], out);
        out += "CASE WHEN ";
        // Each argument is printed twice, once for the test and once in the call: GREATEST(a, b)
        // becomes CASE WHEN a IS NULL OR b IS NULL THEN NULL ELSE greatest(a, b) END.
        for (size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += " OR ";
            p.expr(*e.args[i], out);
            out += " IS NULL";
        }
        out += " THEN NULL ELSE ";
        p.call(fn, e, out);
        out += " END";
    };
}

// PostgreSQL's concat skips NULLs, so CONCAT('a', NULL) stays 'a' as in Oracle. When nothing but
// NULLs went in it returns '', which nullif turns back into NULL.
void concat(PgPrinter& p, const Expr& e, SqlOut& out) {
    out += "nullif(concat(";
    for (size_t i = 0; i < e.args.size(); ++i) {
        if (i) out += ", ";
        p.textArg(*e.args[i], out);
    }
    out += "), '')";
}

// Being a function-local static, the map is ready whenever it is first asked for. Its keys are
// views of string literals, which last as long as the program.
const std::unordered_map<std::string_view, Emit>& table() {
    static const std::unordered_map<std::string_view, Emit> t = {
        {"NVL", plain("coalesce")},
        {"COALESCE", plain("coalesce")},
        {"NULLIF", plain("nullif")},
        {"NVL2",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             // A CASE, since the value tested is not the one returned. Three arguments are read by
             // index, so the call must carry all three.
             out += "CASE WHEN ";
             p.expr(*e.args[0], out);
             out += " IS NOT NULL THEN ";
             p.expr(*e.args[1], out);
             out += " ELSE ";
             p.expr(*e.args[2], out);
             out += " END";
         }},
        // decode matches NULL with NULL
        {"DECODE",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             out += "CASE";
             size_t i = 1;
             // Takes the arguments after the first in pairs. DECODE(a, 1, 'x', 'z') has four: i =
             // 1 prints the pair 1 and 'x', then i = 3 fails 4 < 4 and 'z' is left for the ELSE.
             // Without a default the CASE yields NULL, as decode does.
             for (; i + 1 < e.args.size(); i += 2) {
                 out += " WHEN ";
                 p.expr(*e.args[0], out);
                 out += " IS NOT DISTINCT FROM ";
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
        {"TO_DATE", with("ora.to_date", Arg::Text)},
        {"TO_CHAR", byType(with("ora.to_char_date", Arg::Any), with("ora.to_char_num", Arg::Number),
                           with("ora.to_char_text", Arg::Text))},
        {"TO_NUMBER",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             if (e.args[0]->type == ColType::Number) return arg(p, Arg::Number, *e.args[0], out);
             with("ora.to_number", Arg::Text)(p, e, out);
         }},
        {"ADD_MONTHS", with("ora.add_months", Arg::Date, Arg::Number)},
        {"LAST_DAY", with("ora.last_day", Arg::Date)},
        {"MONTHS_BETWEEN", with("ora.months_between", Arg::Date, Arg::Date)},
        {"TRUNC", byType(with("ora.trunc_date", Arg::Any), with("trunc", Arg::Number, Arg::Int),
                         with("trunc", Arg::Number, Arg::Int))},
        {"ROUND", byType(with("ora.round_date", Arg::Any), with("round", Arg::Number, Arg::Int),
                         with("round", Arg::Number, Arg::Int))},
        {"SYS_GUID", plain("ora.sys_guid")},
        {"INSTR",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             // With two arguments INSTR finds the first match from the start, just as strpos does;
             // both count from 1 and give 0 for no match. A start position or an occurrence needs
             // ora.instr.
             if (e.args.size() == 2) return with("strpos", Arg::Text, Arg::Text)(p, e, out);
             out += "ora.instr(";
             for (size_t i = 0; i < e.args.size(); ++i) {
                 if (i) out += ", ";
                 arg(p, i < 2 ? Arg::Text : Arg::Number, *e.args[i], out);
             }
             out += ')';
         }},
        {"SUBSTR", with("ora.substr", Arg::Text, Arg::Number)},
        {"LENGTH", with("length", Arg::Text)},
        {"ABS", with("abs", Arg::Number)},
        {"SIGN", with("sign", Arg::Number)},
        {"REPLACE", with("ora.replace", Arg::Text, Arg::Text)},
        {"LOWER", with("lower", Arg::Text)},
        {"UPPER", with("upper", Arg::Text)},
        {"TRIM", nonEmpty("btrim")},
        {"LTRIM", nonEmpty("ltrim")},
        {"RTRIM", nonEmpty("rtrim")},
        {"LPAD",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             out += "ora.lpad(";
             for (size_t i = 0; i < e.args.size(); ++i) {
                 if (i) out += ", ";
                 // The length sits between two texts, which with() cannot express, as it knows one
                 // kind for the first argument and one for the rest.
                 arg(p, i == 1 ? Arg::Number : Arg::Text, *e.args[i], out);
             }
             out += ')';
         }},
        {"RPAD",
         [](PgPrinter& p, const Expr& e, SqlOut& out) {
             out += "ora.rpad(";
             for (size_t i = 0; i < e.args.size(); ++i) {
                 if (i) out += ", ";
                 arg(p, i == 1 ? Arg::Number : Arg::Text, *e.args[i], out);
             }
             out += ')';
         }},
        {"GREATEST", extreme("greatest")},
        {"LEAST", extreme("least")},
        {"MOD", with("ora.mod", Arg::Number, Arg::Number)},
        {"CEIL", with("ceil", Arg::Number)},
        {"FLOOR", with("floor", Arg::Number)},
        {"CONCAT", concat},
        // numeric sums are exact
        {"SUM", aggregate("sum")},
        {"AVG", aggregate("avg", "ora.num15")},
        {"COUNT", aggregate("count")},
        {"MAX", ordered("max", "ora.max_gbk")},
        {"MIN", ordered("min", "ora.min_gbk")},
    };
    return t;
}

}  // namespace

// Returns null for a name not in the table. The pointer leads into the static map, so callers may
// keep it.
const PgFunctions::Emit* PgFunctions::find(std::string_view upperName) {
    static const NameIndex<const Emit*> index = [] {
        NameIndex<const Emit*> m;
        // The loop has to bind by reference: the address of emit is stored, and that of a copy
        // would dangle after the step.
        for (const auto& [name, emit] : table()) m.add(name, &emit);
        return m;
    }();
    const Emit* const* e = index.find(upperName);
    return e ? *e : nullptr;
}

// The names come in the map's unspecified order; sort them where the order matters.
std::vector<std::string> PgFunctions::names() {
    std::vector<std::string> n;
    for (const auto& [k, v] : table()) n.emplace_back(k);
    return n;
}

}  // namespace sqlt
