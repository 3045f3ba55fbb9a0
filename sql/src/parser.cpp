/*
 * Parses one SQL statement, or a single expression, into a syntax tree by recursive descent. The
 * constructor splits the whole text into tokens, and the parse methods then walk through them with
 * one or two tokens of lookahead. Clauses have a method each, while operators are handled by
 * precedence climbing. Nesting and operator chains share one depth count, which limits the
 * recursion. Details noticed on the way, such as the use of ROWNUM, are recorded in facts_. Errors
 * are raised at a token's position, and the code relies on them not returning.
 */
#include "parser.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lexer.h"
#include "sqlt/sqlerror.h"

namespace sqlt {

using namespace ast;

namespace {

// Reserved words: never an alias or a bare name.
constexpr std::string_view kReserved[] = {
    "ALL",    "AND",    "AS",       "ASC",   "BETWEEN", "BY",      "CASE",      "CONNECT", "CROSS",
    "DELETE", "DESC",   "DISTINCT", "ELSE",  "END",     "ESCAPE",  "EXISTS",    "FOR",     "FROM",
    "FULL",   "GROUP",  "HAVING",   "IN",    "INNER",   "INSERT",  "INTERSECT", "INTO",    "IS",
    "JOIN",   "LEFT",   "LIKE",     "MINUS", "NATURAL", "NOCYCLE", "NOT",       "NULL",    "ON",
    "OR",     "ORDER",  "OUTER",    "PRIOR", "RIGHT",   "SELECT",  "SET",       "START",   "THEN",
    "UNION",  "UNIQUE", "UPDATE",   "USING", "VALUES",  "WHEN",    "WHERE",     "WITH"};

// Non-null only for the end token. error uses it just as a test, to avoid quoting source text
// where there is none.
const char* kindWord(const Token& t) {
    switch (t.kind) {
    case TokenKind::End:
        return "end of statement";
    default:
        return nullptr;
    }
}

}  // namespace

namespace {

// Up to eight letters packed into one word; the zero padding tells lengths apart (names hold no NUL).
constexpr uint64_t packWord(std::string_view w) {
    uint64_t k = 0;
    // The first letter lands in the lowest byte, which is what a little-endian load of the same
    // letters gives: AS becomes 0x5341. Both lookups below depend on this match.
    for (size_t i = 0; i < w.size() && i < 8; ++i) k |= uint64_t(static_cast<unsigned char>(w[i])) << (8 * i);
    return k;
}

// The reserved words of up to eight letters, by first letter.
struct ReservedWords {
    // Eight slots per letter; the fullest letter, I, uses five. A ninth word for one letter would
    // index past the array during constant evaluation and fail to compile.
    std::array<std::array<uint64_t, 8>, 26> keys{};
    std::array<unsigned char, 26> count{};
};

constexpr ReservedWords kReservedWords = [] {
    ReservedWords b;
    for (std::string_view r : kReserved) {
        // INTERSECT does not fit a key and is compared by itself in isReservedWord. Another word
        // of more than eight letters would need the same treatment, and one above nine letters
        // would also need the length tests widened.
        if (r.size() > 8) continue;
        size_t letter = static_cast<size_t>(r[0] - 'A');
        b.keys[letter][b.count[letter]++] = packWord(r);
    }
    return b;
}();

}  // namespace

namespace {

// first must be between A and Z, since it indexes the table directly; both callers check this
// beforehand.
bool reservedKey(uint64_t k, char first) {
    const size_t letter = static_cast<size_t>(first - 'A');
    for (unsigned char i = 0; i < kReservedWords.count[letter]; ++i)
        if (kReservedWords.keys[letter][i] == k) return true;
    return false;
}

}  // namespace

// readable is the number of bytes that may be read from the start of w, which can reach beyond the
// word itself. With eight or more, a single load replaces the switch on length. The comparison is
// case-sensitive, so w must already be in upper case.
bool isReservedWord(std::string_view w, size_t readable) {
    if (w.size() < 2 || w.size() > 9 || w[0] < 'A' || w[0] > 'Z') return false;
    if constexpr (std::endian::native == std::endian::little) {
        if (readable >= 8 && w.size() < 9) {
            // one load, the bytes past the word masked off
            uint64_t k;
            std::memcpy(&k, w.data(), 8);
            // For AS the mask is 0xFFFF. A word of eight letters needs none, and shifting a 64-bit
            // value by 64 would be undefined.
            if (w.size() < 8) k &= (uint64_t(1) << (8 * w.size())) - 1;
            return reservedKey(k, w[0]);
        }
    }
    return isReservedWord(w);
}

// Reads no byte beyond w, so it suits words whose surroundings are unknown.
bool isReservedWord(std::string_view w) {
    if (w.size() < 2 || w.size() > 9 || w[0] < 'A' || w[0] > 'Z') return false;
    if (w.size() == 9) return w == "INTERSECT";
    uint64_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // loads of a fixed size per length, the same packing as packWord
        const char* d = w.data();
        switch (w.size()) {
        case 2:
            std::memcpy(&k, d, 2);
            break;
        case 3:
            std::memcpy(&k, d, 3);
            break;
        case 4:
            std::memcpy(&k, d, 4);
            break;
        case 5:
            std::memcpy(&k, d, 5);
            break;
        case 6:
            std::memcpy(&k, d, 6);
            break;
        case 7:
            std::memcpy(&k, d, 7);
            break;
        // Only length 8 arrives here, because the checks above have dealt with 1, 9 and everything
        // longer.
        default:
            std::memcpy(&k, d, 8);
            break;
        }
    } else {
        // On a big-endian machine a plain load would reverse the bytes, so the key is built by
        // shifts.
        k = packWord(w);
    }
    return reservedKey(k, w[0]);
}

