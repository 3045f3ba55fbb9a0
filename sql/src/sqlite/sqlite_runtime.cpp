// The ora_* functions the SQLite printer emits. Values follow the storage decision: DATE is TEXT
// 'YYYY-MM-DD HH:MM:SS', NUMBER is INTEGER or REAL, '' does not exist (it is NULL).
#include "sqlt/sqlite_runtime.h"
#include "sqlt/textorder.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "../datemask.h"
#include "../oradate.h"
#include "../oranumber.h"

namespace sqlt {

// Gives local time in the layout in which DATE values are stored, as the fallback when no clock
// was supplied.
std::string systemLocalTime() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

// One instance serves a whole connection: the scalar functions get it as user data and the trace
// callback clears its cached time.
struct Runtime {
    Clock clock;
    // sysdate is one moment per statement: read once, forgotten when the next statement starts.
    std::string statementNow;
    // An empty statementNow means the clock has not been read since the last statement started, so
    // later calls in the same statement get the same text.
    std::string now() {
        if (statementNow.empty()) statementNow = clock ? clock() : systemLocalTime();
        return statementNow;
    }
};

// Trace callback: ctx is the Runtime and x is the SQL text, or a comment when a trigger
// sub-program starts. Clearing on the latter would let sysdate change in the middle of a
// statement.
int onStatementStart(unsigned, void* ctx, void*, void* x) {
    // Trigger sub-programs report "-- TRIGGER name": they belong to the running statement.
    const char* sql = static_cast<const char*>(x);
    if (!(sql && sql[0] == '-' && sql[1] == '-')) static_cast<Runtime*>(ctx)->statementNow.clear();
    return 0;
}

// Works only in functions registered with the Runtime as user data; the aggregates and ora_gbk_key
// are registered with a null pointer.
Runtime* runtime(sqlite3_context* ctx) {
    return static_cast<Runtime*>(sqlite3_user_data(ctx));
}

// A thrown Failure becomes the statement's error.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// isInt says which of i and d holds the value. Integers stay exact in i as long as possible,
// because asDouble loses digits beyond 2^53.
struct Num {
    bool isInt = true;
    int64_t i = 0;
    double d = 0;
    double asDouble() const { return isInt ? static_cast<double>(i) : d; }
};

// The view points into memory owned by SQLite and must not outlive the call. The text is fetched
// before the byte count so that the count belongs to the UTF-8 form. NULL gives an empty view.
std::string_view textOf(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// Trims blanks at both ends and requires the rest to be used up completely; blank text is refused.
// Text without a point or exponent is tried as an integer first: "12" becomes an integer, "12.0"
// and "1e3" become doubles.
bool parseNumber(std::string_view s, Num& out) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    if (a == b) return false;
    std::string t(s.substr(a, b - a));
    char* end = nullptr;
    bool integral = t.find_first_of(".eE") == std::string::npos;
    if (integral) {
        errno = 0;
        long long v = std::strtoll(t.c_str(), &end, 10);
        // An integer too large for 64 bits sets errno and falls through to strtod, so
        // 9223372036854775808 is kept as a double instead of being clamped.
        if (*end == 0 && errno == 0) {
            out.isInt = true;
            out.i = v;
            return true;
        }
    }
    double d = std::strtod(t.c_str(), &end);
    if (*end != 0 || !std::isfinite(d)) return false;
    out.isInt = false;
    out.d = d;
    return true;
}

// false for NULL; throws for text that is not a number (Oracle: invalid number).
bool number(sqlite3_value* v, Num& out) {
    // Empty text counts as NULL. When the result is false, out is left as the caller set it.
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        out.isInt = true;
        out.i = sqlite3_value_int64(v);
        return true;
    case SQLITE_FLOAT:
        out.isInt = false;
        out.d = sqlite3_value_double(v);
        return true;
    default: {
        std::string_view t = textOf(v);
        if (t.empty()) return false;
        if (!parseNumber(t, out)) throw Failure("invalid number: '" + std::string(t) + "'");
        return true;
    }
    }
}

// The untyped functions use this to choose between date and number handling at run time: only a
// text value that parses as a date counts as one.
std::optional<OraDate> dateIfText(sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
    return OraDate::parse(textOf(v));
}

// false for NULL; throws for a value that is not a date.
bool date(sqlite3_value* v, OraDate& out) {
    // Values of other types are not refused here by type; they are read as text, which then has to
    // parse as a date.
    if (sqlite3_value_type(v) == SQLITE_NULL) return false;
    std::string_view t = textOf(v);
    if (t.empty()) return false;
    auto d = OraDate::parse(t);
    if (!d) throw Failure("not a date: '" + std::string(t) + "'");
    out = *d;
    return true;
}

// NULL comes back as an empty string, so callers that must tell NULL apart check the value type
// first.
std::string textValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return OraNumber::text(sqlite3_value_double(v));
    case SQLITE_NULL:
        return {};
    default:
        return std::string(textOf(v));
    }
}

