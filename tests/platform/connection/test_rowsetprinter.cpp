/*
 * Pins the text that RowSetPrinter gives for single values and whole row sets, and how it tells a
 * query from another statement.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/rowsetprinter.h"

using platform::RowSetPrinter;

namespace {

TEST(RowSetPrinter, FormatsValuesAsBalanceDbDoes) {
    // 0.1 + 0.2 must print with 17 digits while 0.3 stays short: the text is the shortest that
    // reads back as the same double. Negative zero loses its sign.
    const QList<std::pair<QVariant, const char*>> cases = {
        {QVariant(), ""},
        {QVariant(qint64(1000)), "1000"},
        {QVariant(1000.0), "1000"},
        {QVariant(0.1 + 0.2), "0.30000000000000004"},
        {QVariant(0.3), "0.3"},
        {QVariant(-12.5), "-12.5"},
        {QVariant(QDateTime(QDate(2026, 2, 28), QTime(8, 59, 59))), "2026-02-28 08:59:59"},
        {QVariant(QStringLiteral("网点\t1\n\\")), "网点\\t1\\n\\\\"},
        {QVariant(-0.0), "0"},
        {QVariant(QString()), ""},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(RowSetPrinter::formatValue(value).toStdString(), text) << value.toString().toStdString();
}

TEST(RowSetPrinter, PrintsHeaderAndRows) {
    platform::RowSet rs;
    rs.fields = {{QStringLiteral("SITE_NAME")}, {QStringLiteral("其它|其它费")}};
    // The second row starts with NULL, which prints as nothing before the tab, so the columns
    // still line up.
    rs.rows = {{QStringLiteral("网点1"), 2.5}, {QVariant(), qint64(3)}};
    QString out;
    QTextStream s(&out);
    RowSetPrinter::print(rs, s);
    EXPECT_EQ(out.toStdString(), "SITE_NAME\t其它|其它费\n网点1\t2.5\n\t3\n");
}

TEST(RowSetPrinter, TellsQueriesFromStatements) {
    EXPECT_TRUE(RowSetPrinter::isQuery(" select 1 from dual"));
    // Leading comments and an opening bracket are skipped before the first word is judged.
    EXPECT_TRUE(RowSetPrinter::isQuery("/* note */ -- line\n(SELECT 1 from dual)"));
    EXPECT_TRUE(RowSetPrinter::isQuery("with a as (select 1 x from dual) select * from a"));
    EXPECT_FALSE(RowSetPrinter::isQuery("insert into TAB_SITE (SITE_NAME) select 'x' from dual"));
    EXPECT_FALSE(RowSetPrinter::isQuery("update TAB_SITE set TYPE = 'select'"));
    // The keyword must match as a whole word.
    EXPECT_FALSE(RowSetPrinter::isQuery("selected"));
}

}  // namespace