void Parser::tooDeep(const char* what) const {
    error(peek(), std::string(what) + " nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)");
}

// Each operator of a chain deepens the tree by one, like a nesting level.
struct Parser::Spine {
    Parser& p;
    int n = 0;
    explicit Spine(Parser& parser) : p(parser) {}
    void grow() {
        // Counted before the limit is tested, so that the destructor takes back the right number
        // when tooDeep throws.
        ++n;
        if (++p.depth_ > kMaxDepth) p.tooDeep("expression");
    }
    ~Spine() { p.depth_ -= n; }
};

namespace {

// The token list and text buffer of the last parser on this thread, kept for the next: a statement
// then allocates neither. A parser made while another is alive gets fresh ones.
struct Scratch {
    std::vector<Token> tokens;
    std::string buffer;
};

Scratch& scratch() {
    // One per thread, so parsers on different threads share nothing and need no lock.
    thread_local Scratch s;
    return s;
}

constexpr size_t kKeepBytes = 1 << 16;  // a very long statement does not leave its storage behind

}  // namespace

Parser::Parser(std::string_view text, bool viewTexts) : text_(text), viewTexts_(viewTexts) {
    Scratch& s = scratch();
    // Swapping empties the shared slot. A second parser created while this one lives therefore
    // finds nothing there and allocates its own storage.
    toks_.swap(s.tokens);
    buffer_.swap(s.buffer);
    count_ = Lexer(text).tokenize(buffer_, toks_);
}

Parser::~Parser() {
    Scratch& s = scratch();
    // Storage goes back only if it is at most 64 KiB and no smaller than what the slot holds. When
    // parsers overlap, the slot thus ends up with the larger of the acceptable buffers, whatever
    // the order of destruction.
    if (toks_.capacity() * sizeof(Token) <= kKeepBytes && toks_.capacity() >= s.tokens.capacity()) toks_.swap(s.tokens);
    if (buffer_.capacity() <= kKeepBytes && buffer_.capacity() >= s.buffer.capacity()) buffer_.swap(s.buffer);
}

void Parser::expected(std::string_view what, bool symbol) const {
    error(peek(), symbol ? "expected '" + std::string(what) + "'" : "expected " + std::string(what));
}

void Parser::error(const Token& at, const std::string& what) const {
    // Quotes the token as it is written in the source, not its stored text.
    std::string tok = kindWord(at) ? std::string() : std::string(text_.substr(at.pos, at.len));
    Lexer::fail(text_, at.pos, tok, what);
}

// Allows one closing semicolon. Anything after it, even a second semicolon, is an error, and the
// message differs from the one for stray text without a semicolon.
void Parser::expectEnd() {
    if (peek().isSymbol(";")) {
        next();
        if (peek().kind != TokenKind::End) error(peek(), "only one statement is accepted; found more text after ';'");
    }
    if (peek().kind != TokenKind::End) error(peek(), "unexpected text after the end of the statement");
}

Statement Parser::parseStatement() {
    const Token& t = peek();
    Statement st;
    // An opening parenthesis can only begin a query here, as in (SELECT ...) UNION SELECT ...
    if (t.isWord("SELECT") || t.isSymbol("(")) {
        st.kind = Statement::Kind::Select;
        st.select = parseSelect();
    } else if (t.isWord("INSERT")) {
        st = parseInsert();
    } else if (t.isWord("UPDATE")) {
        st = parseUpdate();
    } else if (t.isWord("DELETE")) {
        st = parseDelete();
    } else if (t.kind == TokenKind::End) {
        error(t, "empty statement");
    } else {
        error(t, "only SELECT, INSERT, UPDATE and DELETE statements are accepted");
    }
    expectEnd();
    return st;
}

