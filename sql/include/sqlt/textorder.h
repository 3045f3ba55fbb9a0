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

// The collation the SQLite printer names for GBK order; registered by registerSqliteRuntime.
inline constexpr const char* kGbkCollation = "GBK";

}  // namespace sqlt
