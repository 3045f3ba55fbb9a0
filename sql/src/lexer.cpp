/*
 * Splits SQL text into tokens in one forward pass and turns byte offsets into the character
 * positions shown in errors. The main loop chooses a branch by the class bits of the current byte.
 * A token's text is a view of the input where that serves as it stands; upper-cased names and
 * strings with doubled quotes are written to the caller's buffer instead. An End token closes the
 * list, and input that fits no branch goes to fail(), which throws.
 */
#include "lexer.h"

#include <array>
#include <cstring>

#include "parser.h"
#include "sqlt/sqlerror.h"

namespace sqlt {

namespace {

// Character classes. Bytes of multi-byte characters count as letters.
enum : unsigned char { kStart = 1, kPart = 2, kLower = 4, kBlank = 8, kSymbol = 16, kLead3 = 32 /* 0xE3 */ };

// Built at compile time, so classifying a byte costs one look-up. Digits, $ and # can continue a
// name but not start one. kLower tells the name scan whether an upper-cased copy is needed, and
// kLead3 marks the one byte at which it must test for a full-width blank.
constexpr std::array<unsigned char, 256> kNameChars = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        bool part = start || (c >= '0' && c <= '9') || c == '$' || c == '#';
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        bool symbol = std::string_view("+-*/(),.;=<>").find(static_cast<char>(c)) != std::string_view::npos;
        t[static_cast<size_t>(c)] =
            static_cast<unsigned char>((start ? kStart : 0) | (part ? kPart : 0) | (c >= 'a' && c <= 'z' ? kLower : 0) |
                                       (blank ? kBlank : 0) | (symbol ? kSymbol : 0) | (c == 0xE3 ? kLead3 : 0));
    }
    return t;
}();

// Only a to z change. Bytes of multi-byte characters pass through as they are, so an upper-cased
// name is as long as its source.
constexpr std::array<unsigned char, 256> kUpper = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return t;
}();

bool identStart(unsigned char c) {
    return kNameChars[c] & kStart;
}
bool identPart(unsigned char c) {
    return kNameChars[c] & kPart;
}

// Full-width blank (U+3000) is common in text typed on Chinese workstations.
bool fullWidthBlank(const char* s, size_t n, size_t i) {
    // 0xE3 also begins many ordinary characters, so all three bytes have to match.
    return i + 2 < n && (unsigned char)s[i] == 0xE3 && (unsigned char)s[i + 1] == 0x80 &&
           (unsigned char)s[i + 2] == 0x80;
}

bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Returns the blank's length in bytes, 0 if there is none at i; i must lie inside t.
size_t blankAt(std::string_view t, size_t i) {
    if (kNameChars[static_cast<unsigned char>(t[i])] & kBlank) return 1;
    return fullWidthBlank(t.data(), t.size(), i) ? 3 : 0;
}

}  // namespace

// Counts the bytes before bytePos that are not UTF-8 continuation bytes. In "é=" the = is at byte
// 2 and the result is 2, as é takes two bytes but counts once. A bytePos beyond the end gives the
// position just after the last character.
size_t Lexer::charOffset(std::string_view text, size_t bytePos) {
    size_t n = 0;
    for (size_t i = 0; i < bytePos && i < text.size(); ++i)
        if (((unsigned char)text[i] & 0xC0) != 0x80) ++n;
    return n + 1;
}