// Unlike parseStatement, this accepts no closing semicolon: the expression has to reach the very
// end of the text.
ExprPtr Parser::parseStandaloneExpression() {
    if (peek().kind == TokenKind::End) error(peek(), "empty condition");
    ExprPtr e = parseExpr();
    if (peek().kind != TokenKind::End) error(peek(), "unexpected text after the condition");
    return e;
}

// ---------------------------------------------------------------- select

SelectPtr Parser::parseSelect() {
    // Sub-queries come back through here, so this guard bounds their nesting.
    DepthGuard guard(*this);
    auto sel = std::make_unique<Select>();
    parseSelectTerm(*sel);
    for (;;) {
        SetOp op;
        if (acceptWord("UNION")) {
            op = acceptWord("ALL") ? SetOp::UnionAll : SetOp::Union;
        } else if (acceptWord("MINUS")) {
            op = SetOp::Minus;
        } else if (acceptWord("INTERSECT")) {
            op = SetOp::Intersect;
        } else {
            break;
        }
        // Each term adds exactly one core, so ops[i] stands between cores[i] and cores[i + 1]. A
        // UNION B MINUS C gives the cores A, B, C and the operators Union, Minus, in source order
        // and without any precedence among them.
        sel->ops.push_back(op);
        parseSelectTerm(*sel);
    }
    // Read after the last term, so the ordering belongs to the whole compound and not to its final
    // member.
    if (peek().isWord("ORDER")) sel->orderBy = parseOrderBy();
    if (peek().isWord("FOR")) error(peek(), "FOR UPDATE is not supported");
    return sel;
}

void Parser::parseSelectTerm(Select& sel) {
    if (peek().isSymbol("(")) {
        const Token& open = next();
        SelectPtr inner = parseSelect();
        expectSymbol(")");
        // The list of cores is flat and cannot express grouping. Merging (A UNION B) into it would
        // lose the parentheses, and an inner ORDER BY would have no place to go. Extra parentheses
        // around a single query are harmless and disappear.
        if (inner->cores.size() != 1 || !inner->orderBy.empty())
            error(open, "a parenthesized member of a compound query must be a single query without ORDER BY");
        sel.cores.push_back(std::move(inner->cores[0]));
        return;
    }
    if (!peek().isWord("SELECT")) error(peek(), "expected SELECT");
    sel.cores.push_back(parseCore());
}

SelectCore Parser::parseCore() {
    SelectCore core;
    core.pos = peek().pos;
    expectWord("SELECT");
    if (acceptWord("DISTINCT") || acceptWord("UNIQUE"))
        core.distinct = true;
    else
        acceptWord("ALL");
    core.items.reserve(8);
    for (;;) {
        SelectItem item;
        size_t start = peek().pos;
        const Token& t = peek();
        // A bare star is taken here because parseExpr would reject it as an operand.
        if (t.isSymbol("*")) {
            next();
            item.expr = std::make_unique<Expr>(ExprKind::Star, t.pos);
        } else {
            item.expr = parseExpr();
        }
        // at_ is already past the expression, so the token before it marks the end. This has to
        // happen before the alias is read: for a + 1 AS n the range covers just a + 1.
        size_t end = toks_[at_ - 1].pos + toks_[at_ - 1].len;
        item.sourceBegin = start;
        item.sourceEnd = end;
        // The test looks at the parsed node and not at the token, so t.* is also refused an alias.
        if (item.expr->kind != ExprKind::Star) parseAlias(item.alias, item.aliasQuoted, true);
        core.items.push_back(std::move(item));
        if (!acceptSymbol(",")) break;
    }
    if (!peek().isWord("FROM")) error(peek(), "expected FROM");
    next();
    parseFrom(core);
    if (acceptWord("WHERE")) core.where = parseExpr();
    // Two passes let START WITH and CONNECT BY appear in either order. A repeated clause is not
    // consumed; it stays in the token stream and fails later as unexpected text.
    for (int i = 0; i < 2; ++i) {
        if (peek().isWord("START") && peek(1).isWord("WITH") && !core.startWith) {
            next();
            next();
            core.startWith = parseExpr();
        } else if (peek().isWord("CONNECT") && !core.connectBy) {
            core.connectPos = peek().pos;
            next();
            expectWord("BY");
            if (acceptWord("NOCYCLE")) core.noCycle = true;
            // parseUnary accepts PRIOR only while this is set, so it is on for the CONNECT BY
            // condition and off again before GROUP BY and HAVING.
            inConnectBy_ = true;
            facts_.connectBy = true;
            core.connectBy = parseExpr();
            inConnectBy_ = false;
        }
    }
    // Can only be decided after the loop, since START WITH may come first.
    if (core.startWith && !core.connectBy) error(peek(), "START WITH without CONNECT BY");
    if (peek().isWord("GROUP")) {
        next();
        expectWord("BY");
        do core.groupBy.push_back(parseExpr());
        while (acceptSymbol(","));
    }
    if (acceptWord("HAVING")) core.having = parseExpr();
    return core;
}