void resultNum(sqlite3_context* ctx, const Num& n) {
    if (n.isInt)
        sqlite3_result_int64(ctx, n.i);
    else
        sqlite3_result_double(ctx, n.d);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because callers pass strings that
// die when they return.
void resultText(sqlite3_context* ctx, const std::string& s) {
    if (s.empty())
        sqlite3_result_null(ctx);  // Oracle has no empty string
    else
        sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Date arithmetic can leave the supported range, so the check is made here, just before the value
// is stored. It throws, so callers have to run inside guarded().
void resultDate(sqlite3_context* ctx, const OraDate& d) {
    if (!d.valid()) throw Failure("date out of range");
    resultText(ctx, d.text());
}

// Runs a function body and turns an exception into an SQL error, because a C++ exception must not
// unwind through SQLite's C frames. Calls may nest: an inner guard, as when oraToChar calls
// oraToCharNum, reports the error itself and returns normally.
template <class F>
void guarded(sqlite3_context* ctx, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// Expands to the signature SQLite requires of a scalar function callback.
#define ORA_FN(name) void name(sqlite3_context* ctx, int argc, sqlite3_value** argv)
#define UNUSED_ARGC (void)argc

// Adds exactly while both operands are integers and the sum fits in 64 bits. On overflow r.i holds
// a wrapped value, which is ignored once isInt is false, and the sum is redone in doubles.
Num addNums(const Num& a, const Num& b) {
    Num r;
    if (a.isInt && b.isInt && !__builtin_add_overflow(a.i, b.i, &r.i)) return r;
    r.isInt = false;
    r.d = OraNumber::add(a.asDouble(), b.asDouble());
    return r;
}

Num subNums(const Num& a, const Num& b) {
    Num r;
    if (a.isInt && b.isInt && !__builtin_sub_overflow(a.i, b.i, &r.i)) return r;
    r.isInt = false;
    r.d = OraNumber::sub(a.asDouble(), b.asDouble());
    return r;
}

// Addition for operands whose types were not known in advance. A date on either side makes the
// other operand a number of days, so 0.5 adds half a day; without a date both are read as numbers.
// A NULL operand gives NULL.
ORA_FN(oraAdd) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        if (auto d = dateIfText(argv[0])) {
            Num n;
            if (!number(argv[1], n)) return sqlite3_result_null(ctx);
            return resultDate(ctx, d->addDays(n.asDouble()));
        }
        if (auto d = dateIfText(argv[1])) {
            Num n;
            if (!number(argv[0], n)) return sqlite3_result_null(ctx);
            return resultDate(ctx, d->addDays(n.asDouble()));
        }
        Num a, b;
        if (!number(argv[0], a) || !number(argv[1], b)) return sqlite3_result_null(ctx);
        resultNum(ctx, addNums(a, b));
    });
}

// Unlike addition, only the left operand can turn this into date arithmetic: date minus date gives
// days, date minus number gives a date. With no date on the left, both sides must be numbers.
ORA_FN(oraSub) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        if (auto d = dateIfText(argv[0])) {
            // The difference is returned as REAL even when it is a whole number of days, whereas
            // oraDateDiff returns an INTEGER then.
            if (auto e = dateIfText(argv[1]))
                return sqlite3_result_double(ctx, OraNumber::round15(OraDate::diffDays(*d, *e)));
            Num n;
            if (!number(argv[1], n)) return sqlite3_result_null(ctx);
            return resultDate(ctx, d->addDays(-n.asDouble()));
        }
        Num a, b;
        if (!number(argv[0], a) || !number(argv[1], b)) return sqlite3_result_null(ctx);
        resultNum(ctx, subNums(a, b));
    });
}

ORA_FN(oraMul) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        Num a, b, r;
        if (!number(argv[0], a) || !number(argv[1], b)) return sqlite3_result_null(ctx);
        // An integer product that overflows falls through to the double multiplication below.
        if (a.isInt && b.isInt && !__builtin_mul_overflow(a.i, b.i, &r.i)) return resultNum(ctx, r);
        sqlite3_result_double(ctx, OraNumber::mul(a.asDouble(), b.asDouble()));
    });
}

// Returns an INTEGER when the division comes out even and a REAL otherwise: 6 / 3 gives 2 and 7 /
// 2 gives 3.5, never SQLite's truncated 3.
ORA_FN(oraDiv) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        Num a, b;
        if (!number(argv[0], a) || !number(argv[1], b)) return sqlite3_result_null(ctx);
        if (b.asDouble() == 0) throw Failure("divisor is equal to zero");
        // The zero test above has to come first, since this line takes a remainder. A divisor of
        // -1 goes to doubles because the smallest 64-bit integer divided by -1 does not fit.
        if (a.isInt && b.isInt && b.i != -1 && a.i % b.i == 0) return sqlite3_result_int64(ctx, a.i / b.i);
        sqlite3_result_double(ctx, OraNumber::div(a.asDouble(), b.asDouble()));
    });
}

// For operands already known to be a date and a number: text that is not a date is an error here,
// where oraAdd would go on to try it as a number.
ORA_FN(oraDateAdd) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate d;
        Num n;
        if (!date(argv[0], d) || !number(argv[1], n)) return sqlite3_result_null(ctx);
        resultDate(ctx, d.addDays(n.asDouble()));
    });
}

ORA_FN(oraDateSub) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate d;
        Num n;
        if (!date(argv[0], d) || !number(argv[1], n)) return sqlite3_result_null(ctx);
        resultDate(ctx, d.addDays(-n.asDouble()));
    });
}

ORA_FN(oraDateDiff) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate a, b;
        if (!date(argv[0], a) || !date(argv[1], b)) return sqlite3_result_null(ctx);
        double days = OraDate::diffDays(a, b);
        // The bound keeps the cast to a 64-bit integer in range; fractions of a day stay REAL.
        if (days == std::floor(days) && std::fabs(days) < 1e15)
            sqlite3_result_int64(ctx, static_cast<int64_t>(days));
        else
            sqlite3_result_double(ctx, OraNumber::round15(days));
    });
}

