#pragma once
#include <string_view>
#include <vector>

#include "ast.h"
#include "token.h"

namespace sqlt {

// Recursive-descent parser for the Oracle statements the forms send. Refuses anything else with
// SqlError naming the position and token. Nesting is capped so hostile input cannot exhaust the stack.
class Parser {
public:
    // Node texts are copies; with viewTexts they view the text and this parser's buffer instead,
    // which then must outlive the tree (the translator keeps both for the whole translation).
    explicit Parser(std::string_view text, bool viewTexts = false);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ast::Statement parseStatement();
    ast::ExprPtr parseStandaloneExpression();  // a whole input that is one condition (client filters)

    // What the parsed text holds that a rewrite pass looks for; a pass with nothing to find is skipped.
    // The nodes are listed in the order of the text; they stay valid while the tree holds them
    // (binding drops only star and name nodes).
    struct Facts {
        std::vector<ast::Expr*> emptyStrings;  // '' literals
        std::vector<ast::Expr*> toDateCalls;   // to_date calls
        bool rownum = false;                   // the name ROWNUM
        bool connectBy = false;                // a CONNECT BY clause
    };
    const Facts& facts() const { return facts_; }

    static constexpr int kMaxDepth = 200;

private:
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) {
            if (++p.depth_ > kMaxDepth) p.tooDeep("statement");
        }
        ~DepthGuard() { --p.depth_; }
    };
    [[noreturn]] void tooDeep(const char* what) const;

    struct Spine;
    const Token& peek() const { return toks_[at_]; }  // the last token is End, never passed
    const Token& peek(size_t ahead) const {
        size_t i = at_ + ahead;
        return i < count_ ? toks_[i] : toks_[count_ - 1];
    }
    const Token& next() {
        const Token& t = toks_[at_];
        if (at_ + 1 < count_) ++at_;
        return t;
    }
    template <size_t N>
    bool acceptWord(const char (&w)[N]) {
        if (!peek().isWord(w)) return false;
        next();
        return true;
    }
    template <size_t N>
    bool acceptSymbol(const char (&s)[N]) {
        if (!peek().isSymbol(s)) return false;
        next();
        return true;
    }
    template <size_t N>
    void expectWord(const char (&w)[N]) {
        if (!acceptWord(w)) expected(w, false);
    }
    template <size_t N>
    void expectSymbol(const char (&s)[N]) {
        if (!acceptSymbol(s)) expected(s, true);
    }
    [[noreturn]] void expected(std::string_view what, bool symbol) const;
    [[noreturn]] void error(const Token& at, const std::string& what) const;
    void expectEnd();

    ast::SelectPtr parseSelect();
    void parseSelectTerm(ast::Select& sel);
    ast::SelectCore parseCore();
    void parseFrom(ast::SelectCore& core);
    ast::TableRef parseTableRef();
    bool parseAlias(std::string& alias, bool& quoted, bool allowAs);
    std::vector<ast::OrderItem> parseOrderBy();

    ast::Statement parseInsert();
    ast::Statement parseUpdate();
    ast::Statement parseDelete();
    void parseDmlTarget(ast::Statement& st, bool allowAlias);

    enum Precedence { kOr = 1, kAnd, kNot, kComparison, kAdditive, kMultiplicative };
    ast::ExprPtr parseExpr();
    ast::ExprPtr parseBinary(int minPrec);
    int infixPrecedence() const;
    ast::ExprPtr parseUnary();
    ast::ExprPtr parsePrimary();
    ast::ExprPtr parseCase(const Token& start);
    ast::ExprPtr parseFunction(const Token& name);
    ast::ExprPtr parseNameRef(const Token& first);

    ast::Text keep(std::string_view s) const { return viewTexts_ ? ast::Text::view(s) : ast::Text(s); }

    std::string_view text_;
    bool viewTexts_;
    std::string buffer_;       // holds token texts that differ from the input
    std::vector<Token> toks_;  // the first count_ are the statement's, ending with End
    size_t count_ = 0;
    size_t at_ = 0;
    int depth_ = 0;
    bool inConnectBy_ = false;
    Facts facts_;
};

bool isReservedWord(std::string_view upperWord);
// The same when at least `readable` bytes (8 or more) can be read at upperWord.data().
bool isReservedWord(std::string_view upperWord, size_t readable);

}  // namespace sqlt