// Takes an optional alias and reports whether there was one. The reserved flag is what ends the
// search: in FROM t WHERE ..., WHERE is not mistaken for an alias of t. With allowAs false an AS
// is left unread and fails in the caller's next step.
bool Parser::parseAlias(std::string& alias, bool& quoted, bool allowAs) {
    bool as = allowAs && acceptWord("AS");
    const Token& t = peek();
    if (t.kind == TokenKind::QuotedIdent) {
        alias = t.text;
        quoted = true;
        next();
        return true;
    }
    if (t.kind == TokenKind::Identifier && !t.reserved) {
        alias = t.text;
        quoted = false;
        next();
        return true;
    }
    // Without AS a missing alias is normal, but after AS a name has to follow.
    if (as) error(t, "expected an alias after AS");
    return false;
}

// Builds a flat list in source order, where each entry after the first carries the join type and
// condition that link it to what stands before it. The first entry keeps its default join type.
void Parser::parseFrom(SelectCore& core) {
    core.from.reserve(4);
    core.from.push_back(parseTableRef());
    for (;;) {
        JoinType jt;
        if (acceptSymbol(",")) {
            jt = JoinType::Comma;
        } else if (peek().isWord("JOIN") || peek().isWord("INNER")) {
            acceptWord("INNER");
            expectWord("JOIN");
            jt = JoinType::Inner;
        } else if (peek().isWord("LEFT") || peek().isWord("RIGHT") || peek().isWord("FULL")) {
            const Token& w = next();
            jt = w.text == "LEFT" ? JoinType::Left : w.text == "RIGHT" ? JoinType::Right : JoinType::Full;
            acceptWord("OUTER");
            expectWord("JOIN");
        } else if (peek().isWord("CROSS")) {
            next();
            expectWord("JOIN");
            jt = JoinType::Cross;
        } else if (peek().isWord("NATURAL") || peek().isWord("USING")) {
            error(peek(), "NATURAL joins and USING are not supported");
        } else {
            break;
        }
        TableRef ref = parseTableRef();
        ref.join = jt;
        // Comma and CROSS joins take no condition; the other four types require ON.
        if (jt == JoinType::Inner || jt == JoinType::Left || jt == JoinType::Right || jt == JoinType::Full) {
            expectWord("ON");
            ref.on = parseExpr();
        }
        core.from.push_back(std::move(ref));
    }
}

TableRef Parser::parseTableRef() {
    TableRef ref;
    const Token& t = peek();
    ref.pos = t.pos;
    if (t.isSymbol("(")) {
        next();
        ref.kind = TableRef::Kind::Subquery;
        ref.sub = parseSelect();
        expectSymbol(")");
    } else if (t.kind == TokenKind::Identifier && !t.reserved) {
        next();
        ref.name = t.text;
        if (peek().isSymbol(".")) error(peek(), "schema-qualified table names are not supported");
        // Only the unquoted name selects the special kind; a quoted "DUAL" is an ordinary table.
        if (ref.name == "DUAL") ref.kind = TableRef::Kind::Dual;
    } else if (t.kind == TokenKind::QuotedIdent) {
        next();
        ref.name = t.text;
    } else {
        error(t, "expected a table name or a sub-query");
    }
    bool quoted = false;
    if (parseAlias(ref.alias, quoted, false)) {
        ref.aliasGiven = true;
    } else {
        // Without an alias the table's own name serves as one, and aliasGiven stays unset so that
        // the two cases can be told apart.
        ref.alias = ref.name;
    }
    return ref;
}

std::vector<OrderItem> Parser::parseOrderBy() {
    expectWord("ORDER");
    if (peek().isWord("SIBLINGS")) error(peek(), "ORDER SIBLINGS BY is not supported");
    expectWord("BY");
    std::vector<OrderItem> items;
    do {
        OrderItem it;
        it.expr = parseExpr();
        if (acceptWord("DESC"))
            it.desc = true;
        else
            acceptWord("ASC");
        // nulls becomes 1 for FIRST and 2 for LAST, and keeps its default when neither is written.
        if (peek().isWord("NULLS")) {
            next();
            if (acceptWord("FIRST"))
                it.nulls = 1;
            else if (acceptWord("LAST"))
                it.nulls = 2;
            else
                error(peek(), "expected FIRST or LAST");
        }
        items.push_back(std::move(it));
    } while (acceptSymbol(","));
    return items;
}