// Takes any number of arguments. NULL adds nothing, so 'a', NULL, 'b' gives 'ab', and the result
// is NULL only when nothing at all was added.
ORA_FN(oraConcat) {
    guarded(ctx, [&] {
        std::string s;
        for (int i = 0; i < argc; ++i) s += textValue(argv[i]);
        resultText(ctx, s);
    });
}

ORA_FN(oraSysdate) {
    UNUSED_ARGC;
    (void)argv;
    guarded(ctx, [&] { resultText(ctx, runtime(ctx)->now()); });
}

// Writes 16 random bytes as 32 upper-case hex digits. It is registered as not deterministic, so
// SQLite may not reuse one value for several rows.
ORA_FN(oraSysGuid) {
    UNUSED_ARGC;
    (void)argv;
    unsigned char raw[16];
    sqlite3_randomness(sizeof raw, raw);
    static const char hex[] = "0123456789ABCDEF";
    // There is no terminating zero; the length is passed explicitly below.
    char out[32];
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[raw[i] >> 4];
        out[2 * i + 1] = hex[raw[i] & 15];
    }
    sqlite3_result_text(ctx, out, 32, SQLITE_TRANSIENT);
}

// Supplies the statement's moment to DateMask::parse, which makes to_date depend on the clock. A
// clock text that does not parse yields a default OraDate.
OraDate nowDate(sqlite3_context* ctx) {
    auto d = OraDate::parse(runtime(ctx)->now());
    return d ? *d : OraDate{};
}

// Separates three cases: a missing argument gives the default mask, NULL gives an empty string,
// and otherwise the text is used. Callers take an empty mask for NULL or test for NULL before
// calling.
std::string maskArg(int argc, sqlite3_value** argv, int i, const char* def) {
    if (argc <= i) return def;
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return {};
    return std::string(textOf(argv[i]));
}

ORA_FN(oraToDate) {
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::string text = textValue(argv[0]);
        if (text.empty()) return sqlite3_result_null(ctx);
        std::string mask = maskArg(argc, argv, 1, "YYYY-MM-DD HH24:MI:SS");
        if (mask.empty()) return sqlite3_result_null(ctx);
        // Only mask and parse errors, thrown as invalid_argument, are reworded to show the text
        // and mask. The range Failure from resultDate is a runtime_error and passes through
        // unchanged.
        try {
            resultDate(ctx, DateMask::parse(text, mask, nowDate(ctx)));
        } catch (const std::invalid_argument& e) {
            throw Failure(std::string("to_date('") + text + "', '" + mask + "'): " + e.what());
        }
    });
}

// Splits the mask at its decimal mark, rounds, then lays out the integer digits from the right.
// Example: 1234.5 with 9,999.99 has two decimals, prints as 1234.50, is grouped to 1,234.50 and
// padded to nine characters.
std::string formatNumber(const Num& n, const std::string& maskIn) {
    std::string mask = maskIn;
    bool fm = false;
    if (mask.size() >= 2 && (mask[0] == 'F' || mask[0] == 'f') && (mask[1] == 'M' || mask[1] == 'm')) {
        fm = true;
        mask.erase(0, 2);
    }
    // Whatever is not a digit position, a decimal mark or a group mark is refused, so an
    // unsupported mask gives an error and not a wrong text.
    for (char c : mask)
        if (c != '9' && c != '0' && c != '.' && c != ',' && c != 'D' && c != 'G')
            throw Failure("number format not supported: '" + maskIn + "'");
    size_t dot = mask.find_first_of(".D");
    int decimals = dot == std::string::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
    std::string intMask = dot == std::string::npos ? mask : mask.substr(0, dot);
    // The value is rounded before printing so that snprintf does not decide the ties. The sign is
    // taken afterwards, so a small negative that rounds to zero shows no minus.
    double v = n.isInt ? static_cast<double>(n.i) : OraNumber::roundTo(n.d, decimals);
    bool neg = v < 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
    std::string digits = buf;
    std::string ip = digits.substr(0, digits.find('.'));
    std::string fp = decimals ? digits.substr(digits.find('.') + 1) : std::string();
    // zeroFrom is the number of digit positions before the first 0 of the mask; from there on
    // zeros are printed. In 990 it is 2 out of 3 positions, so at least one digit appears.
    size_t intDigits = 0, zeroFrom = std::string::npos;
    for (size_t i = 0; i < intMask.size(); ++i)
        if (intMask[i] == '9' || intMask[i] == '0') {
            if (intMask[i] == '0' && zeroFrom == std::string::npos) zeroFrom = intDigits;
            ++intDigits;
        }
    // Without a 0 in the integer mask a zero integer part disappears: 0.5 gives .5 under 9.9 but
    // 0.5 under 0.9.
    if (ip == "0" && zeroFrom == std::string::npos) ip.clear();
    // A number with more integer digits than the mask holds becomes a row of '#'; digits are never
    // cut off silently.
    if (ip.size() > intDigits) return std::string(intMask.size() + fp.size() + 2, '#');
    // Example: 0999 has zeroFrom 0 and four positions, so 12 becomes 0012.
    size_t minDigits = zeroFrom == std::string::npos ? 0 : intDigits - zeroFrom;
    while (ip.size() < minDigits) ip = "0" + ip;
    // group separators where the mask has them, counted from the right
    std::string grouped;
    {
        size_t di = ip.size();
        std::string rev;
        // The walk stops as soon as the digits run out, so 123 under 9,999 gets no comma. The text
        // is built backwards and reversed at the end.
        for (size_t i = intMask.size(); i-- > 0 && di > 0;) {
            char m = intMask[i];
            if (m == ',' || m == 'G')
                rev += ',';
            else
                rev += ip[--di];
        }
        while (di > 0) rev += ip[--di];
        grouped.assign(rev.rbegin(), rev.rend());
        if (!grouped.empty() && grouped[0] == ',') grouped.erase(0, 1);
    }
    std::string out = (neg ? "-" : "") + grouped + (decimals ? "." + fp : std::string());
    // Without FM the result is right-aligned in the mask's width plus one column for the sign.
    if (!fm) {
        size_t width = mask.size() + 1;
        if (out.size() < width) out = std::string(width - out.size(), ' ') + out;
    }
    return out;
}

