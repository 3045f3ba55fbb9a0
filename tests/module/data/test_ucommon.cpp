/*
 * Checks the small helpers for GUIDs, SQL quoting, list splitting, date ranges, waybill numbers
 * and MD5 digests, mostly through tables of input and expected result. Helpers that can show a
 * warning are tested against the shared message service, which is reset around each such test. An
 * expected warning needs its answer queued before the call; afterwards the log shows what was
 * displayed and the count of pending answers shows whether the answer was used. The program sets
 * its time zone before any test runs, because two date cases depend on it.
 */
#include "ucommon.h"
#include "usqltext.h"

#include <platform/messageservice.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include "qtprint.h"

#include <cstdlib>
#include <ctime>

using platform::MessageService;

namespace {

// Every test runs with a strict message service: a message nobody expected is answered at once
// and shows up as a failure instead of waiting for a click.
class HelperTest : public ::testing::Test {
protected:
    // The message service is one instance for the whole process, so log entries and queued answers
    // of an earlier test would otherwise leak into this one. Strict mode is set after the reset so
    // that the reset cannot undo it.
    void SetUp() override {
        MessageService::reset();
        MessageService::instance().setStrict(true);
    }
    void TearDown() override { MessageService::reset(); }

    static void expectNoMessage() {
        EXPECT_TRUE(MessageService::instance().log().isEmpty());
        EXPECT_FALSE(MessageService::instance().failed());
    }

    // Requires exactly one message and compares all its parts. The size is asserted first because
    // the following lines read log[0]; the assertion leaves only this helper, and the calling test
    // goes on.
    static void expectWarning(const QString& text, const QString& caption) {
        const auto& log = MessageService::instance().log();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].text, text);
        EXPECT_EQ(log[0].caption, caption);
        EXPECT_EQ(log[0].icon, MessageService::Icon::Warning);
        EXPECT_EQ(log[0].buttons, MessageService::Buttons::Ok);
    }
};

// --- NewGuidString ---------------------------------------------------------------------------

TEST(NewGuidString, RegistryFormUpperCaseAndFreshEachTime) {
    // The form is the usual 36 characters of a GUID plus two braces, which makes the 38 checked
    // below.
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString guid = NewGuidString();
        ASSERT_EQ(guid.size(), 38);
        ASSERT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
        // The pattern accepts any hex digits, so version and variant are checked separately to
        // show a random GUID.
        EXPECT_EQ(QUuid::fromString(guid).version(), QUuid::Random);
        EXPECT_EQ(QUuid::fromString(guid).variant(), QUuid::DCE);
        seen.insert(guid);
    }
    // The set drops duplicates, so 200 entries after 200 rounds mean that no value came twice.
    EXPECT_EQ(seen.size(), 200);
}

// --- QuoteSql --------------------------------------------------------------------------------

