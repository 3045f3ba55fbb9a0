#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace sqlt {

enum class TokenKind {
    Identifier,   // unquoted; text upper-cased (ASCII), keywords included
    QuotedIdent,  // "..." ; text kept exactly
    String,       // '...' ; text unescaped
    Number,
    Symbol,  // operators and punctuation; text is the symbol
    End
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;  // into the input, or into the parser's buffer (upper-cased names, unescaped strings)
    size_t pos = 0;         // byte offset in the input
    size_t len = 0;         // bytes
    bool reserved = false;  // Identifier that is a reserved word

    // A fixed-length comparison compiles to a few integer compares.
    template <size_t N>
    bool is(TokenKind k, const char (&t)[N]) const {
        return kind == k && text.size() == N - 1 && std::memcmp(text.data(), t, N - 1) == 0;
    }
    template <size_t N>
    bool isSymbol(const char (&t)[N]) const {
        return is(TokenKind::Symbol, t);
    }
    template <size_t N>
    bool isWord(const char (&t)[N]) const {
        return is(TokenKind::Identifier, t);
    }
};

}  // namespace sqlt
