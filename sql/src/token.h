#pragma once
#include <cstddef>
#include <string>

namespace sqlt {

enum class TokenKind {
    Identifier,   // unquoted; text upper-cased (ASCII), keywords included
    QuotedIdent,  // "..." ; text kept exactly
    String,       // '...' ; text unescaped
    Number,
    Symbol,       // operators and punctuation; text is the symbol
    End
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    size_t pos = 0;  // byte offset in the input
    size_t len = 0;  // bytes

    bool is(TokenKind k, const char* t) const { return kind == k && text == t; }
    bool isSymbol(const char* t) const { return is(TokenKind::Symbol, t); }
    bool isWord(const char* t) const { return is(TokenKind::Identifier, t); }
};

}  // namespace sqlt