// ---------------------------------------------------------------- insert / update / delete

void Parser::parseDmlTarget(Statement& st, bool allowAlias) {
    const Token& t = peek();
    if (t.kind == TokenKind::Identifier && !t.reserved) {
        st.table = t.text;
    } else if (t.kind == TokenKind::QuotedIdent) {
        st.table = t.text;
    } else {
        error(t, "expected a table name");
    }
    st.tablePos = t.pos;
    next();
    if (peek().isSymbol(".")) error(peek(), "schema-qualified table names are not supported");
    // The alias is always filled, with the table name if need be; parseUpdate compares column
    // qualifiers against it.
    st.alias = st.table;
    if (allowAlias) {
        bool quoted = false;
        std::string a;
        if (parseAlias(a, quoted, false)) st.alias = a;
    }
}

Statement Parser::parseInsert() {
    Statement st;
    st.kind = Statement::Kind::Insert;
    expectWord("INSERT");
    expectWord("INTO");
    parseDmlTarget(st, false);
    // INSERT INTO t (SELECT ...) also has a parenthesis after the table, so the token behind it
    // decides between a column list and a query.
    if (peek().isSymbol("(") && !peek(1).isWord("SELECT")) {
        next();
        do {
            const Token& c = next();
            if (c.kind == TokenKind::Identifier && !c.reserved)
                st.columns.emplace_back(c.text);
            else if (c.kind == TokenKind::QuotedIdent)
                st.columns.emplace_back(c.text);
            else
                error(c, "expected a column name");
            if (peek().isSymbol(".")) error(peek(), "qualified column names are not allowed in an insert column list");
        } while (acceptSymbol(","));
        expectSymbol(")");
    }
    if (acceptWord("VALUES")) {
        expectSymbol("(");
        std::vector<ExprPtr> row;
        do row.push_back(parseExpr());
        while (acceptSymbol(","));
        expectSymbol(")");
        // One VALUES clause supplies one row; a comma after its closing parenthesis is not
        // consumed and fails as unexpected text.
        st.rows.push_back(std::move(row));
    } else if (peek().isWord("SELECT") || peek().isSymbol("(")) {
        st.select = parseSelect();
    } else {
        error(peek(), "expected VALUES or SELECT");
    }
    return st;
}

Statement Parser::parseUpdate() {
    Statement st;
    st.kind = Statement::Kind::Update;
    expectWord("UPDATE");
    parseDmlTarget(st, true);
    expectWord("SET");
    do {
        Assignment a;
        const Token& c = next();
        a.pos = c.pos;
        if (c.isSymbol("(")) error(c, "SET (column list) = (sub-query) is not supported");
        if (!(c.kind == TokenKind::Identifier && !c.reserved) && c.kind != TokenKind::QuotedIdent)
            error(c, "expected a column name");
        a.column = c.text;
        // The name just read turns out to be a qualifier, so the column stored above is replaced
        // by the name after the dot. In UPDATE emp e SET e.sal = 1 both e and emp would be
        // accepted, but not a quoted qualifier. The reference c is still used after further tokens
        // are read, so the token list must not grow during parsing.
        if (acceptSymbol(".")) {
            if (c.kind != TokenKind::Identifier || (c.text != st.alias && c.text != st.table))
                error(c, "the column qualifier must be the updated table or its alias");
            const Token& col = next();
            if (!(col.kind == TokenKind::Identifier && !col.reserved) && col.kind != TokenKind::QuotedIdent)
                error(col, "expected a column name");
            a.column = col.text;
        }
        expectSymbol("=");
        a.value = parseExpr();
        st.assignments.push_back(std::move(a));
    } while (acceptSymbol(","));
    if (acceptWord("WHERE")) st.where = parseExpr();
    return st;
}

Statement Parser::parseDelete() {
    Statement st;
    st.kind = Statement::Kind::Delete;
    expectWord("DELETE");
    // The result is ignored because FROM is optional: DELETE emp and DELETE FROM emp parse alike.
    acceptWord("FROM");
    parseDmlTarget(st, true);
    if (acceptWord("WHERE")) st.where = parseExpr();
    return st;
}

// ---------------------------------------------------------------- expressions

ExprPtr Parser::parseExpr() {
    // Function arguments, parentheses and list members re-enter here, so each such nesting counts
    // as a level.
    DepthGuard guard(*this);
    return parseBinary(kOr);
}

static ExprPtr binary(ast::Text op, ExprPtr l, ExprPtr r, size_t pos) {
    auto e = std::make_unique<Expr>(ExprKind::Binary, pos, std::move(op));
    e->args.reserve(2);
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    return e;
}