// Callers check for a NULL mask first, because maskArg would hand it on as an empty one.
std::string toCharDate(const OraDate& d, int argc, sqlite3_value** argv) {
    std::string mask = maskArg(argc, argv, 1, "YYYY-MM-DD HH24:MI:SS");
    try {
        return DateMask::format(d, mask);
    } catch (const std::invalid_argument& e) {
        throw Failure(std::string("to_char: ") + e.what());
    }
}

ORA_FN(oraToCharDate) {
    guarded(ctx, [&] {
        OraDate d;
        if (!date(argv[0], d)) return sqlite3_result_null(ctx);
        if (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        resultText(ctx, toCharDate(d, argc, argv));
    });
}

// Without a mask, integers print all their digits directly and do not pass through a double.
ORA_FN(oraToCharNum) {
    guarded(ctx, [&] {
        Num n;
        if (!number(argv[0], n)) return sqlite3_result_null(ctx);
        if (argc < 2) return resultText(ctx, n.isInt ? std::to_string(n.i) : OraNumber::text(n.d));
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        resultText(ctx, formatNumber(n, std::string(textOf(argv[1]))));
    });
}

// Decides by the stored value: numbers first, then text that parses as a date, then other text.
// Other text with a mask has to be numeric or number() throws; without a mask it is returned
// unchanged.
ORA_FN(oraToChar) {
    guarded(ctx, [&] {
        int t = sqlite3_value_type(argv[0]);
        if (t == SQLITE_NULL) return sqlite3_result_null(ctx);
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return oraToCharNum(ctx, argc, argv);
        if (auto d = dateIfText(argv[0])) {
            if (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
            return resultText(ctx, toCharDate(*d, argc, argv));
        }
        if (argc > 1) {
            Num n;
            if (number(argv[0], n)) return resultText(ctx, formatNumber(n, std::string(textOf(argv[1]))));
        }
        resultText(ctx, std::string(textOf(argv[0])));
    });
}

ORA_FN(oraToNumber) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
            std::string t(textOf(argv[0]));
            // With a second argument commas are dropped before parsing, so '1,234' reads as 1234;
            // with one argument the same text is an invalid number.
            if (argc > 1) {
                std::string cleaned;
                for (char c : t)
                    if (c != ',') cleaned += c;
                t = cleaned;
            }
            Num n;
            if (t.empty()) return sqlite3_result_null(ctx);
            if (!parseNumber(t, n)) throw Failure("invalid number: '" + t + "'");
            return resultNum(ctx, n);
        }
        Num n;
        if (!number(argv[0], n)) return sqlite3_result_null(ctx);
        resultNum(ctx, n);
    });
}

ORA_FN(oraAddMonths) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate d;
        Num n;
        if (!date(argv[0], d) || !number(argv[1], n)) return sqlite3_result_null(ctx);
        // A fractional month count is cut toward zero: 1.9 adds one month and -1.9 subtracts one.
        resultDate(ctx, d.addMonths(static_cast<int>(n.isInt ? n.i : std::trunc(n.d))));
    });
}

ORA_FN(oraLastDay) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate d;
        if (!date(argv[0], d)) return sqlite3_result_null(ctx);
        resultDate(ctx, d.lastDay());
    });
}

// Gives a whole number when both dates fall on the same day of the month or both on the last day,
// ignoring the time: 2024-02-29 and 2024-01-31 are 1 apart. Otherwise the rest counts as a
// fraction of a 31-day month.
ORA_FN(oraMonthsBetween) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        OraDate a, b;
        if (!date(argv[0], a) || !date(argv[1], b)) return sqlite3_result_null(ctx);
        int months = (a.year - b.year) * 12 + (a.month - b.month);
        bool aLast = a.day == OraDate::daysInMonth(a.year, a.month),
             bLast = b.day == OraDate::daysInMonth(b.year, b.month);
        if (a.day == b.day || (aLast && bLast)) return sqlite3_result_int64(ctx, months);
        // Example: 2024-03-15 against 2024-01-01 is 2 months plus 14 / 31, about 2.4516. The
        // fraction is negative when the first date lies earlier in its month.
        double frac = ((a.day - b.day) +
                       ((a.hour - b.hour) * 3600 + (a.minute - b.minute) * 60 + (a.second - b.second)) / 86400.0) /
                      31.0;
        sqlite3_result_double(ctx, OraNumber::round15(months + frac));
    });
}