void Lexer::lineColumn(std::string_view text, size_t bytePos, size_t& line, size_t& column) {
    line = 1;
    column = 1;
    for (size_t i = 0; i < bytePos && i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
}

// An empty token is reported as the end of the statement. The exception carries the character
// offset, not the byte offset passed in.
void Lexer::fail(std::string_view text, size_t bytePos, std::string_view token, const std::string& what) {
    size_t line, column;
    lineColumn(text, bytePos, line, column);
    size_t off = charOffset(text, bytePos);
    std::string shown = token.empty() ? std::string("end of statement") : "'" + std::string(token) + "'";
    std::string msg = what + " at line " + std::to_string(line) + ", column " + std::to_string(column) + " (offset " +
                      std::to_string(off) + "), near " + shown;
    throw SqlError(msg, off, std::string(token));
}

// Reads the source again because a token's own text may be upper-cased or stripped of its quotes.
// It serves error messages, so an unclosed quote runs to the end of the text and does not raise
// another error.
std::string_view Lexer::sourceToken(std::string_view t, size_t i) {
    if (i >= t.size()) return {};
    size_t j = i;
    if (t[j] == '\'') {
        size_t end = t.find('\'', j + 1);
        return t.substr(i, end == std::string_view::npos ? t.size() - i : end + 1 - i);
    }
    if (!identStart(t[j]) && t[j] != '"') {
        size_t l = 1;
        if (j + 1 < t.size() && std::string_view("<>|!^").find(t[j]) != std::string_view::npos &&
            std::string_view("=>|").find(t[j + 1]) != std::string_view::npos)
            l = 2;
        return t.substr(i, l);
    }
    // Each round takes one part of a dotted name, quoted or plain, and goes on only if the dot is
    // followed by a name or a *. From t."x y".c + 1 it returns t."x y".c. The blank test is needed
    // because the bytes of a full-width blank count as letters.
    for (;;) {
        if (j < t.size() && t[j] == '"') {
            size_t end = t.find('"', j + 1);
            j = end == std::string_view::npos ? t.size() : end + 1;
        } else {
            while (j < t.size() && identPart(t[j]) && !blankAt(t, j)) ++j;
        }
        if (j + 1 < t.size() && t[j] == '.' && (identStart(t[j + 1]) || t[j + 1] == '"' || t[j + 1] == '*')) {
            ++j;
            if (t[j] == '*') return t.substr(i, j + 1 - i);
            continue;
        }
        return t.substr(i, j - i);
    }
}

void Lexer::failAt(std::string_view text, size_t bytePos, const std::string& what) {
    fail(text, bytePos, sourceToken(text, bytePos), what);
}

std::vector<Token> Lexer::tokenize(std::string& buffer) {
    std::vector<Token> out;
    // The other overload leaves spare elements behind the tokens; this cuts them off.
    out.resize(tokenize(buffer, out));
    return out;
}

// The buffer is overwritten first, so text_ must not be a view of it, and tokens from an earlier
// call that point into it lose their texts.
size_t Lexer::tokenize(std::string& buffer, std::vector<Token>& out) {
    // Sized once: what it holds never exceeds the input, so texts written through buf stay in place.
    buffer.assign(text_.size(), '\0');
    char* const buf = buffer.data();
    // Does not overtake i: a name is copied byte for byte and a string writes fewer bytes than it
    // takes from the input. That keeps each write through buf within its n bytes.
    size_t used = 0;
    // Tokens are written through a local cursor (the vector's own pointers would be reloaded after
    // every character stored through buf); the vector only grows when the cursor reaches its end.
    if (out.size() < text_.size() / 3 + 8) out.resize(text_.size() / 3 + 8);
    Token* tp = out.data();
    Token* tend = tp + out.size();
    // Growing moves the storage, so the cursor is rebuilt from its index, and a Token& from an
    // earlier call is no longer valid. Each branch therefore completes its token before the next
    // add(). The slot is reset because out may hold tokens of an earlier call.
    auto add = [&out, &tp, &tend]() -> Token& {
        if (tp == tend) {
            const size_t k = static_cast<size_t>(tp - out.data());
            out.resize(out.size() * 2);
            tp = out.data() + k;
            tend = out.data() + out.size();
        }
        *tp = Token{};
        return *tp++;
    };
    const std::string_view t = text_;
    const char* const s = t.data();
    size_t i = 0;
    const size_t n = t.size();
    // With NUL ruled out here, the symbol branch can use '\0' to mean that no byte follows.
    if (size_t z = t.find('\0'); z != std::string_view::npos) fail(t, z, "\\0", "NUL character in statement");
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const unsigned char cls = kNameChars[c];
        if (cls & kBlank) {
            ++i;
            continue;
        }
        if (cls & kStart) {
            // a full-width blank is a blank, not the start of a name
            if (c == 0xE3 && fullWidthBlank(s, n, i)) {
                i += 3;
                continue;
            }
            Token& tok = add();
            tok.pos = i;
            tok.kind = TokenKind::Identifier;
            // the upper-cased copy is written while scanning and kept only when it differs
            char* d = buf + used;
            size_t j = i;
            // Collects the class bits of the whole name, so one test after the loop tells whether
            // it held a lower-case letter.
            unsigned char seen = 0;
            while (j < n) {
                const unsigned char ch = static_cast<unsigned char>(s[j]);
                const unsigned char k = kNameChars[ch];
                if (!(k & kPart)) break;
                // a full-width blank ends a name
                if ((k & kLead3) && fullWidthBlank(s, n, j)) break;
                seen |= k;
                *d++ = static_cast<char>(kUpper[ch]);
                ++j;
            }
            size_t readable;  // bytes that can be read at the text: the buffer and the input are both n long
            // emp is kept as EMP in the buffer. For EMP the view of the input will do: used stays
            // put and the next copy overwrites this one.
            if (seen & kLower) {
                tok.text = std::string_view(buf + used, j - i);
                readable = n - used;
                used += j - i;
            } else {
                tok.text = std::string_view(s + i, j - i);
                readable = n - i;
            }
            tok.reserved = isReservedWord(tok.text, readable);
            // len measures the source, not the text: the literal 'it''s' has a text of 4 bytes and
            // a len of 7.
            tok.len = j - i;
            i = j;
            continue;
        }
        // Both comment forms are tested before add(), since a dropped comment must not leave a
        // token behind.
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t end = t.find("*/", i + 2);
            if (end == std::string_view::npos) fail(t, i, t.substr(i, 2), "unterminated comment");
            i = end + 2;
            continue;
        }
        Token& tok = add();
        tok.pos = i;
        if (c == '\'') {
            size_t j = i + 1;
            size_t q = t.find('\'', j);
            // Without a closing quote the loop below is entered as well, and it raises the error.
            if (q != std::string_view::npos && (q + 1 >= n || s[q + 1] != '\'')) {
                tok.text = t.substr(j, q - j);  // no doubled quote: the text as it stands
                j = q + 1;
            } else {
                size_t from = used;
                // Each round copies the text up to the next quote. For 'it''s' the first round
                // writes it and one quote, then skips both source quotes; the second writes s and
                // ends at the closing quote.
                for (;;) {
                    q = t.find('\'', j);
                    if (q == std::string_view::npos)
                        fail(t, i, t.substr(i, std::min<size_t>(20, n - i)), "unterminated string literal");
                    std::memcpy(buf + used, s + j, q - j);
                    used += q - j;
                    if (q + 1 < n && s[q + 1] == '\'') {
                        buf[used++] = '\'';
                        j = q + 2;
                        continue;
                    }
                    j = q + 1;
                    break;
                }
                tok.text = std::string_view(buf + from, used - from);
            }
            tok.kind = TokenKind::String;
            tok.len = j - i;
            i = j;
        } else if (c == '"') {
            size_t end = t.find('"', i + 1);
            if (end == std::string_view::npos)
                fail(t, i, t.substr(i, std::min<size_t>(20, n - i)), "unterminated quoted name");
            if (end == i + 1) fail(t, i, "\"\"", "empty quoted name");
            // The text keeps its case, unlike that of a plain name, so "emp" and emp give
            // different texts.
            tok.kind = TokenKind::QuotedIdent;
            tok.text = t.substr(i + 1, end - i - 1);
            tok.len = end + 1 - i;
            i = end + 1;
        } else if (digit(c) || (c == '.' && i + 1 < n && digit(s[i + 1]))) {
            size_t j = i;
            while (j < n && digit(s[j])) ++j;
            if (j < n && s[j] == '.') {
                ++j;
                while (j < n && digit(s[j])) ++j;
            }
            // The exponent is taken only if a digit follows: 1e+5 is one number, while 1ex gives
            // the number 1 and the name EX. k looks ahead so that j stays put when it fails.
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                if (k < n && digit(s[k])) {
                    j = k;
                    while (j < n && digit(s[j])) ++j;
                }
            }
            tok.kind = TokenKind::Number;
            tok.text = t.substr(i, j - i);
            tok.len = j - i;
            i = j;
        } else {
            tok.kind = TokenKind::Symbol;
            const char c2 = i + 1 < n ? s[i + 1] : '\0';
            // Views a string literal, which outlives the tokens. The text may differ from the
            // source, as != is stored as <>.
            std::string_view two;
            switch (c) {
            case '|':
                if (c2 == '|') two = "||";
                break;
            case '<':
                if (c2 == '>')
                    two = "<>";
                else if (c2 == '=')
                    two = "<=";
                break;
            case '>':
                if (c2 == '=') two = ">=";
                break;
            case '!':
            case '^':
                if (c2 == '=') two = "<>";  // != and ^= are <>
                break;
            default:
                break;
            }
            if (!two.empty()) {
                tok.text = two;
                tok.len = 2;
            } else {
                // A single !, ^ or | ends up here: they are valid only as part of a pair, so
                // kSymbol leaves them out.
                if (!(cls & kSymbol)) {
                    size_t l = 1;
                    while (i + l < n && ((unsigned char)s[i + l] & 0xC0) == 0x80) ++l;
                    fail(t, i, t.substr(i, l), "unexpected character");
                }
                tok.text = t.substr(i, 1);
                tok.len = 1;
            }
            i += tok.len;
        }
    }
    // Its text is empty and its position is the input's length. The returned count includes it, so
    // even an empty input gives one token.
    Token& end = add();
    end.kind = TokenKind::End;
    end.pos = n;
    return static_cast<size_t>(tp - out.data());
}

}  // namespace sqlt
