/*
 * Evaluates a parsed condition against rows that are read through RowAccessor. compile() keeps the
 * source text and the syntax tree together and turns down unsupported node kinds, and matches()
 * then walks the tree for one row. Two functions that call each other do the walk: value()
 * computes an operand, truth() a three-valued condition, and each passes on the expressions it
 * does not handle itself. NULL travels as monostate in a Value and as nullopt in a Tri, and an
 * unknown result at the root counts as no match.
 */
#include "sqlt/filter.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "ast.h"
#include "lexer.h"
#include "oranumber.h"
#include "parser.h"
#include "treewalk.h"

namespace sqlt {

using namespace ast;

namespace {

using Tri = std::optional<bool>;  // nullopt = unknown (a comparison with NULL)

// An empty string is not NULL to this test; normalized() has to turn it into monostate first.
bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Text counts as a number only if all of it is used, blanks around it aside: ' 12 ' gives 12,
// while '12x' and a string of blanks fail. The isfinite test turns away texts such as 'inf' and
// values too large for a double. out may have been written even when the result is false.
bool toNumber(const Value& v, double& out) {
    if (auto* i = std::get_if<int64_t>(&v)) {
        out = static_cast<double>(*i);
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string t = *s;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        size_t a = t.find_first_not_of(' ');
        if (a == std::string::npos) return false;
        char* end = nullptr;
        out = std::strtod(t.c_str() + a, &end);
        return *end == 0 && std::isfinite(out);
    }
    return false;
}

// NULL becomes an empty text, which is why 'a' || NULL gives 'a'. An int64_t is printed directly,
// not through a double, so large integers keep all their digits.
std::string toText(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return OraNumber::text(*d);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// Follows Oracle, where an empty string is NULL. It is applied to fields, to literals and to the
// results of || and TRIM, the places where an empty text can arise.
Value normalized(Value v) {
    if (auto* s = std::get_if<std::string>(&v); s && s->empty()) return std::monostate{};
    return v;
}

bool isNumeric(const Value& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

// <0, 0, >0; nullopt when either side is NULL or a text is compared with a number it does not spell.
std::optional<int> compare(const Value& a, const Value& b) {
    if (isNull(a) || isNull(b)) return std::nullopt;
    // One numeric side is enough to compare as numbers: 10 against '9' gives 1, whereas the two
    // texts '10' and '9' compare as -1. Both sides get the same rounding before the test.
    if (isNumeric(a) || isNumeric(b)) {
        double x, y;
        if (!toNumber(a, x) || !toNumber(b, y)) return std::nullopt;
        x = OraNumber::round15(x);
        y = OraNumber::round15(y);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Neither side is NULL or numeric here. Texts compare byte by byte without blank padding, so
    // 'a' and 'a ' differ.
    int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// On a mismatch only the latest % is widened; earlier ones need no second try. For 'abcb' LIKE
// '%b' the first b matches at offset 1, but text is left over, so the % takes in one character
// more at a time until the b at offset 3 matches and both sides end together.
bool likeMatch(std::string_view s, std::string_view p, char esc) {
    // iterative wildcard match over UTF-8 characters
    auto charLen = [](std::string_view t, size_t i) {
        // Counts the lead byte and the continuation bytes (10xxxxxx) after it. The result is at
        // least 1, so the match moves on even in malformed text.
        size_t l = 1;
        while (i + l < t.size() && (static_cast<unsigned char>(t[i + l]) & 0xC0) == 0x80) ++l;
        return l;
    };
    size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        // The character after the escape is compared literally, so a mismatch goes straight to the
        // retry below and is not taken as a wildcard. An escape that ends the pattern has nothing
        // to protect and falls to the other branches.
        if (pi < p.size() && esc && p[pi] == esc && pi + 1 < p.size()) {
            size_t l = charLen(p, pi + 1);
            if (s.compare(si, l, p.substr(pi + 1, l)) == 0) {
                si += l;
                pi += 1 + l;
                continue;
            }
        } else if (pi < p.size() && p[pi] == '%') {
            // The % matches nothing at first. starP and starS remember where to resume when the
            // rest of the pattern fails.
            starP = ++pi;
            starS = si;
            continue;
        } else if (pi < p.size() && p[pi] == '_') {
            si += charLen(s, si);
            ++pi;
            continue;
        } else if (pi < p.size()) {
            size_t l = charLen(p, pi);
            if (s.compare(si, l, p.substr(pi, l)) == 0) {
                si += l;
                pi += l;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        pi = starP;
        starS += charLen(s, starS);
        si = starS;
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    // The text is used up and trailing % signs have been skipped, as they can match nothing; any
    // other leftover pattern means no match.
    return pi == p.size();
}

}  // namespace

// Node positions are byte offsets into text, so the text has to live, unchanged, as long as the
// tree: errors and field names are read back from it.
struct Filter::Impl {
    std::string text;
    ExprPtr root;

    // The lexer upper-cases unquoted names, so the user's spelling is recovered from the source. A
    // filter on Name asks the row for Name, NAME and name in turn. An unknown field is noticed
    // only when evaluation reaches it, not in compile().
    Value fieldValue(const Expr& e, const RowAccessor& row) const {
        // The field as typed first, then upper and lower case.
        std::string typed = e.text.str();
        if (!e.quoted && e.pos < text.size()) {
            size_t end = e.pos;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
                                         static_cast<unsigned char>(text[end]) >= 0x80))
                ++end;
            typed = text.substr(e.pos, end - e.pos);
        }
        std::string lower = e.text.str();
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A field that exists but is NULL or empty returns NULL here; only a name found under none
        // of the spellings is an error.
        for (const std::string& name : {typed, e.text.str(), lower})
            if (auto v = row.field(name)) return normalized(*v);
        Lexer::fail(text, e.pos, typed, "unknown field " + typed + " in filter");
    }

    Value value(const Expr& e, const RowAccessor& row) const {
        switch (e.kind) {
        case ExprKind::Null:
            return std::monostate{};
        case ExprKind::String:
            return normalized(e.text.str());
        case ExprKind::Number: {
            const std::string digits = e.text.str();
            // Whole numbers stay int64_t. One that does not fit, such as 9223372036854775808, sets
            // errno and is read as a double instead. strtoll does not reset errno on success, so
            // it has to be cleared first.
            if (digits.find_first_of(".eE") == std::string::npos) {
                errno = 0;
                long long v = std::strtoll(digits.c_str(), nullptr, 10);
                if (errno == 0) return static_cast<int64_t>(v);
            }
            return std::strtod(digits.c_str(), nullptr);
        }
        case ExprKind::Column:
            return fieldValue(e, row);
        case ExprKind::Unary:
            if (e.text == "-") {
                Value v = value(*e.args[0], row);
                double d;
                if (auto* i = std::get_if<int64_t>(&v)) return -*i;
                if (!toNumber(v, d)) return std::monostate{};
                return -d;
            }
            break;
        case ExprKind::Binary: {
            std::string_view op = e.text;
            if (op == "||") {
                // Left operand first, so the field an error names does not depend on the compiler.
                std::string left = toText(value(*e.args[0], row));
                return normalized(left + toText(value(*e.args[1], row)));
            }
            if (op == "+" || op == "-" || op == "*" || op == "/") {
                Value a = value(*e.args[0], row), b = value(*e.args[1], row);
                double x, y;
                // This test comes before the zero check, so NULL / 0 is NULL while 1 / 0 throws.
                // Text that does not spell a number also gives NULL, not an error.
                if (!toNumber(a, x) || !toNumber(b, y)) return std::monostate{};
                if (op == "+") return OraNumber::add(x, y);
                if (op == "-") return OraNumber::sub(x, y);
                if (op == "*") return OraNumber::mul(x, y);
                if (y == 0) throw SqlError("division by zero in filter", 0, "/");
                return OraNumber::div(x, y);
            }
            break;
        }
        case ExprKind::Function: {
            if (e.text == "NVL" && e.args.size() == 2) {
                Value a = value(*e.args[0], row);
                // The second argument is evaluated only when the first is NULL, so an error in it
                // shows up only for such rows.
                return isNull(a) ? value(*e.args[1], row) : a;
            }
            if ((e.text == "UPPER" || e.text == "LOWER" || e.text == "TRIM") && e.args.size() == 1) {
                Value a = value(*e.args[0], row);
                // Without this return toText() would turn NULL into an empty string. A number goes
                // on as text, so UPPER(5) is '5'.
                if (isNull(a)) return a;
                std::string s = toText(a);
                if (e.text == "TRIM") {
                    size_t b = s.find_first_not_of(' '), en = s.find_last_not_of(' ');
                    return normalized(b == std::string::npos ? std::string() : s.substr(b, en - b + 1));
                }
                for (char& c : s)
                    c = static_cast<char>(e.text == "UPPER" ? std::toupper(static_cast<unsigned char>(c))
                                                            : std::tolower(static_cast<unsigned char>(c)));
                return s;
            }
            break;
        }
        default:
            break;
        }
        // Reached by expressions that are conditions, such as a comparison used as an operand:
        // true becomes 1, false 0 and unknown NULL.
        Tri t = truth(e, row);
        if (!t) return std::monostate{};
        return static_cast<int64_t>(*t ? 1 : 0);
    }

    Tri truth(const Expr& e, const RowAccessor& row) const {
        switch (e.kind) {
        case ExprKind::Binary: {
            std::string_view op = e.text;
            if (op == "AND") {
                // A false side decides the result even if the other is unknown: NULL = 1 AND 1 = 2
                // is false, so its NOT is true. A false left side skips the right one; an unknown
                // left side does not.
                Tri a = truth(*e.args[0], row);
                if (a && !*a) return false;
                Tri b = truth(*e.args[1], row);
                if (b && !*b) return false;
                if (a && b) return true;
                return std::nullopt;
            }
            if (op == "OR") {
                // The mirror image of AND: one true side is enough, and false needs both sides to
                // be known.
                Tri a = truth(*e.args[0], row);
                if (a && *a) return true;
                Tri b = truth(*e.args[1], row);
                if (b && *b) return true;
                if (a && b) return false;
                return std::nullopt;
            }
            if (op == "LIKE") {
                Value a = value(*e.args[0], row), p = value(*e.args[1], row);
                if (isNull(a) || isNull(p)) return std::nullopt;
                char esc = 0;
                if (e.args.size() > 2) {
                    std::string es = toText(value(*e.args[2], row));
                    // The escape is a single byte, because likeMatch() takes a char. A NULL escape
                    // arrives as an empty text and is turned down here as well.
                    if (es.size() != 1) throw SqlError("escape must be one character", 0, es);
                    esc = es[0];
                }
                return likeMatch(toText(a), toText(p), esc);
            }
            Value left = value(*e.args[0], row);
            std::optional<int> c = compare(left, value(*e.args[1], row));
            if (!c) return std::nullopt;
            if (op == "=") return *c == 0;
            if (op == "<>") return *c != 0;
            if (op == "<") return *c < 0;
            if (op == "<=") return *c <= 0;
            if (op == ">") return *c > 0;
            if (op == ">=") return *c >= 0;
            break;
        }
        case ExprKind::Unary:
            if (e.text == "NOT") {
                Tri a = truth(*e.args[0], row);
                if (!a) return std::nullopt;
                return !*a;
            }
            break;
        case ExprKind::IsNull: {
            bool n = isNull(value(*e.args[0], row));
            return e.negated ? !n : n;
        }
        case ExprKind::Between: {
            Value v = value(*e.args[0], row);
            auto lo = compare(v, value(*e.args[1], row));
            auto hi = compare(v, value(*e.args[2], row));
            // One known bound can settle the result although the other is NULL: 5 BETWEEN 7 AND
            // NULL is false, so NOT BETWEEN is true. 5 BETWEEN 1 AND NULL stays unknown, negated
            // or not.
            Tri r;
            if (lo && hi)
                r = *lo >= 0 && *hi <= 0;
            else if ((lo && *lo < 0) || (hi && *hi > 0))
                r = false;
            if (!r) return std::nullopt;
            return e.negated ? !*r : *r;
        }
        case ExprKind::InList: {
            Value v = value(*e.args[0], row);
            // A match outranks an unknown element, and an unknown element outranks no match: 1 IN
            // (NULL, 1) is true, but 1 IN (2, NULL) is unknown, and so is 1 NOT IN (2, NULL).
            bool unknown = false;
            for (size_t i = 1; i < e.args.size(); ++i) {
                auto c = compare(v, value(*e.args[i], row));
                if (!c)
                    unknown = true;
                else if (*c == 0)
                    return !e.negated;
            }
            if (unknown) return std::nullopt;
            return e.negated;
        }
        default:
            break;
        }
        // A bare operand used as a condition is true when its number is not zero. Text that spells
        // no number raises an error, which can depend on the row's data.
        Value v = value(e, row);
        double d;
        if (isNull(v)) return std::nullopt;
        if (!toNumber(v, d))
            throw SqlError("filter expression is not a condition: " + text, Lexer::charOffset(text, e.pos),
                           e.text.str());
        return d != 0;
    }
};

Filter::Filter() : impl_(std::make_unique<Impl>()) {}
// unique_ptr needs the complete Impl to delete it, so the destructor is defined after Impl.
Filter::~Filter() = default;

// The parser is given the stored copy, not the caller's view, so node positions refer to the text
// that Impl keeps.
std::unique_ptr<Filter> Filter::compile(std::string_view text) {
    std::unique_ptr<Filter> f(new Filter());
    f->impl_->text = std::string(text);
    Parser parser(f->impl_->text);
    f->impl_->root = parser.parseStandaloneExpression();
    // Reject what the evaluator does not know now, not at the first row.
    TreeWalk::expr(f->impl_->root, [&](ExprPtr& e) {
        switch (e->kind) {
        case ExprKind::Null:
        case ExprKind::String:
        case ExprKind::Number:
        case ExprKind::Column:
        case ExprKind::Unary:
        case ExprKind::Binary:
        case ExprKind::IsNull:
        case ExprKind::Between:
        case ExprKind::InList:
            if (e->kind == ExprKind::Column && !e->qualifier.empty()) {
                e->qualifier.clear();  // a qualified name in a filter means the field
            }
            return;
        case ExprKind::Function:
            // The argument counts are the ones value() tests for; a call let through with another
            // count would not be handled there.
            if ((e->text == "NVL" && e->args.size() == 2) ||
                ((e->text == "UPPER" || e->text == "LOWER" || e->text == "TRIM") && e->args.size() == 1))
                return;
            break;
        default:
            break;
        }
        Lexer::fail(f->impl_->text, e->pos, e->text.empty() ? std::string("(") : e->text, "not supported in a filter");
    });
    return f;
}

// As in a WHERE clause, a row whose condition is unknown is left out, just like a false one.
bool Filter::matches(const RowAccessor& row) const {
    Tri t = impl_->truth(*impl_->root, row);
    return t && *t;
}

}  // namespace sqlt