// Resets every field below the named unit and works on its own copy. With MM, 2024-05-17 13:45:10
// becomes 2024-05-01 00:00:00. Day and month restart at 1, the time at 0; an unknown format
// throws.
OraDate truncDate(OraDate d, std::string fmt) {
    for (char& c : fmt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (fmt == "DD" || fmt == "DDD" || fmt == "J") {
        d.hour = d.minute = d.second = 0;
    } else if (fmt == "MM" || fmt == "MON" || fmt == "MONTH" || fmt == "RM") {
        d.day = 1;
        d.hour = d.minute = d.second = 0;
    } else if (fmt == "YYYY" || fmt == "YEAR" || fmt == "YY" || fmt == "Y" || fmt == "SYYYY") {
        d.month = d.day = 1;
        d.hour = d.minute = d.second = 0;
    } else if (fmt == "HH" || fmt == "HH24" || fmt == "HH12") {
        d.minute = d.second = 0;
    } else if (fmt == "MI") {
        d.second = 0;
    } else {
        throw Failure("trunc: date format not supported: '" + fmt + "'");
    }
    return d;
}

// A missing second argument means 0 places, but an explicit NULL sets isNull, since the whole
// result must then be NULL. Fractions are cut toward zero.
int decimalsArg(int argc, sqlite3_value** argv, bool& isNull) {
    isNull = false;
    if (argc < 2) return 0;
    Num n;
    if (!number(argv[1], n)) {
        isNull = true;
        return 0;
    }
    return static_cast<int>(n.isInt ? n.i : std::trunc(n.d));
}

ORA_FN(oraTruncDate) {
    guarded(ctx, [&] {
        OraDate d;
        if (!date(argv[0], d)) return sqlite3_result_null(ctx);
        std::string fmt = maskArg(argc, argv, 1, "DD");
        if (fmt.empty()) return sqlite3_result_null(ctx);
        resultDate(ctx, truncDate(d, fmt));
    });
}

// Shared by rounding and truncation; only the flag differs. Negative places work left of the
// decimal point, so truncating 1234 to -2 gives 1200.
void roundNumber(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool truncate) {
    Num n;
    if (!number(argv[0], n)) return sqlite3_result_null(ctx);
    bool isNull;
    int places = decimalsArg(argc, argv, isNull);
    if (isNull) return sqlite3_result_null(ctx);
    // An integer has no decimals to lose, so it is returned as it is; this also spares large
    // values the trip through a double.
    if (n.isInt && places >= 0) return sqlite3_result_int64(ctx, n.i);
    double r = truncate ? OraNumber::truncTo(n.asDouble(), places) : OraNumber::roundTo(n.asDouble(), places);
    // With no decimals left the result is whole and goes back as an INTEGER, as long as it is
    // safely below the 64-bit limit of about 9.22e18.
    if (places <= 0 && std::fabs(r) < 9e18)
        sqlite3_result_int64(ctx, static_cast<int64_t>(r));
    else
        sqlite3_result_double(ctx, r);
}

ORA_FN(oraTruncNum) {
    guarded(ctx, [&] { roundNumber(ctx, argc, argv, true); });
}

// Picks the date or number version for each value at run time. Text that does not parse as a date
// is treated as a number and fails if it is not one.
ORA_FN(oraTrunc) {
    guarded(ctx, [&] {
        if (dateIfText(argv[0])) return oraTruncDate(ctx, argc, argv);
        roundNumber(ctx, argc, argv, true);
    });
}

// Rounds to the day only: from 12:00:00 on, the result is midnight of the next day, with addDays
// carrying over month and year ends. Other formats throw.
ORA_FN(oraRoundDate) {
    guarded(ctx, [&] {
        OraDate d;
        if (!date(argv[0], d)) return sqlite3_result_null(ctx);
        std::string fmt = maskArg(argc, argv, 1, "DD");
        for (char& c : fmt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (fmt != "DD") throw Failure("round: date format not supported: '" + fmt + "'");
        OraDate r = truncDate(d, "DD");
        if (d.hour >= 12) r = r.addDays(1);
        resultDate(ctx, r);
    });
}

ORA_FN(oraRoundNum) {
    guarded(ctx, [&] { roundNumber(ctx, argc, argv, false); });
}

ORA_FN(oraRound) {
    guarded(ctx, [&] {
        if (dateIfText(argv[0])) return oraRoundDate(ctx, argc, argv);
        roundNumber(ctx, argc, argv, false);
    });
}

// Byte offsets of each character of a UTF-8 text, plus the end.
std::vector<size_t> charStarts(std::string_view s) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. For n characters the result
    // has n + 1 entries, so entries c and c + 1 enclose character c: the three bytes of "aé" give
    // 0, 1, 3.
    std::vector<size_t> v;
    v.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) v.push_back(i);
    v.push_back(s.size());
    return v;
}

// Positions count characters from 1, while matching is done on bytes at character starts. Any NULL
// or empty text gives NULL; no match gives 0.
ORA_FN(oraInstr) {
    guarded(ctx, [&] {
        for (int i = 0; i < argc; ++i)
            if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::string s = textValue(argv[0]);
        std::string sub = textValue(argv[1]);
        if (s.empty() || sub.empty()) return sqlite3_result_null(ctx);
        int64_t pos = 1, occ = 1;
        Num n;
        if (argc > 2 && number(argv[2], n)) pos = n.isInt ? n.i : static_cast<int64_t>(std::trunc(n.d));
        if (argc > 3 && number(argv[3], n)) occ = n.isInt ? n.i : static_cast<int64_t>(std::trunc(n.d));
        if (pos == 0) return sqlite3_result_int64(ctx, 0);
        if (occ < 1) throw Failure("instr: occurrence must be greater than zero");
        std::vector<size_t> cs = charStarts(s);
        int64_t chars = static_cast<int64_t>(cs.size()) - 1;
        auto matchAt = [&](int64_t c) { return s.compare(cs[static_cast<size_t>(c)], sub.size(), sub) == 0; };
        // The start advances one character at a time, so overlapping matches count: the second
        // 'aa' in 'aaa' is at 2. A start beyond the end skips the loop and gives 0.
        if (pos > 0) {
            for (int64_t c = pos - 1; c < chars; ++c)
                if (matchAt(c) && --occ == 0) return sqlite3_result_int64(ctx, c + 1);
        } else {
            // A negative position counts from the end and searches backwards. For 'an' in 'banana'
            // from -1, c starts at 5, matches at 3, and the result is 4.
            for (int64_t c = chars + pos; c >= 0; --c)
                if (matchAt(c) && --occ == 0) return sqlite3_result_int64(ctx, c + 1);
        }
        sqlite3_result_int64(ctx, 0);
    });
}

