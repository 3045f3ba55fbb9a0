#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "token.h"

namespace sqlt {

// Splits Oracle SQL into tokens. Comments (including optimizer hints /*+ ... */) are dropped.
// Throws SqlError on an unterminated string, quoted name or comment, and on characters outside the language.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}
    // Token texts point into the input or into buffer, which must outlive them; buffer is sized
    // once to the input's size (what it holds never exceeds that), so it is never reallocated.
    std::vector<Token> tokenize(std::string& buffer);
    // The same into out, reusing its storage: the first (returned) count elements are the tokens,
    // the rest are spare.
    size_t tokenize(std::string& buffer, std::vector<Token>& out);

    // 1-based character offset of a byte offset, and its line and column.
    static size_t charOffset(std::string_view text, size_t bytePos);
    static void lineColumn(std::string_view text, size_t bytePos, size_t& line, size_t& column);
    [[noreturn]] static void fail(std::string_view text, size_t bytePos, std::string_view token,
                                  const std::string& what);
    // As fail(), naming the token as written at bytePos (a dotted name is taken whole).
    [[noreturn]] static void failAt(std::string_view text, size_t bytePos, const std::string& what);
    static std::string_view sourceToken(std::string_view text, size_t bytePos);

private:
    std::string_view text_;
};

}  // namespace sqlt