// The binding strength of the operator at the current token, 0 when there is none.
int Parser::infixPrecedence() const {
    const Token& t = peek();
    if (t.kind == TokenKind::Symbol) {
        // The first character is enough, since operators that share it also share their strength.
        switch (t.text[0]) {
        case '=':
        case '<':  // < <= <>
        case '>':  // > >=
            return kComparison;
        case '+':
        case '-':
        case '|':  // only || is a token
            return kAdditive;
        case '*':
        case '/':
            return kMultiplicative;
        default:
            return 0;
        }
    }
    // Each operator word tested below is reserved, so ordinary names leave here without a
    // comparison. A new operator word has to be added to kReserved too.
    if (t.kind != TokenKind::Identifier || !t.reserved) return 0;
    if (t.isWord("OR")) return kOr;
    if (t.isWord("AND")) return kAnd;
    if (t.isWord("LIKE") || t.isWord("BETWEEN") || t.isWord("IN") || t.isWord("IS")) return kComparison;
    if (t.isWord("NOT")) {
        // After an operand NOT is an operator only as part of NOT LIKE, NOT BETWEEN or NOT IN.
        // Anywhere else the expression ends in front of it.
        const Token& n = peek(1);
        if (n.isWord("LIKE") || n.isWord("BETWEEN") || n.isWord("IN")) return kComparison;
    }
    return 0;
}

// Precedence climbing: OR < AND < NOT < comparisons < + - || < * / < unary.
ExprPtr Parser::parseBinary(int minPrec) {
    ExprPtr l;
    // NOT is accepted only where operators this weak are allowed. In a = NOT b the right side is
    // parsed at a higher level, so NOT reaches parsePrimary and is refused as a reserved word.
    if (minPrec <= kNot && peek().isWord("NOT")) {
        DepthGuard guard(*this);
        size_t p = next().pos;
        l = std::make_unique<Expr>(ExprKind::Unary, p);
        l->text = "NOT";
        // The operand takes in comparisons but stops at AND: NOT a = 1 AND b = 2 becomes (NOT a =
        // 1) AND b = 2, with the AND picked up by the loop below.
        l->args.push_back(parseBinary(kNot));
    } else {
        l = parseUnary();
    }
    Spine spine(*this);
    for (;;) {
        int prec = infixPrecedence();
        // An operator weaker than minPrec stays unread for the caller, whose own loop continues
        // with it.
        if (prec == 0 || prec < minPrec) return l;
        spine.grow();
        const Token& t = next();
        if (prec != kComparison || t.kind == TokenKind::Symbol) {
            if (prec == kComparison && (peek().isWord("ANY") || peek().isWord("SOME") || peek().isWord("ALL")))
                error(peek(), "ANY/SOME/ALL comparisons are not supported");
            // Asking for prec + 1 on the right makes equal operators group to the left: in a - b -
            // c the right side stops after b, and the loop then subtracts c from (a - b). In 1 + 2
            // * 3 the stronger * is taken into the right side.
            l = binary(keep(t.text), std::move(l), parseBinary(prec + 1), t.pos);
            continue;
        }
        bool neg = false;
        const Token* op = &t;
        if (t.isWord("NOT")) {
            neg = true;
            // From here op is the word after NOT, so the node's kind and position come from LIKE,
            // BETWEEN or IN.
            op = &next();
        }
        if (op->isWord("LIKE")) {
            // The pattern is read at the additive level, so 'a' || 'b' is taken whole while a
            // following AND is left alone. An ESCAPE expression becomes a third argument.
            ExprPtr e = binary(ast::Text::view("LIKE"), std::move(l), parseBinary(kAdditive), op->pos);
            if (acceptWord("ESCAPE")) e->args.push_back(parseBinary(kAdditive));
            // A negated LIKE is a Binary node wrapped in NOT; BETWEEN and IN set the negated flag
            // instead.
            if (neg) {
                auto n = std::make_unique<Expr>(ExprKind::Unary, op->pos);
                n->text = "NOT";
                n->args.push_back(std::move(e));
                e = std::move(n);
            }
            l = std::move(e);
        } else if (op->isWord("BETWEEN")) {
            auto e = std::make_unique<Expr>(ExprKind::Between, op->pos);
            e->negated = neg;
            e->args.push_back(std::move(l));
            // The bounds must not swallow AND. In a BETWEEN 1 AND 2 AND b = 3 the first AND
            // separates the bounds and the second is left for the loop as a logical operator. The
            // arguments are value, low, high.
            e->args.push_back(parseBinary(kAdditive));
            expectWord("AND");
            e->args.push_back(parseBinary(kAdditive));
            l = std::move(e);
        } else if (op->isWord("IN")) {
            expectSymbol("(");
            // The second test covers a query with one more pair of parentheses, which parseSelect
            // removes itself.
            if (peek().isWord("SELECT") || (peek().isSymbol("(") && peek(1).isWord("SELECT"))) {
                auto e = std::make_unique<Expr>(ExprKind::InSelect, op->pos);
                e->negated = neg;
                e->args.push_back(std::move(l));
                e->sub = parseSelect();
                expectSymbol(")");
                l = std::move(e);
            } else {
                auto e = std::make_unique<Expr>(ExprKind::InList, op->pos);
                e->negated = neg;
                e->args.push_back(std::move(l));
                // The tested value is args[0] and the list starts at args[1]. An empty list fails,
                // because parseExpr needs an operand.
                do e->args.push_back(parseExpr());
                while (acceptSymbol(","));
                expectSymbol(")");
                l = std::move(e);
            }
        } else {  // IS [NOT] NULL
            auto e = std::make_unique<Expr>(ExprKind::IsNull, op->pos);
            // Here NOT follows the operator, unlike in the other forms, so neg does not apply.
            if (acceptWord("NOT")) e->negated = true;
            expectWord("NULL");
            e->args.push_back(std::move(l));
            l = std::move(e);
        }
    }
}