// Works in characters, not bytes. A start outside the text or a length below 1 gives NULL,
// matching the rule that no empty string exists.
ORA_FN(oraSubstr) {
    guarded(ctx, [&] {
        for (int i = 0; i < argc; ++i)
            if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::string s = textValue(argv[0]);
        Num n;
        number(argv[1], n);
        int64_t start = n.isInt ? n.i : static_cast<int64_t>(std::trunc(n.d));
        std::vector<size_t> cs = charStarts(s);
        int64_t chars = static_cast<int64_t>(cs.size()) - 1;
        if (start == 0) start = 1;
        // Example: -3 in 'hello' becomes 5 - 3 + 1 = 3, which selects 'llo'. A start further back
        // than the text is long stays below 1 and gives NULL.
        if (start < 0) start = chars + start + 1;
        if (start < 1 || start > chars) return sqlite3_result_null(ctx);
        int64_t len = chars - start + 1;
        if (argc > 2) {
            number(argv[2], n);
            int64_t want = n.isInt ? n.i : static_cast<int64_t>(std::trunc(n.d));
            if (want < 1) return sqlite3_result_null(ctx);
            len = std::min(len, want);
        }
        // Because len was limited to the characters that remain, the second index is at most the
        // end entry that charStarts appends.
        size_t from = cs[static_cast<size_t>(start - 1)], to = cs[static_cast<size_t>(start - 1 + len)];
        resultText(ctx, s.substr(from, to - from));
    });
}

ORA_FN(oraLength) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::string s = textValue(argv[0]);
        if (s.empty()) return sqlite3_result_null(ctx);
        // Counts characters, leaving out the end entry. Numbers are measured by their printed
        // text, so 123 has length 3.
        sqlite3_result_int64(ctx, static_cast<int64_t>(charStarts(s).size() - 1));
    });
}

ORA_FN(oraAbs) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        Num n;
        if (!number(argv[0], n)) return sqlite3_result_null(ctx);
        // The smallest 64-bit integer has no positive counterpart, so its absolute value is
        // returned as REAL.
        if (n.isInt && n.i != INT64_MIN)
            n.i = n.i < 0 ? -n.i : n.i;
        else if (n.isInt) {
            n.isInt = false;
            n.d = -static_cast<double>(n.i);
        } else
            n.d = std::fabs(n.d);
        resultNum(ctx, n);
    });
}

ORA_FN(oraSign) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        Num n;
        if (!number(argv[0], n)) return sqlite3_result_null(ctx);
        double v = n.asDouble();
        sqlite3_result_int64(ctx, v > 0 ? 1 : v < 0 ? -1 : 0);
    });
}

// A NULL search text leaves the input unchanged, and a NULL or missing replacement deletes the
// matches. If nothing remains, the result is NULL.
ORA_FN(oraReplace) {
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        std::string s = textValue(argv[0]);
        std::string from = textValue(argv[1]);
        std::string to = argc > 2 ? textValue(argv[2]) : std::string();
        // This exit is also needed for the loop: an empty search text would match without moving i
        // forward, and the loop would never end.
        if (from.empty()) return resultText(ctx, s);
        std::string out;
        size_t i = 0;
        for (;;) {
            size_t k = s.find(from, i);
            if (k == std::string::npos) break;
            out.append(s, i, k - i);
            out += to;
            // Continues behind the match, so replaced text is not searched again: 'aaa' with 'aa'
            // replaced by 'a' gives 'aa'.
            i = k + from.size();
        }
        out.append(s, i, std::string::npos);
        resultText(ctx, out);
    });
}

// Fills text to a width counted in characters, on the left or on the right. Any NULL argument, a
// width below 1 or an empty fill text gives NULL, and widths above 4000 are refused.
void pad(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = textValue(argv[0]);
    Num n;
    number(argv[1], n);
    int64_t width = n.isInt ? n.i : static_cast<int64_t>(std::trunc(n.d));
    if (width > 4000) throw Failure("lpad/rpad: length too large");
    std::string p = argc > 2 ? textValue(argv[2]) : std::string(" ");
    // The empty fill text has to be caught before the loop below, which takes a remainder by its
    // length.
    if (width < 1 || p.empty()) return sqlite3_result_null(ctx);
    std::vector<size_t> cs = charStarts(s);
    int64_t chars = static_cast<int64_t>(cs.size()) - 1;
    // Text that is already long enough keeps its first width characters, for left and right
    // padding alike.
    if (chars >= width) return resultText(ctx, s.substr(0, cs[static_cast<size_t>(width)]));
    std::vector<size_t> ps = charStarts(p);
    int64_t pchars = static_cast<int64_t>(ps.size()) - 1;
    std::string fill;
    // The fill text is repeated and cut where the width is reached: '7' padded left to 6 with 'ab'
    // gives 'ababa7'.
    for (int64_t k = 0; k < width - chars; ++k) {
        size_t c = static_cast<size_t>(k % pchars);
        fill.append(p, ps[c], ps[c + 1] - ps[c]);
    }
    resultText(ctx, left ? fill + s : s + fill);
}

