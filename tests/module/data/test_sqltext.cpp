// The statement builder: what each kind of value becomes in the text, and that pieces and
// conditions keep their order.
#include "usqltext.h"

#include <gtest/gtest.h>

#include "qtprint.h"

#include <cmath>
#include <limits>

namespace {

// The values sit where usual number formatting goes wrong: 1e20 and 5e-7 tend to turn into
// exponents, and 0.30000000000000004 needs 17 significant digits to differ from 0.3. Negative zero
// loses its sign.
TEST(SqlText, MoneyIsTheShortestExactDecimalAndNeverAnExponent) {
    struct Case {
        double amount;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1500, "1500"},
        {1234.56, "1234.56"},
        {0.1, "0.1"},
        {-300, "-300"},
        {1e20, "100000000000000000000"},
        {5e-7, "0.0000005"},
        {123456789.125, "123456789.125"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e6, "1000000"},
    };
    for (const Case& c : cases) {
        const QString text = SqlMoney(c.amount);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.amount;
        EXPECT_FALSE(text.contains(u'e') || text.contains(u'E')) << c.amount;
        // Reads back as the very same double.
        EXPECT_EQ(text.toDouble(), c.amount == 0 ? 0.0 : c.amount);
    }
    // NaN has no decimal form and becomes 0, so the statement stays well formed.
    EXPECT_EQ(SqlMoney(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0"));
}

TEST(SqlText, EachKindOfValueGoesInByItsRule) {
    struct Case {
        SqlText sql;
        const char16_t* expected;
    };
    // text() adds the outer quotes and doubles inner ones, while inQuotes() just doubles them, for
    // use inside a literal the caller has opened, as in like '%x''y%'. A null string becomes ''
    // and an empty list adds nothing. date() does not check its text: x' is escaped and wrapped in
    // to_date like a real date.
    const Case cases[] = {
        {SqlText(u"a=").text(QStringLiteral("O'Brien")), u"a='O''Brien'"},
        {SqlText(u"a=").text(QString()), u"a=''"},
        {SqlText(u"a=").text(QStringLiteral("';--")), u"a=''';--'"},
        {SqlText(u"like '%").inQuotes(QStringLiteral("x'y")).add(u"%'"), u"like '%x''y%'"},
        {SqlText(u"in (").textList({QStringLiteral("A"), QStringLiteral("B'"), QString()}).add(u")"),
         u"in ('A','B''','')"},
        {SqlText(u"in (").textList({}).add(u")"), u"in ()"},
        {SqlText(u"d between ").date(QStringLiteral("2024-01-01 00:00:00")).add(u" and ").date(QStringLiteral("x'")),
         u"d between to_date('2024-01-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('x''','yyyy-mm-dd "
         u"hh24:mi:ss')"},
        {SqlText(u"n=").integer(-42).add(u",").money(-1234.5), u"n=-42,-1234.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sql.str(), QString::fromUtf16(c.expected));
}

TEST(SqlText, ConditionalPiecesKeepTheirPlace) {
    // Both settings run through the same chain. With on false the optional pieces vanish without a
    // trace and "and b=2" still follows the fixed start.
    for (const bool on : {false, true}) {
        SqlText sql(u"select * from t where 1=1");
        // addIf() takes a finished piece, whereas when() hands the builder to a function, which
        // suits conditions that also need a value.
        sql.addIf(on, u" and a=1").add(u" and b=2").when(on, [](SqlText& s) {
            s.add(u" and c=").text(QStringLiteral("z"));
        });
        sql.add(u" order by a");
        EXPECT_EQ(sql.str(), on ? QStringLiteral("select * from t where 1=1 and a=1 and b=2 and c='z' order by a")
                                : QStringLiteral("select * from t where 1=1 and b=2 order by a"));
    }
}

}  // namespace