ExprPtr Parser::parseUnary() {
    const Token& t = peek();
    if (t.isSymbol("-") || t.isSymbol("+")) {
        DepthGuard guard(*this);
        next();
        ExprPtr operand = parseUnary();
        // A plus sign leaves no trace in the tree.
        if (t.text == "+") return operand;
        // The sign is folded into a literal, so -5 is a Number and not an operation. A literal
        // that already has a sign is wrapped instead: - -5 becomes a Unary minus over -5, never
        // the text --5.
        if (operand->kind == ExprKind::Number && operand->text[0] != '-') {
            operand->text = "-" + operand->text;
            operand->pos = t.pos;
            return operand;
        }
        auto e = std::make_unique<Expr>(ExprKind::Unary, t.pos);
        e->text = "-";
        e->args.push_back(std::move(operand));
        return e;
    }
    if (t.isWord("PRIOR")) {
        DepthGuard guard(*this);
        if (!inConnectBy_) error(t, "PRIOR is only allowed in CONNECT BY");
        next();
        auto e = std::make_unique<Expr>(ExprKind::Prior, t.pos);
        // PRIOR binds as tightly as a sign: PRIOR id = parent is (PRIOR id) = parent.
        e->args.push_back(parseUnary());
        return e;
    }
    return parsePrimary();
}

ExprPtr Parser::parsePrimary() {
    DepthGuard guard(*this);
    const Token& t = peek();
    switch (t.kind) {
    case TokenKind::Number: {
        next();
        auto e = std::make_unique<Expr>(ExprKind::Number, t.pos, keep(t.text));
        return e;
    }
    case TokenKind::String: {
        next();
        auto e = std::make_unique<Expr>(ExprKind::String, t.pos, keep(t.text));
        // The recorded address stays good while the tree is built, because moving the owning
        // pointer does not move the node. It is valid only as long as the tree keeps that node.
        if (t.text.empty()) facts_.emptyStrings.push_back(e.get());
        return e;
    }
    case TokenKind::QuotedIdent:
        next();
        return parseNameRef(t);
    case TokenKind::Identifier: {
        // NULL, CASE and EXISTS are reserved words that may begin an operand, so they have to be
        // tested before the general refusal of reserved words.
        if (t.text == "NULL") {
            next();
            return std::make_unique<Expr>(ExprKind::Null, t.pos);
        }
        if (t.text == "CASE") {
            next();
            return parseCase(t);
        }
        if (t.text == "EXISTS") {
            next();
            expectSymbol("(");
            auto e = std::make_unique<Expr>(ExprKind::Exists, t.pos);
            e->sub = parseSelect();
            expectSymbol(")");
            return e;
        }
        if (t.reserved) error(t, "expected an expression");
        next();
        // Only an unquoted name can be a call; a quoted name goes straight to parseNameRef.
        if (peek().isSymbol("(")) return parseFunction(t);
        return parseNameRef(t);
    }
    case TokenKind::Symbol:
        if (t.isSymbol("(")) {
            next();
            if (peek().isWord("SELECT")) {
                auto e = std::make_unique<Expr>(ExprKind::ScalarSelect, t.pos);
                e->sub = parseSelect();
                expectSymbol(")");
                return e;
            }
            ExprPtr inner = parseExpr();
            if (peek().isSymbol(",")) error(peek(), "row value lists are not supported");
            expectSymbol(")");
            if (peek().isSymbol("(") && peek(1).isSymbol("+"))
                error(peek(), "the outer join operator (+) is not supported; use LEFT JOIN");
            // Parentheses get no node of their own. The grouping survives only in the shape of the
            // tree, so code that prints it has to put them back where precedence needs them.
            return inner;
        }
        error(t, "expected an expression");
    case TokenKind::End:
        error(t, "unexpected end of statement");
    }
    error(t, "expected an expression");
}