ORA_FN(oraLpad) {
    guarded(ctx, [&] { pad(ctx, argc, argv, true); });
}

ORA_FN(oraRpad) {
    guarded(ctx, [&] { pad(ctx, argc, argv, false); });
}

// The result takes the sign of the first operand, so -7 and 3 give -1. A zero divisor returns the
// first operand instead of an error.
ORA_FN(oraMod) {
    UNUSED_ARGC;
    guarded(ctx, [&] {
        Num a, b;
        if (!number(argv[0], a) || !number(argv[1], b)) return sqlite3_result_null(ctx);
        if (b.asDouble() == 0) return resultNum(ctx, a);
        // The case -1 is answered directly, because the remainder of the smallest 64-bit integer
        // by -1 overflows.
        if (a.isInt && b.isInt) return sqlite3_result_int64(ctx, b.i == -1 ? 0 : a.i % b.i);
        double x = a.asDouble(), y = b.asDouble();
        // Example: for 5.5 and 2 the quotient 2.75 is cut to 2, and 5.5 - 4 leaves 1.5.
        sqlite3_result_double(ctx, OraNumber::sub(x, OraNumber::mul(y, std::trunc(OraNumber::div(x, y)))));
    });
}

void ceilFloor(sqlite3_context* ctx, sqlite3_value* v, bool up) {
    Num n;
    if (!number(v, n)) return sqlite3_result_null(ctx);
    if (n.isInt) return resultNum(ctx, n);
    // round15 comes first so that tiny floating-point noise just above or below a whole number
    // does not push the result to the next integer.
    double r = up ? std::ceil(OraNumber::round15(n.d)) : std::floor(OraNumber::round15(n.d));
    if (std::fabs(r) < 9e18)
        sqlite3_result_int64(ctx, static_cast<int64_t>(r));
    else
        sqlite3_result_double(ctx, r);
}

ORA_FN(oraCeil) {
    UNUSED_ARGC;
    guarded(ctx, [&] { ceilFloor(ctx, argv[0], true); });
}

ORA_FN(oraFloor) {
    UNUSED_ARGC;
    guarded(ctx, [&] { ceilFloor(ctx, argv[0], false); });
}

// ---- aggregates

// SQLite's aggregate memory is only 8-byte aligned; ExactSum holds a 128-bit integer.
struct SumState {
    bool started;
    // The extra alignof bytes leave room to move the object up to a properly aligned address
    // within the buffer.
    alignas(8) unsigned char storage[sizeof(ExactSum) + alignof(ExactSum)];
    ExactSum* sum() {
        auto p = reinterpret_cast<uintptr_t>(storage);
        // Rounds up to the next multiple of the alignment: with 16, address 40 becomes (40 + 15)
        // with the low four bits cleared, which is 48.
        p = (p + alignof(ExactSum) - 1) & ~(uintptr_t(alignof(ExactSum)) - 1);
        return reinterpret_cast<ExactSum*>(p);
    }
};

// With create false the size passed is 0, so nothing is allocated and null comes back if no row
// was ever stepped. With create true, null means memory ran out.
ExactSum* sumState(sqlite3_context* ctx, bool create) {
    auto* st = static_cast<SumState*>(sqlite3_aggregate_context(ctx, create ? sizeof(SumState) : 0));
    if (!st) return nullptr;
    if (!st->started) {
        if (!create) return nullptr;
        new (st->sum()) ExactSum();
        st->started = true;
    }
    return st->sum();
}

void sumStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    UNUSED_ARGC;
    ExactSum* acc = sumState(ctx, true);
    if (!acc) return sqlite3_result_error_nomem(ctx);
    guarded(ctx, [&] {
        Num n;
        // NULL rows leave the accumulator untouched, so they count neither in the sum nor in the
        // average's divisor.
        if (!number(argv[0], n)) return;
        if (n.isInt)
            acc->addInt(n.i);
        else
            acc->addDouble(n.d);
    });
}

// NULL is returned both for a group without rows and for one holding only NULLs, where the state
// exists but is empty. Sums that integerResult can deliver stay INTEGER.
void sumFinal(sqlite3_context* ctx) {
    ExactSum* acc = sumState(ctx, false);
    if (!acc || acc->empty()) return sqlite3_result_null(ctx);
    int64_t i;
    if (acc->integerResult(i)) return sqlite3_result_int64(ctx, i);
    sqlite3_result_double(ctx, acc->value());
}

void avgFinal(sqlite3_context* ctx) {
    ExactSum* acc = sumState(ctx, false);
    if (!acc || acc->empty()) return sqlite3_result_null(ctx);
    int64_t i;
    // The emptiness check above protects this remainder from a zero count. A sum of 6 over 3
    // values gives the INTEGER 2; 7 over 2 goes to the double division and gives 3.5.
    if (acc->integerResult(i) && i % acc->count() == 0) return sqlite3_result_int64(ctx, i / acc->count());
    sqlite3_result_double(ctx, OraNumber::div(acc->value(), static_cast<double>(acc->count())));
}

// One row of the registration table. SQLite picks an overload by name and args, where -1 accepts
// any number of arguments.
struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

}  // namespace

// SQLite passes byte counts and does not promise terminated strings, so the lengths must go into
// the views.
static int gbkCollation(void*, int na, const void* a, int nb, const void* b) {
    return compareGbk({static_cast<const char*>(a), size_t(na)}, {static_cast<const char*>(b), size_t(nb)});
}

