// Display formats forms put on grid columns and fields.

#include <platform/displayformat.h>

#include <gtest/gtest.h>

using platform::DisplayFormat;

namespace {

// One value, the display format applied to it and the exact text expected back, both texts as
// UTF-8 literals.
struct NumberCase {
    double value;
    const char* format;
    const char* expected;
};

class NumberFormat : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormat, FormatsLikeThePlatform) {
    const NumberCase& c = GetParam();
    // Decoding as UTF-8 matters for formats with Chinese literals such as 0.00元; the result goes
    // back to UTF-8 to be compared with the expected bytes.
    EXPECT_EQ(DisplayFormat::formatNumber(c.value, QString::fromUtf8(c.format)).toStdString(), c.expected)
        << c.value << " with " << c.format;
}

// Rounding comes before grouping and before the sign: 999.996 becomes 1000.00 and so gains a
// separator, and -0.001 rounds to zero and loses its minus. Semicolons separate the formats for
// positive, negative and zero values. The negative section supplies its own sign, so -5 shows as
// (5) with no minus.
INSTANTIATE_TEST_SUITE_P(
    Money, NumberFormat,
    ::testing::Values(NumberCase{1234567.891, "#,##0.00", "1,234,567.89"}, NumberCase{-1234.5, "#,##0.00", "-1,234.50"},
                      NumberCase{0, "#,##0.00", "0.00"}, NumberCase{999.996, "#,##0.00", "1,000.00"},
                      NumberCase{-0.001, "0.00", "0.00"}, NumberCase{12.3456, "0.00", "12.35"},
                      NumberCase{5, "0.##", "5"}, NumberCase{5.1, "0.##", "5.1"}, NumberCase{0.25, "#.##", ".25"},
                      NumberCase{1234, "#,##0", "1,234"}, NumberCase{-5, "#,##0;(#,##0)", "(5)"},
                      NumberCase{0, "0.00;-0.00;'零'", "零"}, NumberCase{12, "0.00元", "12.00元"},
                      NumberCase{7, "000", "007"}));

struct DateCase {
    const char* format;
    const char* expected;
};

class DateFormat : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFormat, ReadsMinutesAfterHours) {
    // Month 3 and minute 8 differ, so a misread mm shows up as 03 where 08 belongs, or the
    // reverse.
    const QDateTime dt(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(DisplayFormat::formatDateTime(dt, QString::fromUtf8(GetParam().format)).toStdString(),
              GetParam().expected);
}

// The same mm means the month in yyyy-mm-dd and the minutes after hh, while nn is always minutes.
// Single letters drop the leading zero, and quoted text is copied as it stands.
INSTANTIATE_TEST_SUITE_P(Dates, DateFormat,
                         ::testing::Values(DateCase{"yyyy-mm-dd hh:nn:ss", "2024-03-05 07:08:09"},
                                           DateCase{"yyyy-mm-dd hh:mm:ss", "2024-03-05 07:08:09"},
                                           DateCase{"yyyy-mm-dd", "2024-03-05"}, DateCase{"yy/m/d h:n", "24/3/5 7:8"},
                                           DateCase{"yyyy'年'mm'月'dd'日'", "2024年03月05日"}));

TEST(DisplayFormatValue, NullIsEmptyAndMidnightHasNoTime) {
    EXPECT_EQ(DisplayFormat::format(QVariant(), platform::FieldType::Float, QStringLiteral("0.00")), QString());
    // With no format given, a DateTime at exactly 00:00 shows its date alone.
    EXPECT_EQ(DisplayFormat::format(QDateTime(QDate(2024, 1, 2), QTime(0, 0)), platform::FieldType::DateTime, {}),
              QStringLiteral("2024-01-02"));
    // The format decides the decimals even for an integer field.
    EXPECT_EQ(DisplayFormat::format(qint64(42), platform::FieldType::Integer, QStringLiteral("#,##0.00")),
              QStringLiteral("42.00"));
    // The sum is stored as 0.30000000000000004; the default format must hide that binary noise.
    EXPECT_EQ(DisplayFormat::format(0.1 + 0.2, platform::FieldType::Float, {}), QStringLiteral("0.3"));
}

}  // namespace
