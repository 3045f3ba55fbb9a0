#pragma once
// The order of text a clerk expects: the byte order of the text in GBK (code page 936), which puts
// Chinese names in roughly pinyin order, as the original database sorted them. Characters GBK lacks
// count as '?', as the Windows conversion writes them; texts equal that way are ordered by code
// point, so two different texts never compare equal.
#include <string_view>

namespace sqlt {

enum class TextOrder {
    Gbk,        // GBK byte order (the default)
    CodePoint,  // Unicode code point order, for a database created as UTF-8
};

// <0, 0, >0 for UTF-8 texts a and b in GBK byte order.
int compareGbk(std::string_view a, std::string_view b);
// The same for UTF-16 texts (a grid's local sort compares the same way the server does).
int compareGbk(std::u16string_view a, std::u16string_view b);
// The first bytes of the text in GBK, big-endian in 64 bits: an order-preserving sort key (texts
// with equal keys need compareGbk).
unsigned long long gbkKey(std::u16string_view text);
// The same for UTF-8 text.
unsigned long long gbkKey(std::string_view text);

// The collation the SQLite printer names for GBK order; registered by registerSqliteRuntime.
inline constexpr const char* kGbkCollation = "GBK";

}  // namespace sqlt