// The first seven GBK bytes of a text as a positive integer: an order-preserving key an index
// can hold without the collation (texts with equal keys still need it).
static void gbkKeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view view(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
    // Shifting out the lowest byte leaves the top byte zero, so the key fits a signed 64-bit
    // integer without turning negative and keeps its order.
    sqlite3_result_int64(ctx, sqlite3_int64(gbkKey(view) >> 8));
}

// Sets up one connection and has to run before statements that use the ora_* functions or the GBK
// collation are prepared on it. The results of the SQLite calls are not reported to the caller.
void registerSqliteRuntime(sqlite3* db, Clock clock) {
    // SQLite releases aggregate memory without running destructors, so ExactSum may not own
    // anything that needs one.
    static_assert(std::is_trivially_destructible_v<ExactSum>, "aggregate context memory is zeroed, never destroyed");
    // Freed by the destructor callback given with ora_sysdate, so that function must stay
    // registered as long as the others use the pointer.
    auto* rt = new Runtime{std::move(clock), {}};
    // Overloads are listed one by one for each argument count, so a call with a wrong count
    // already fails when it is prepared. ora_to_date is not deterministic because it reads the
    // current moment.
    const Fn fns[] = {
        {"ora_add", 2, oraAdd, true},
        {"ora_sub", 2, oraSub, true},
        {"ora_mul", 2, oraMul, true},
        {"ora_div", 2, oraDiv, true},
        {"ora_date_add", 2, oraDateAdd, true},
        {"ora_date_sub", 2, oraDateSub, true},
        {"ora_date_diff", 2, oraDateDiff, true},
        {"ora_concat", -1, oraConcat, true},
        {"ora_sys_guid", 0, oraSysGuid, false},
        {"ora_to_date", 1, oraToDate, false},
        {"ora_to_date", 2, oraToDate, false},
        {"ora_to_char", 1, oraToChar, true},
        {"ora_to_char", 2, oraToChar, true},
        {"ora_to_char_date", 1, oraToCharDate, true},
        {"ora_to_char_date", 2, oraToCharDate, true},
        {"ora_to_char_num", 1, oraToCharNum, true},
        {"ora_to_char_num", 2, oraToCharNum, true},
        {"ora_to_number", 1, oraToNumber, true},
        {"ora_to_number", 2, oraToNumber, true},
        {"ora_add_months", 2, oraAddMonths, true},
        {"ora_last_day", 1, oraLastDay, true},
        {"ora_months_between", 2, oraMonthsBetween, true},
        {"ora_trunc_date", 1, oraTruncDate, true},
        {"ora_trunc_date", 2, oraTruncDate, true},
        {"ora_trunc_num", 1, oraTruncNum, true},
        {"ora_trunc_num", 2, oraTruncNum, true},
        {"ora_trunc", 1, oraTrunc, true},
        {"ora_trunc", 2, oraTrunc, true},
        {"ora_round_date", 1, oraRoundDate, true},
        {"ora_round_date", 2, oraRoundDate, true},
        {"ora_round_num", 1, oraRoundNum, true},
        {"ora_round_num", 2, oraRoundNum, true},
        {"ora_round", 1, oraRound, true},
        {"ora_round", 2, oraRound, true},
        {"ora_instr", 2, oraInstr, true},
        {"ora_instr", 3, oraInstr, true},
        {"ora_instr", 4, oraInstr, true},
        {"ora_substr", 2, oraSubstr, true},
        {"ora_substr", 3, oraSubstr, true},
        {"ora_length", 1, oraLength, true},
        {"ora_abs", 1, oraAbs, true},
        {"ora_sign", 1, oraSign, true},
        {"ora_replace", 2, oraReplace, true},
        {"ora_replace", 3, oraReplace, true},
        {"ora_lpad", 2, oraLpad, true},
        {"ora_lpad", 3, oraLpad, true},
        {"ora_rpad", 2, oraRpad, true},
        {"ora_rpad", 3, oraRpad, true},
        {"ora_mod", 2, oraMod, true},
        {"ora_ceil", 1, oraCeil, true},
        {"ora_floor", 1, oraFloor, true},
    };
    // ora_sysdate owns the runtime state; the others borrow it.
    sqlite3_create_function_v2(db, "ora_sysdate", 0, SQLITE_UTF8, rt, oraSysdate, nullptr, nullptr,
                               [](void* p) { delete static_cast<Runtime*>(p); });
    // The deterministic flag lets SQLite factor out repeated calls and accept a function in an
    // index, so it may only be set where equal arguments give equal results.
    for (const Fn& f : fns)
        sqlite3_create_function_v2(db, f.name, f.args,
                                   SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0), rt,
                                   f.fn, nullptr, nullptr, nullptr);
    // Sum and average share the step function and differ only in the final one. They need no user
    // data, as their state lives in the aggregate context.
    sqlite3_create_function_v2(db, "ora_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, sumStep, sumFinal, nullptr);
    sqlite3_create_function_v2(db, "ora_avg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, sumStep, avgFinal, nullptr);
    // Statements and indexes that name this collation work only on connections where it has been
    // registered.
    sqlite3_create_collation_v2(db, kGbkCollation, SQLITE_UTF8, nullptr, gbkCollation, nullptr);
    sqlite3_create_function_v2(db, "ora_gbk_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               gbkKeyFunction, nullptr, nullptr, nullptr);
    // Without this callback the first sysdate value would stay cached for the life of the
    // connection. SQLite keeps one trace callback per connection, so registering another one would
    // replace it.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatementStart, rt);
    // A misspelt double-quoted name must be an error, not a string literal.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // Oracle's LIKE is case-sensitive.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
}

}  // namespace sqlt
