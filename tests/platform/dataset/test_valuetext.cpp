// Numbers as code reads them (asString, text put into SQL): exact, never an exponent;
// grids keep their display.

#include "valuetext.h"

#include <platform/clientdataset.h>

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// One number and the exact characters expected for it. The comparison is made on text, so a stray
// trailing zero or a lost digit fails the case.
struct TextCase {
    double value;
    const char* text;
};

// gtest finds this through the argument's namespace, so it must stay beside TextCase. Without it a
// failing case is listed as raw bytes instead of its text.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.text;
}

class ExactNumberText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExactNumberText, IsTheShortestDecimalWithoutExponent) {
    EXPECT_EQ(exactNumberText(GetParam().value).toStdString(), GetParam().text);
}

// The odd cases pin the edges: -0.0 loses its sign, 1e21 is written out with all its zeros, and
// -1e-7 keeps its sign in front of the padded fraction.
INSTANTIATE_TEST_SUITE_P(Money, ExactNumberText,
                         ::testing::Values(TextCase{0, "0"}, TextCase{-0.0, "0"}, TextCase{20, "20"},
                                           TextCase{12.5, "12.5"}, TextCase{-7.25, "-7.25"},
                                           TextCase{1234567.891, "1234567.891"},
                                           TextCase{0.1 + 0.2, "0.30000000000000004"},  // what the sum really holds
                                           TextCase{1e15, "1000000000000000"}, TextCase{1e21, "1000000000000000000000"},
                                           TextCase{123456789012345680.0, "123456789012345680"},
                                           TextCase{1e-5, "0.00001"}, TextCase{-1e-7, "-0.0000001"},
                                           TextCase{0.000001234, "0.000001234"}, TextCase{99999999.99, "99999999.99"},
                                           TextCase{-0.01, "-0.01"}));

TEST(ExactNumberTextRoundTrip, ReadsBackAsTheSameDouble) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    // The smallest denormal, the smallest normal and the largest double, then two fractions that
    // no finite binary or decimal form holds exactly.
    QList<double> values{5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1.0 / 3, 2.0 / 3};
    for (int i = 0; i < 2000; ++i) {
        // The draw is 0 to 1999999999, shifted and divided to give -10000000.00 to 9999999.99. A
        // draw of 1234567890 becomes 2345678.90.
        values << double(qint64(rng.bounded(2000000000)) - 1000000000) / 100.0;  // cents
        // The power runs from -20 to 19 and the factor from -0.5 up to 0.5, so tiny and huge
        // values of both signs are covered.
        values << (rng.generateDouble() - 0.5) * std::pow(10.0, int(rng.bounded(40)) - 20);
    }
    for (double v : values) {
        const QString text = exactNumberText(v);
        ASSERT_FALSE(text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E'))) << text.toStdString();
        bool ok = false;
        // Plain equality is intended: the text must carry enough digits to give back the same
        // double, not a near one.
        ASSERT_EQ(text.toDouble(&ok), v) << text.toStdString();
        ASSERT_TRUE(ok);
    }
}

// Through the data set: what code reads is exact, what the grid shows is as before.
TEST(DataSetNumberText, CodeReadsExactTextAndTheGridKeepsItsDisplay) {
    ClientDataSet cds;
    cds.createDataSet({{QStringLiteral("MONEY"), FieldType::Float, true, false},
                       {QStringLiteral("REMARK"), FieldType::String, true, false}});
    cds.append();
    cds.setValue(QStringLiteral("MONEY"), 1e20);
    // The conversion to text happens inside the data set here, because the field holds strings
    // while the caller passes a double.
    cds.setValue(QStringLiteral("REMARK"), 0.00001);  // a number put into a text field
    cds.post();
    cds.append();
    cds.setValue(QStringLiteral("MONEY"), 0.1 + 0.2);
    cds.post();

    const int money = cds.fieldIndex(QStringLiteral("MONEY"));
    EXPECT_EQ(cds.textAt(0, money), QStringLiteral("100000000000000000000"));
    EXPECT_EQ(cds.textAt(1, money), QStringLiteral("0.30000000000000004"));
    // textAt takes a row number, but asString reads the current row, so the cursor must go back
    // from the second appended row first.
    cds.first();
    EXPECT_EQ(cds.asString(QStringLiteral("MONEY")), QStringLiteral("100000000000000000000"));
    EXPECT_EQ(cds.asString(QStringLiteral("REMARK")), QStringLiteral("0.00001"));
    // Index 1 is REMARK, by the order given to createDataSet. The pending change must already hold
    // the plain decimal text.
    EXPECT_EQ(cds.delta().records[0].values[1].toString(), QStringLiteral("0.00001"));
    // Text that searches compare with is the same text.
    EXPECT_TRUE(cds.locate(QStringLiteral("REMARK"), 0.00001));

    EXPECT_EQ(cds.displayTextAt(0, money), QStringLiteral("1e+20"));
    EXPECT_EQ(cds.displayTextAt(1, money), QStringLiteral("0.3"));
    // A display format changes only what the grid shows: the stored 0.30000000000000004 appears as
    // 0.30.
    cds.fieldByName(QStringLiteral("MONEY")).setDisplayFormat(QStringLiteral("#,##0.00"));
    EXPECT_EQ(cds.displayTextAt(1, money), QStringLiteral("0.30"));
}

}  // namespace