// first has already been consumed. The node starts as a plain column and is reshaped if a dot
// follows.
ExprPtr Parser::parseNameRef(const Token& first) {
    if (first.kind == TokenKind::Identifier && first.text == "ROWNUM") facts_.rownum = true;
    auto e = std::make_unique<Expr>(ExprKind::Column, first.pos, keep(first.text));
    e->quoted = first.kind == TokenKind::QuotedIdent;
    if (acceptSymbol(".")) {
        const Token& second = peek();
        if (second.isSymbol("*")) {
            next();
            e->kind = ExprKind::Star;
            e->qualifier = std::move(e->text);  // the name was the qualifier; no text
            return e;
        }
        if (second.kind == TokenKind::Identifier && !e->quoted &&
            (second.text == "NEXTVAL" || second.text == "CURRVAL")) {
            next();
            if (second.text == "CURRVAL") error(second, "CURRVAL is not supported");
            // The text keeps the name before the dot: seq.NEXTVAL is a NextVal node with the text
            // seq.
            e->kind = ExprKind::NextVal;
            return e;
        }
        if ((second.kind != TokenKind::Identifier || second.reserved) && second.kind != TokenKind::QuotedIdent)
            error(second, "expected a column name");
        next();
        // For emp.sal the text emp moves to the qualifier before sal takes its place; the order of
        // the two lines matters.
        e->qualifier = std::move(e->text);
        e->text = keep(second.text);
        e->quoted = second.kind == TokenKind::QuotedIdent;
        if (peek().isSymbol(".")) error(peek(), "schema-qualified column names are not supported");
        // A (+) after the name is let through here, so that the outer join message below reports
        // it.
        if (peek().isSymbol("(") && !peek(1).isSymbol("+")) error(first, "package functions are not supported");
    }
    if (peek().isSymbol("(") && peek(1).isSymbol("+"))
        error(peek(), "the outer join operator (+) is not supported; use LEFT JOIN");
    return e;
}

// Whether the function exists and how many arguments it takes is not checked here; any unreserved
// name followed by a parenthesis is accepted.
ExprPtr Parser::parseFunction(const Token& name) {
    expectSymbol("(");
    auto e = std::make_unique<Expr>(ExprKind::Function, name.pos, keep(name.text));
    // As with empty strings, this address is usable only while the tree owns the node.
    if (name.text == "TO_DATE") facts_.toDateCalls.push_back(e.get());
    if (name.text == "TRIM" && (peek().isWord("LEADING") || peek().isWord("TRAILING") || peek().isWord("BOTH")))
        error(peek(), "TRIM(LEADING/TRAILING/BOTH ...) is not supported; use ltrim/rtrim");
    if (peek().isSymbol("*")) {
        if (name.text != "COUNT") error(peek(), "'*' is only allowed in count(*)");
        next();
        e->star = true;
        expectSymbol(")");
        return e;
    }
    if (acceptWord("DISTINCT"))
        e->distinct = true;
    else
        acceptWord("ALL");
    // An empty argument list is allowed, as in SYS_GUID().
    if (!peek().isSymbol(")")) {
        do e->args.push_back(parseExpr());
        while (acceptSymbol(","));
    }
    expectSymbol(")");
    // OVER is not a reserved word, so in a select list it would otherwise be read as an alias.
    if (peek().isWord("OVER")) error(peek(), "analytic functions (OVER) are not supported");
    return e;
}

// Arguments lie in one list: the operand if hasOperand, then pairs of WHEN and THEN, then the
// default if hasElse. CASE x WHEN 1 THEN 'a' ELSE 'b' END gives x, 1, 'a', 'b'. Readers need both
// flags to find the pairs.
ExprPtr Parser::parseCase(const Token& start) {
    auto e = std::make_unique<Expr>(ExprKind::Case, start.pos);
    if (!peek().isWord("WHEN")) {
        e->hasOperand = true;
        e->args.push_back(parseExpr());
    }
    if (!peek().isWord("WHEN")) error(peek(), "expected WHEN");
    while (acceptWord("WHEN")) {
        e->args.push_back(parseExpr());
        expectWord("THEN");
        e->args.push_back(parseExpr());
    }
    if (acceptWord("ELSE")) {
        e->hasElse = true;
        e->args.push_back(parseExpr());
    }
    expectWord("END");
    return e;
}

}  // namespace sqlt