TEST(QuoteSql, DoublesEverySingleQuote) {
    // Quotes are doubled without regard to what is there already: two quotes become four. Quoting
    // a text twice therefore changes it again, and callers must do it once. Double quotes stay as
    // they are.
    const struct {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"北京转运中心", "北京转运中心"},
        {"O'Brien", "O''Brien"},
        {"'", "''"},
        {"''", "''''"},
        {"a'b'c'", "a''b''c''"},
        {"x' or '1'='1", "x'' or ''1''=''1"},
        {"say \"hi\"", "say \"hi\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteSql(c.in), c.out) << c.in.toStdString();
}

// --- SplitToList -----------------------------------------------------------------------------

TEST(SplitToList, AddsOnlyPiecesEndedBySeparator) {
    // A piece counts only when a separator follows it: "a;b" gives just a, and "abc" gives
    // nothing. Empty pieces are kept, so ";;" gives two. A longer separator is matched as a whole,
    // which leaves the single bar in "a|b||" alone, and an empty separator gives an empty list.
    const struct {
        QString text, separator;
        QStringList expected;
    } cases[] = {
        {"", ";", {}},
        {"a;b;", ";", {"a", "b"}},
        {"a;b", ";", {"a"}},
        {"abc", ";", {}},
        {";", ";", {""}},
        {";;", ";", {"", ""}},
        {"a;;b;", ";", {"a", "", "b"}},
        {";a", ";", {""}},
        {"SITE_NAME;CENTER_NAME;CONFIRM_MONEY;", ";", {"SITE_NAME", "CENTER_NAME", "CONFIRM_MONEY"}},
        {";华东;华南;", ";", {"", "华东", "华南"}},
        {"a||b||c", "||", {"a", "b"}},
        {"a|b||", "||", {"a|b"}},
        {"a;b;", "", {}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry so that the comparison also shows that old contents are
        // removed.
        QStringList list{"left over"};
        SplitToList(list, c.text, c.separator);
        EXPECT_EQ(list, c.expected) << "text " << c.text.toStdString() << " separator " << c.separator.toStdString();
    }
}

// --- CheckDateRange --------------------------------------------------------------------------

const QString formatText = QStringLiteral("详细：您所输入的日期时间错误！");
const QString formatCaption = QStringLiteral("日期时间格式");
const QString earlyText = QStringLiteral("详细：结束日期不能比开始日期还早！");
const QString rangeCaption = QStringLiteral("日期时间错误");

// One date range with its expected outcome. Note the sense of invalid: it is the expected return
// value, and CheckDateRange returns true when the range is rejected.
struct RangeCase {
    const char* name;
    QString start, end;
    int maxDays;
    bool invalid;
    QString text;  // expected message, empty for none
    QString caption;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as RangeCase. It makes a failure report name the case.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from HelperTest gives every case the reset and strict message service.
class CheckDateRangeTest : public HelperTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CheckDateRangeTest, ResultAndMessage) {
    const RangeCase c = GetParam();
    // An answer is queued only where a warning is expected. In the other cases a message would
    // find no answer and fail the test.
    if (!c.text.isEmpty()) MessageService::instance().queueAnswer(MessageService::Button::Ok);
    EXPECT_EQ(CheckDateRange(c.start, c.end, c.maxDays, true), c.invalid);
    if (c.text.isEmpty()) {
        expectNoMessage();
    } else {
        expectWarning(c.text, c.caption);
        EXPECT_FALSE(MessageService::instance().failed());
        // No answer left over means that the warning was really shown and answered.
        EXPECT_EQ(MessageService::instance().pendingAnswers(), 0);
    }

    // The second pass runs the same range with messages turned off: the result must be equal and
    // the log empty. The log is cleared first because it may still hold the warning from the first
    // pass.
    MessageService::instance().clearLog();
    EXPECT_EQ(CheckDateRange(c.start, c.end, c.maxDays, false), c.invalid);
    EXPECT_TRUE(MessageService::instance().log().isEmpty());
}

QString overText(int days) {
    return QStringLiteral("详细：结束日期不能超过开始日期\"%1\"天！").arg(days);
}

// The limit is inclusive: from January 1, 30 days reach January 31 00:00:00, and one second more
// is rejected. In the leap year 2024, February 28 to March 1 is two days. Reversed dates are
// reported as reversed, however far apart they are. In the Berlin zone October 27 lasts 25 hours,
// so counting elapsed seconds would give 90000 instead of 86400 and wrongly exceed one day.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDateRangeTest,
    ::testing::Values(
        RangeCase{"OneDayInside", "2024-05-01 00:00:00", "2024-05-01 23:59:59", 1, false, {}, {}},
        RangeCase{"ExactlyMaxDays", "2024-01-01 00:00:00", "2024-01-31 00:00:00", 30, false, {}, {}},
        RangeCase{"OneSecondOverMax", "2024-01-01 00:00:00", "2024-01-31 00:00:01", 30, true, overText(30),
                  rangeCaption},
        RangeCase{"LeapDayCounts", "2024-02-28 00:00:00", "2024-03-01 00:00:00", 1, true, overText(1), rangeCaption},
        RangeCase{"LeapDaySpanExact", "2024-02-28 00:00:00", "2024-03-01 00:00:00", 2, false, {}, {}},
        RangeCase{"SameInstantZeroDays", "2024-05-01 08:00:00", "2024-05-01 08:00:00", 0, false, {}, {}},
        RangeCase{"StartAfterEndBySecond", "2024-05-01 10:00:01", "2024-05-01 10:00:00", 31, true, earlyText,
                  rangeCaption},
        RangeCase{"StartAfterEndFarApart", "2024-06-01 00:00:00", "2024-01-01 00:00:00", 1, true, earlyText,
                  rangeCaption},
        RangeCase{"UnparsableEnd", "2024-05-01 00:00:00", "abc", 31, true, formatText, formatCaption},
        RangeCase{"UnparsableStart", "2024/05/01 00:00:00", "2024-05-01 00:00:00", 31, true, formatText, formatCaption},
        RangeCase{"NoSuchDay", "2024-02-30 00:00:00", "2024-03-01 00:00:00", 31, true, formatText, formatCaption},
        RangeCase{"NoSuchHour", "2024-05-01 00:00:00", "2024-05-01 24:00:00", 31, true, formatText, formatCaption},
        RangeCase{"EmptyText", "", "2024-05-01 00:00:00", 31, true, formatText, formatCaption},
        // a bad text is reported before the order of the dates
        RangeCase{"UnparsableAndReversed", "2024-06-01 00:00:00", "2024-05-01 xx", 31, true, formatText, formatCaption},
        RangeCase{"DatesWithoutTime", "2024-05-01", "2024-05-02", 1, false, {}, {}},
        RangeCase{"DateWithoutTimeOver", "2024-05-01", "2024-05-02 00:00:01", 1, true, overText(1), rangeCaption},
        RangeCase{"SingleDigitParts", "2024-5-1 0:00:00", "2024-5-1 9:05:07", 1, false, {}, {}},
        // clocks change in the test's time zone on these nights; the span is still counted as written
        RangeCase{"SpringForwardNight", "2024-03-31 00:00:00", "2024-04-01 00:00:00", 1, false, {}, {}},
        RangeCase{"FallBackNight", "2024-10-27 00:00:00", "2024-10-28 00:00:00", 1, false, {}, {}}),
    [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// --- CheckWaybillNo --------------------------------------------------------------------------

QString notOurs(const QString& number) {
    return QStringLiteral("详细：运单编号\"") % number % QStringLiteral("\"不是本公司的单号！");
}

TEST_F(HelperTest, WaybillMatchesAnywhereUnlessTheCallerAnchors) {
    // The pattern is searched for, not matched against the whole number: \d{12} accepts ZT
    // followed by 13 digits, while ^\d{12}$ refuses 13 digits. In an alternation each branch needs
    // its own anchors, as the S88 pattern shows.
    const struct {
        QString number, pattern;
        bool matches;
    } cases[] = {
        {"123456789012", "^\\d{12}$", true},
        {"1234567890123", "^\\d{12}$", false},
        {"12345678901", "^\\d{12}$", false},
        {"ZT1234567890123", "\\d{12}", true},
        {"abc123def", "\\d{3}", true},
        {"abcdef", "\\d{3}", false},
        {"", "^\\d+$", false},
        {"京A12345", "^京A\\d{5}$", true},
        {"１２３", "^\\d+$", false},  // full-width digits are not \d
        {"S88", "^(S|E)\\d{2}$|^\\d{12}$", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckWaybillNo(c.number, c.pattern, false), c.matches)
            << c.number.toStdString() << " " << c.pattern.toStdString();
    }
    expectNoMessage();
}

TEST_F(HelperTest, WaybillMismatchWithShowWarnsNamingTheNumber) {
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    EXPECT_FALSE(CheckWaybillNo("9900'12", "^\\d{12}$", true));
    // The number appears in the warning exactly as entered, with its single quote neither doubled
    // nor removed.
    expectWarning(notOurs("9900'12"), QStringLiteral("单号错误"));
    EXPECT_EQ(MessageService::instance().pendingAnswers(), 0);

    MessageService::instance().clearLog();
    // No answer is queued this time, since a matching number must not show anything even with
    // messages turned on.
    EXPECT_TRUE(CheckWaybillNo("123456789012", "^\\d{12}$", true));
    expectNoMessage();
}

TEST_F(HelperTest, WaybillPatternErrorsGiveFalseWithoutMessage) {
    // An empty pattern counts as an error here, although as a regular expression it would match
    // any text. All four give false silently even with messages turned on, so a broken pattern is
    // not blamed on the number.
    for (const QString& bad : {QString(), QStringLiteral("([0-9"), QStringLiteral("*abc"), QStringLiteral("\\")}) {
        EXPECT_FALSE(CheckWaybillNo("123456789012", bad, true)) << bad.toStdString();
        // The repeated call meets the same pattern text again, so a remembered failure must give
        // the same answer as a new one.
        EXPECT_FALSE(CheckWaybillNo("123456789012", bad, true)) << "again " << bad.toStdString();
    }
    expectNoMessage();
    // A good pattern after a bad one works again.
    EXPECT_TRUE(CheckWaybillNo("123456789012", "^\\d{12}$", true));
    expectNoMessage();
}

// Switching from ^A to ^B and back shows that a compiled pattern kept between calls is replaced
// whenever the text differs.
TEST_F(HelperTest, WaybillPatternIsRecompiledWhenItsTextChanges) {
    EXPECT_TRUE(CheckWaybillNo("A123", "^A", false));
    EXPECT_FALSE(CheckWaybillNo("A123", "^B", false));
    EXPECT_TRUE(CheckWaybillNo("B123", "^B", false));
    EXPECT_TRUE(CheckWaybillNo("A123", "^A", false));
    EXPECT_FALSE(CheckWaybillNo("A123", "^a", false));  // case matters
}

// --- MD5Hex ----------------------------------------------------------------------------------

TEST(MD5Hex, DigestOfTheCodePage936BytesInLowerCaseHex) {
    // The encoding decides the digest: 中文 is four bytes in code page 936 but six in UTF-8. The
    // emoji takes two UTF-16 units yet must give a single '?', byte 3f. The last text is split
    // before its b because \x80b would be read as one hex escape.
    const struct {
        QString text;
        QByteArray gbkHex;  // the text's bytes in code page 936
        const char* digest;
    } cases[] = {
        {"", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "616263", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "6d65737361676520646967657374", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"中文", "d6d0cec4", "bcce109775e8e1972e9f5fcda3e12895"},
        {"转账密码123", "d7aad5cbc3dcc2eb313233", "6fdfcb9e1d037a2e9ce642078279de30"},
        // characters code page 936 lacks are written as '?'
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "3f", "d1457b72c3fb323a2671125aef3eab5d"},
        {QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b"),
         "613f62", "0166d849f21a9d699d896ea2a79a375f"},
    };
    for (const auto& c : cases) {
        const QString digest = MD5Hex(c.text);
        EXPECT_EQ(digest, QString::fromLatin1(c.digest)) << c.text.toStdString();
        // The digest is also computed from the listed bytes, so a wrong entry in the table shows
        // up as a disagreement between the two checks.
        EXPECT_EQ(digest, QString::fromLatin1(
                              QCryptographicHash::hash(QByteArray::fromHex(c.gbkHex), QCryptographicHash::Md5).toHex()))
            << c.text.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A zone with daylight-saving changes, so that spans across them are exercised.
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C library take over the new TZ value. Both calls come before the tests, so
    // that no local time is worked out in the machine's own zone.
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
