// Text order: GBK byte order on the server (ORDER BY, MIN/MAX), code point order when asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "sqlt/textorder.h"
#include "testdatabase.h"

using sqltest::Backend;
using sqltest::Rows;
using sqltest::SqlDatabase;

namespace {

// Names as a clerk sees them: simplified and traditional characters, mixed with Latin letters and
// digits, and a character GBK lacks (it counts as '?').
const std::vector<std::string> kShuffled = {"上海", "北京",    "广州",         "深圳",  "杭州",  "阿里",
                                            "长沙", "中心",    "Zeta",         "alpha", "网点A", "网点",
                                            "網點", "🙂站", "华东财务中心", "華東",  "revu",  "123"};
// The emoji in 🙂站 counts as '?' (0x3F), so that name lands after "123" ('1' is 0x31) and before
// "Zeta" ('Z' is 0x5A). Traditional characters have their own GBK codes, so 網點 and 網's simplified
// twin 网点 end up apart.
const std::vector<std::string> kGbkOrder = {"123",  "🙂站", "Zeta", "alpha", "revu",         "阿里",
                                            "北京", "长沙",    "广州", "杭州",  "华东财务中心", "網點",
                                            "華東", "上海",    "深圳", "网点",  "网点A",        "中心"};

TEST(TextOrder, CompareGbkSortsAsTheTextsGbkBytes) {
    std::vector<std::string> v = kShuffled;
    // The comparator must return false for equal texts, as std::sort requires, hence the strict <
    // 0.
    std::sort(v.begin(), v.end(),
              [](const std::string& a, const std::string& b) { return sqlt::compareGbk(a, b) < 0; });
    EXPECT_EQ(v, kGbkOrder);
    // Texts GBK writes alike stay distinct, ordered by code point.
    EXPECT_GT(sqlt::compareGbk("🙂", "😀"), 0);  // both '?': U+1F642 after U+1F600
    // Swapping the arguments must flip the sign, or the sort above would have no consistent order
    // to work with.
    EXPECT_LT(sqlt::compareGbk("😀", "🙂"), 0);
    EXPECT_EQ(sqlt::compareGbk("杭州", "杭州"), 0);
    EXPECT_LT(sqlt::compareGbk("杭州", "杭州网点"), 0);
}

// Decodes UTF-8 by hand into code points and writes each as one or two UTF-16 units. Input must be
// well-formed, because continuation bytes are read without a check.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // Each continuation byte adds six bits. For 上 (E4 B8 8A) c goes from 4 to 0x138 to 0x4E0A.
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            // Code points past 0xFFFF need a surrogate pair: U+1F642 leaves 0xF642, which gives
            // 0xD83D and 0xDE42.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

TEST(TextOrder, Utf16TextsCompareAsTheirUtf8AndKeysKeepTheOrder) {
    for (const auto& a : kShuffled)
        for (const auto& b : kShuffled) {
            EXPECT_EQ(sqlt::compareGbk(utf16(a), utf16(b)), sqlt::compareGbk(a, b)) << a << " " << b;
            if (sqlt::compareGbk(a, b) < 0) {
                // Equal keys are allowed for texts that compareGbk still tells apart; a key may
                // merge two neighbours but must not reverse them.
                EXPECT_LE(sqlt::gbkKey(utf16(a)), sqlt::gbkKey(utf16(b))) << a << " " << b;
            }
        }
}

// Every row gets the same type, which the DISTINCT and GROUP BY checks below count on. Names go
// straight into the literal, so they must not contain a quote.
void fillSites(SqlDatabase& db) {
    for (const std::string& s : kShuffled)
        db.execute("insert into tab_site (site_name, type) values ('" + s + "', '网点')");
}

Rows rowsOf(const std::vector<std::string>& names) {
    Rows r;
    for (const auto& n : names) r.push_back({n});
    return r;
}

// SQLite through its GBK collation, PostgreSQL through ora.gbk_key: the same order.
class TextOrderOn : public ::testing::TestWithParam<Backend> {
protected:
    // Runs before each test, so each one works on a database opened and filled for it alone.
    void SetUp() override {
        holder = sqltest::openDatabase(GetParam());
        fillSites(*holder);
    }
    std::unique_ptr<SqlDatabase> holder;
};

INSTANTIATE_TEST_SUITE_P(Both, TextOrderOn, ::testing::ValuesIn(sqltest::bothBackends()),
                         [](const auto& p) { return std::string(sqltest::backendName(p.param)); });

TEST_P(TextOrderOn, ServerOrdersByGbkAndMinMaxFollow) {
    SqlDatabase& db = *holder;
    EXPECT_EQ(db.query("select site_name from tab_site order by site_name"), rowsOf(kGbkOrder));
    EXPECT_EQ(db.query("select site_name from tab_site order by 1 desc"),
              rowsOf(std::vector<std::string>(kGbkOrder.rbegin(), kGbkOrder.rend())));
    // 北京 is already in the table, and UNION drops the duplicate, so the expected rows are the
    // plain list.
    EXPECT_EQ(db.query("select site_name n from tab_site union select '北京' from dual order by 1"), rowsOf(kGbkOrder));
    // '?' (0x3F) is above '9' (0x39), so 🙂站 passes the filter and is the minimum, while "123" is
    // left out. By code point it would be the maximum.
    EXPECT_EQ(db.query("select min(site_name), max(site_name) from tab_site where site_name > '9'"),
              (Rows{{"🙂站", "中心"}}));
    // DISTINCT, aliases, and a key beside a number
    EXPECT_EQ(db.query("select distinct type, site_name as n from tab_site order by n"), ([] {
                  Rows r;
                  for (const auto& n : kGbkOrder) r.push_back({"网点", n});
                  return r;
              }()));
    // 网点A has three characters and comes first; the other two tie on length and fall back to the
    // GBK order of column 1.
    EXPECT_EQ(db.query("select site_name from tab_site where site_name like '网%' or site_name like '網%' order by "
                       "length(site_name) desc, 1"),
              (Rows{{"网点A"}, {"網點"}, {"网点"}}));
    EXPECT_EQ(db.query("select type, max(site_name), min(site_name) from tab_site group by type"),
              (Rows{{"网点", "中心", "123"}}));
}

TEST_P(TextOrderOn, CodePointOrderWhenTheDatabaseAsksForIt) {
    SqlDatabase& db = *holder;
    // Shares the database's catalog and dialect but not its translator, so the result has to run
    // through native; query would translate again with GBK order.
    sqlt::Translator byCodePoint(db.catalog(), db.dialect(), 16, sqlt::TextOrder::CodePoint);
    std::vector<std::string> expected = kShuffled;
    // std::string compares bytes as unsigned values, and for UTF-8 that is the same as code point
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(db.native(byCodePoint.translate("select site_name from tab_site order by site_name")->sql),
              rowsOf(expected));
}

}  // namespace
