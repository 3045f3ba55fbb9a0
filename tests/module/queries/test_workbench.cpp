// The workbench's balance, statistics and daily reconciliation tabs and the audit-fee scans on
// a real database, each result against a count made by hand from the details below (not read
// back from the database): balances now, at a snapshot and after the last detail up to a time;
// sums per type; the reconciliation day from 08:00:00 to 07:59:59 and the cells' details.
#include "formtest/formtestenvironment.h"

#include "frame_DataView.h"
#include "ubalancetrend.h"
#include "udailychart.h"
#include "ufrm_BalanceQuery.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Button = platform::MessageService::Button;
using namespace Qt::StringLiterals;

namespace {

// Times are fixed-width "yyyy-MM-dd HH:mm:ss" text, so comparing them as strings orders them in
// time; the helpers and tests below rely on that. Money is signed: deposits add, fees subtract.
struct Detail {
    const char *guid, *center, *site, *time, *type;
    double money;
    // Rows that leave this out count as confirmed. With 0 the row is still inserted, but every
    // hand count skips it.
    int confirm = 1;
    const char* bill = "";
    const char* remark = "";
};

// 甲站's account at divido already holds 2000 and -500 of 2023 (the standard fixture).
const Detail kBase[] = {{"{FT-0001}", "divido", "甲站", "2023-03-10 10:00:00", "存款", 2000},
                        {"{FT-0002}", "divido", "甲站", "2023-03-11 10:00:00", "收中转费", -500}};
// The times sit on both sides of the boundaries under test: W1 is the last second before the
// reconciliation day 2024-06-01, W2 its first, W4 its last, and W5 the first second of 2024-06-02.
// Some expectations below are literal GUID lists or counts (such as "W4 W5 W6 W7"), so a new row
// here may need changes there too.
const Detail kDetails[] = {
    {"W1", "divido", "甲站", "2024-06-01 07:59:59", "存款", 7},
    {"W2", "divido", "甲站", "2024-06-01 08:00:00", "存款", 1000},
    {"WX", "divido", "甲站", "2024-06-01 12:00:00", "收中转费", -999, 0},  // never confirmed
    {"W3", "divido", "甲站", "2024-06-01 15:00:00", "收中转费", -100},
    {"W4", "divido", "甲站", "2024-06-02 07:59:59", "派件费", -30},
    {"W5", "divido", "甲站", "2024-06-02 08:00:00", "收中转费", -50},
    {"W6", "divido", "甲站", "2024-06-02 09:00:00", "罚款", -5},
    {"P1", "divido", "百分%站'", "2024-06-02 10:00:00", "存款", 200},
    {"W7", "divido", "甲站", "2024-06-03 10:00:00", "存款", 300},
    {"Z1", "直营财务中心", "直营乙", "2024-06-01 09:30:00", "存款", 50},
    {"A1", "divido", "甲站", "2024-06-05 10:00:00", "收中转费", -20, 1, "L1",
     "审核结算费用：divido[2024-06-04 00:00:00 至 2024-06-04 23:59:59]"},
    {"Z2", "divido", "子站", "2024-06-05 11:00:00", "存款", 10},  // a second-level site (under 甲站)
};

// Builds an SQL text literal by doubling the quotes inside: 百分%站' becomes '百分%站'''. It works on a
// copy because replace() changes its string in place.
QString q(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', u"''"_s) + u'\'';
}
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// The SQL run on top of the standard data. 直营甲 gets a snapshot but no detail and 直营乙 a detail but
// no snapshot, so a test can tell which source a balance came from. 丙站 has no details and a
// CLOSE_MONEY of 50, so its balance of 0 lies under the closing amount, while 子站 (10) and 百分%站'
// (200) lie above theirs of -100.
QString fixture() {
    QString sql =
        uR"(
INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, SUPERIOR_TWO_FINANCE_CENTER) VALUES
  ('百分%站''', '100020', '网点', 'divido', '上海', '上海'),
  ('直营财务中心', '100900', '财务中心', 'revu', '直营财务中心', '直营财务中心'),
  ('直营甲', '100901', '网点', '直营财务中心', '直营财务中心', '直营财务中心'),
  ('直营乙', '100902', '网点', '直营财务中心', '直营财务中心', '直营财务中心');
INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY, BL_JUDGE_WATCH) VALUES
  ('divido', '百分%站''', 1, '2024-01-01 08:00:00', 100, -100, 1),
  ('divido', '丙站', 1, '2024-01-01 08:00:00', 100, 50, 1),
  ('divido', '子站', 1, '2024-01-01 08:00:00', 0, -100, 1),
  ('直营财务中心', '直营甲', 1, '2024-01-01 08:00:00', 0, 0, 1),
  ('直营财务中心', '直营乙', 1, '2024-01-01 08:00:00', 0, 0, 1);
INSERT INTO TAB_BALANCE_TIME_SITE (SELECT_TIME, CENTER_NAME, SITE_NAME, BALANCE_TIME) VALUES
  ('2024-06-01 08:59:59', '直营财务中心', '直营甲', 123.45);
INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES
  ('派件费', '派件费', '派件|派件费', 1, 0, 3),
  ('罚款', '其它费', '其它', 1, 0, 4);
INSERT INTO TAB_SCAN_COME (GUID, BILL_CODE, SCAN_SITE, SCAN_DATE, PRE_OR_NEXT_STATION, LISTING_CODE, PIECE) VALUES
  ('S1', 'B-S1', 'divido', '2024-06-04 10:00:00', '甲站', 'L1', 1),
  ('S2', 'B-S2', 'divido', '2024-06-04 11:00:00', '甲站', 'L2', 1),
  ('S3', 'B-S3', 'divido', '2024-06-05 00:00:01', '甲站', 'L1', 1),
  ('S4', 'B-S4', 'divido', '2024-06-04 12:00:00', '乙站', 'L1', 1);
)"_s;
    // One INSERT per detail, with placeholders used repeatedly: %2 is all three dates, %4 both the
    // current and the confirmed money, %5 both the center and BALANCE_SITE. All values go into a
    // single arg() call, which replaces them in one pass; with chained calls a % and digit inside
    // a value could be taken for a placeholder.
    for (const Detail& d : kDetails)
        sql +=
            u"INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            u"BALANCE_CONFIRM_MONEY, "
            u"FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, OPERATA_DATE, BILL_CODE, "
            u"REMARK) VALUES (%1,%2,%3,%4,%4,%2,'系统',%5,%6,%7,%5,%2,%8,%9);\n"_s.arg(
                q(u8(d.guid)), q(u8(d.time)), q(u8(d.type)), QString::number(d.money), q(u8(d.center)), q(u8(d.site)),
                QString::number(d.confirm), q(u8(d.bill)), q(u8(d.remark)));
    return sql;
}

// Hand counts over the table above.
template <class Pick>
double sumOf(Pick pick) {
    // Adds the rows the predicate accepts. The two base rows carry no check of their own, as both
    // are confirmed by default; in kDetails the check keeps WX and its -999 out.
    double total = 0;
    for (const Detail& d : kBase)
        if (pick(d)) total += d.money;
    for (const Detail& d : kDetails)
        if (d.confirm == 1 && pick(d)) total += d.money;
    return total;
}
// The bound is included. For 甲站 at 2024-06-02 08:59:59 the rows up to W5 count: 2000 - 500 + 7 +
// 1000 - 100 - 30 - 50 = 2327; W6 at 09:00:00 does not. An account without rows gives 0, which is
// why anyDetailUpTo() exists.
double balanceAt(const char* center, const char* site, const QString& time) {
    return sumOf(
        [&](const Detail& d) { return !strcmp(d.center, center) && !strcmp(d.site, site) && u8(d.time) <= time; });
}
// Tells "no detail yet" from a balance that happens to be 0. It looks at kDetails only, not at the
// two rows of 2023.
bool anyDetailUpTo(const char* center, const char* site, const QString& time) {
    for (const Detail& d : kDetails)
        if (d.confirm == 1 && !strcmp(d.center, center) && !strcmp(d.site, site) && u8(d.time) <= time) return true;
    return false;
}
// The reconciliation day of a time: before 08:00 it is the day before.
QString reconciliationDay(const char* time) {
    const QDateTime t = QDateTime::fromString(u8(time), u"yyyy-MM-dd HH:mm:ss"_s);
    // W4 at 2024-06-02 07:59:59 gives 2024-06-01; W5 one second later gives 2024-06-02.
    return (t.time() < QTime(8, 0) ? t.date().addDays(-1) : t.date()).toString(u"yyyy-MM-dd"_s);
}

// Each test calls start() first, drives the form through its own controls and reads the datasets
// back. The form works on the environment's database and host window, so it has to be deleted
// before the environment goes.
class WorkbenchTest : public ::testing::Test {
protected:
    // A test may call this again for another login, but must delete the old form first, since only
    // the environment is replaced here. A failed ASSERT leaves just this helper, not the calling
    // test.
    void start(const FormTestEnvironment::Login& login) {
        // Without the reset, make_unique would build the new environment while the old one still
        // exists, because the assignment drops the old one only afterwards.
        env.reset();  // one environment at a time
        env = std::make_unique<FormTestEnvironment>(fixture());
        env->login(login);
        env->host().show();
        env->host().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&env->host()));
        // Created after the login, because the form fills its center boxes from it and runs its
        // first query while being built.
        form = new Tfrm_BalanceQuery;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
    }
    // Fails a test that left unexpected messages or queued an answer that no message used up.
    // Without an environment, start() never got that far and there is nothing to check or free.
    void TearDown() override {
        if (!env) return;
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        // The form goes before the environment it uses. Deleting a null pointer is harmless, so a
        // test that stopped inside start() ends properly too.
        delete form;
        env.reset();
    }
    // Field values of every row, keyed by the values of the key fields joined with "@".
    static QMap<QString, QVariant> rows(platform::ClientDataSet* ds, const QStringList& key, const QString& field) {
        // The map sorts by key, so comparing keys() does not depend on the query's row order. Two
        // rows with the same key collapse into the last one, so a duplicate row does not show up
        // here.
        QMap<QString, QVariant> out;
        for (int row = 0; row < ds->recordCount(); ++row) {
            QStringList parts;
            // SITE_NAME and CENTER_NAME as key fields give "甲站@divido"; the expected maps must
            // join their parts in the same order.
            for (const QString& k : key) parts << ds->valueAt(row, ds->fieldIndex(k)).toString();
            out.insert(parts.join(u'@'), ds->valueAt(row, ds->fieldIndex(field)));
        }
        return out;
    }
    // Sorted so that tests need not know the query's order. Unlike in rows(), a row that comes
    // twice stays in the list twice.
    static QStringList guids(platform::ClientDataSet* ds) {
        QStringList out;
        for (int row = 0; row < ds->recordCount(); ++row) out << ds->valueAt(row, ds->fieldIndex(u"GUID"_s)).toString();
        out.sort();
        return out;
    }
    // The double-click handlers take no arguments and go by the grid's current cell, so a test
    // sets that cell before calling them. The row is the dataset's row number.
    void pickCell(platform::DBGridEh* grid, int row, const QString& field) {
        grid->setCurrentIndex(grid->model()->index(row, grid->columnOfField(field)));
    }

    std::unique_ptr<FormTestEnvironment> env;
    // Owned by the test and deleted in TearDown(). A test that deletes it earlier must set it to
    // null again.
    Tfrm_BalanceQuery* form = nullptr;
};

// The balance tab at divido: its accounts now (case A) and after the last confirmed detail up to
// a time (case C), against sums of the details; an account with no detail by then is not listed.
TEST_F(WorkbenchTest, BalancesNowAndAtATimeAgainstHandCounts) {
    start(FormTestEnvironment::centerLogin());
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsAccount);
    EXPECT_TRUE(form->cdsAccount->active()) << "the first query runs at creation";
    EXPECT_EQ(form->DBLookupComboboxEh7->text(), u"divido"_s);
    EXPECT_FALSE(form->DBLookupComboboxEh7->isEnabled());
    // Later than every detail, so balanceAt() adds up the whole table: 2602 for 甲站.
    const QString now = u"9999-12-31 23:59:59"_s;
    const auto current = [&](std::initializer_list<const char*> sites) {
        QMap<QString, QVariant> out;
        for (const char* site : sites) out.insert(u8(site) + u"@divido"_s, balanceAt("divido", site, now));
        return out;
    };
    // One setting of the query boxes with the field to read and the sites and amounts expected.
    // The loop below resets the boxes before it calls set, so a case changes only what it is
    // about.
    struct Case {
        const char* name;
        std::function<void()> set;
        QString field;
        QMap<QString, QVariant> expected;
    };
    const auto atTime = [&](const char* time) {
        // The inner lambda outlives this call, so it copies the pointer instead of referring to
        // the parameter. The text itself is a string literal and stays valid.
        return [this, time] {
            form->CBox_Balance->setChecked(true);
            form->DBDateTimeEditEh7->setText(u8(time));
        };
    };
    const auto history = [&](const char* time, std::initializer_list<const char*> sites) {
        QMap<QString, QVariant> out;
        for (const char* site : sites) {
            // Guards the table of cases itself: naming a site without a detail by that time would
            // otherwise expect a row with balance 0 where no row is listed.
            EXPECT_TRUE(anyDetailUpTo("divido", site, u8(time))) << site;
            out.insert(u8(site) + u"@divido"_s, balanceAt("divido", site, u8(time)));
        }
        return out;
    };
    QMap<QString, QVariant> currentAll = current({"甲站", "百分%站'", "丙站", "子站"});
    // divido's own account belongs to the center 上海, so current(), which builds "@divido" keys,
    // cannot add it.
    currentAll.insert(u"divido@上海"_s, 0.0);
    // The times in C test the edges. At 2024-06-01 07:59:59 W1 itself counts, giving 1507 for 甲站.
    // At 2024-06-03 12:00:00 甲站 stands at 2622 and 百分%站' joins with 200. 丙站 and 子站 are in none of
    // them: one has no detail and the other's is of 2024-06-05.
    const QList<Case> cases = {
        {"A: enabled accounts at or of divido", [] {}, u"CONFIRM_MONEY"_s, currentAll},
        {"A: 未启用 keeps its own BL_OPEN=1: nothing", [this] { form->dbc1->setItemIndex(2); }, u"CONFIRM_MONEY"_s, {}},
        {"A: 全部 still leaves the disabled 乙站 out", [this] { form->dbc1->setItemIndex(0); }, u"CONFIRM_MONEY"_s,
         currentAll},
        {"A: under divido", [this] { form->DBLookupComboboxEh8->setText(u"divido"_s); }, u"CONFIRM_MONEY"_s,
         current({"甲站", "百分%站'", "丙站"})},
        {"A: one site, quote and % in its name", [this] { form->DBLookupComboboxEh10->setText(u"百分%站'"_s); },
         u"CONFIRM_MONEY"_s, current({"百分%站'"})},
        {"A: current balance under the closing amount", [this] { form->CheckBox1->setChecked(true); },
         u"CONFIRM_MONEY"_s, current({"丙站"})},
        {"C: between details", atTime("2024-06-02 08:59:59"), u"BALANCE_Select"_s,
         history("2024-06-02 08:59:59", {"甲站"})},
        {"C: on a detail's own time", atTime("2024-06-01 07:59:59"), u"BALANCE_Select"_s,
         history("2024-06-01 07:59:59", {"甲站"})},
        {"C: later, the second account joins", atTime("2024-06-03 12:00:00"), u"BALANCE_Select"_s,
         history("2024-06-03 12:00:00", {"甲站", "百分%站'"})},
        {"C: before every detail", atTime("2023-01-01 08:59:59"), u"BALANCE_Select"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one form, so the boxes go back to the same start each time; otherwise
        // one case's filter would carry over into the next.
        form->dbc1->setItemIndex(1);
        form->DBLookupComboboxEh8->setText(QString());
        form->DBLookupComboboxEh10->setText(QString());
        form->CheckBox1->setChecked(false);
        form->CBox_Balance->setChecked(false);
        c.set();
        form->QueryButton()->click();
        const QMap<QString, QVariant> got = rows(form->cdsAccount, {u"SITE_NAME"_s, u"CENTER_NAME"_s}, c.field);
        // The keys are compared first because value() of a missing key converts to 0, which would
        // pass for an account whose expected balance is 0, such as 丙站.
        EXPECT_EQ(got.keys(), c.expected.keys());
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_DOUBLE_EQ(got.value(it.key()).toDouble(), it.value().toDouble()) << it.key().toStdString();
        platform::DBGridEh* grid = form->DataView1->DataViewGrid;
        // The column for the balance at a time shows exactly when that box is checked.
        EXPECT_EQ(grid->columnVisible(grid->columnOfField(u"BALANCE_Select"_s)), form->CBox_Balance->isChecked());
        EXPECT_EQ(env->messageTexts(), QStringList());
    }
}

// Calls the grid's paint handler directly for each row and compares the color with the amounts of
// that same row. An equal amount counts as a warning: 丙站 (watch 100, balance 0) turns red, 子站
// (watch 0, balance 10) does not.
TEST_F(WorkbenchTest, WarningAmountAtOrAboveTheBalancePaintsTheRowRed) {
    start(FormTestEnvironment::centerLogin());
    // With an empty dataset the loop would check nothing and still pass.
    ASSERT_GT(form->cdsAccount->recordCount(), 0);
    for (int row = 0; row < form->cdsAccount->recordCount(); ++row) {
        platform::DBGridCellParams p;
        p.dataSet = form->cdsAccount;
        p.row = row;
        form->DataView1DataViewGridGetCellParams(p);
        const double watch = p.value(u"WATCH_MONEY"_s).toDouble(), balance = p.value(u"CONFIRM_MONEY"_s).toDouble();
        // Comparing the two conditions checks both directions: a row that should be red and is not
        // fails, and so does a red row that should not be.
        EXPECT_EQ(p.background == QColor(Qt::red), watch >= balance)
            << p.value(u"SITE_NAME"_s).toString().toStdString();
    }
}

// 余额走势 of the balance grid's account: a point per confirmed detail of the period, the
// snapshots marked; saved as PNG and PDF (BALANCE_TREND_SHOTS=DIR keeps them).
TEST_F(WorkbenchTest, BalanceTrendShowsEachBookedDetailAndTheSnapshots) {
    start({u"直营财务中心"_s, u"9001"_s, u"直营会计"_s, u"1"_s});
    // The trend is drawn for the grid's current account, so the row is chosen before
    // ShowBalanceTrend().
    ASSERT_TRUE(form->cdsAccount->locate(u"SITE_NAME"_s, u"直营乙"_s));
    form->CBox_Balance->setChecked(true);
    form->DBDateTimeEditEh7->setText(u"2024-06-20 00:00:00"_s);
    form->ShowBalanceTrend();
    ASSERT_TRUE(form->BalanceTrend);
    // The period ends at the time in the balance tab's box and starts one month earlier, here
    // 2024-06-20 back to 2024-05-20.
    EXPECT_EQ(form->BalanceTrend->DBDateTimeEditEh1->text(), u"2024-05-20 00:00:00"_s);
    // The one point is Z1, the only detail of 直营乙.
    EXPECT_EQ(form->BalanceTrend->PointCount(), 1);
    // 直营甲 has no detail but a snapshot in June.
    ASSERT_TRUE(form->cdsAccount->locate(u"SITE_NAME"_s, u"直营甲"_s));
    form->ShowBalanceTrend();
    EXPECT_EQ(form->BalanceTrend->PointCount(), 0);
    EXPECT_EQ(form->BalanceTrend->SnapshotCount(), 1);
    // start() replaces only the environment, so the form on the old one has to go first. The null
    // keeps TearDown() from deleting it again if start() stops early.
    delete form;
    form = nullptr;

    start(FormTestEnvironment::centerLogin());
    ASSERT_TRUE(form->cdsAccount->locate(u"SITE_NAME"_s, u"甲站"_s));
    form->CBox_Balance->setChecked(true);
    form->DBDateTimeEditEh7->setText(u"2024-06-03 23:59:59"_s);
    form->ShowBalanceTrend();
    TBalanceTrend* trend = form->BalanceTrend;
    // Seven rows count, W1 to W7: WX is not confirmed and A1 of 2024-06-05 lies after the end. The
    // lower bound is the month before the end time, as above.
    int inPeriod = 0;
    for (const Detail& d : kDetails)
        inPeriod += d.confirm == 1 && !strcmp(d.site, "甲站") && u8(d.time) >= u"2024-05-03 23:59:59"_s &&
                    u8(d.time) <= u"2024-06-03 23:59:59"_s;
    EXPECT_EQ(trend->PointCount(), inPeriod);
    // A plain time bound, not a reconciliation day: W4 at 07:59:59 on 2024-06-02 counts here,
    // although the reconciliation puts it on 2024-06-01.
    trend->DBDateTimeEditEh1->setText(u"2024-06-02 00:00:00"_s);
    trend->btnQuery->click();
    EXPECT_EQ(trend->PointCount(), 4) << "W4 W5 W6 W7";
    // Removes itself and its files when the test ends, so files meant to be kept need the variable
    // below. That directory must already exist, as nothing here creates it.
    QTemporaryDir dir;
    const QString out =
        qEnvironmentVariableIsEmpty("BALANCE_TREND_SHOTS") ? dir.path() : qEnvironmentVariable("BALANCE_TREND_SHOTS");
    trend->resize(900, 560);
    QApplication::processEvents();
    ASSERT_TRUE(trend->SavePng(out + u"/balancetrend.png"_s));
    // Read back as an image, since a file that merely exists could still be empty or broken. The
    // PDF is judged by its size only.
    EXPECT_FALSE(QImage(out + u"/balancetrend.png"_s).isNull());
    ASSERT_TRUE(trend->SavePdf(out + u"/balancetrend.pdf"_s));
    EXPECT_GT(QFileInfo(out + u"/balancetrend.pdf"_s).size(), 1000);
    trend->DBDateTimeEditEh1->setText(u"2024-07-01 00:00:00"_s);  // after the end
    // Answers are queued before the click because the message comes up during it. TearDown() fails
    // if one is left over.
    env->answer(Button::Ok);
    trend->btnQuery->click();
    EXPECT_EQ(env->lastMessage(), u"详细：开始时间不能晚于结束时间！"_s);
}

// 直营财务中心 reads the monthly snapshot at "-01 08:59:59" (an account without a snapshot row
// shows nothing); any other time is a balance after the details.
TEST_F(WorkbenchTest, MonthlySnapshotTimeReadsTheSnapshots) {
    start({u"直营财务中心"_s, u"9001"_s, u"直营会计"_s, u"1"_s});
    form->CBox_Balance->setChecked(true);
    form->DBDateTimeEditEh7->setText(u"2024-06-01 08:59:59"_s);
    form->QueryButton()->click();
    QMap<QString, QVariant> got = rows(form->cdsAccount, {u"SITE_NAME"_s}, u"BALANCE_Select"_s);
    // Both accounts are listed at a snapshot time, even the one without a snapshot.
    EXPECT_EQ(got.keys(), (QStringList{u"直营乙"_s, u"直营甲"_s}));
    EXPECT_DOUBLE_EQ(got.value(u"直营甲"_s).toDouble(), 123.45);
    // Null, not 0: a missing snapshot must not look like an empty account.
    EXPECT_TRUE(got.value(u"直营乙"_s).isNull());
    form->DBDateTimeEditEh7->setText(u"2024-06-02 08:59:59"_s);  // not a snapshot time
    form->QueryButton()->click();
    got = rows(form->cdsAccount, {u"SITE_NAME"_s}, u"BALANCE_Select"_s);
    // Now the details decide, so 直营甲 with only a snapshot drops out and 直营乙 shows the 50 of Z1.
    EXPECT_EQ(got.keys(), QStringList{u"直营乙"_s});
    EXPECT_DOUBLE_EQ(got.value(u"直营乙"_s).toDouble(), balanceAt("直营财务中心", "直营乙", u"2024-06-02 08:59:59"_s));
}

// Sums per center, site and type of two days against the details, then the details of one sum.
TEST_F(WorkbenchTest, StatisticsSumEachTypeAndDrillToItsDetails) {
    start(FormTestEnvironment::centerLogin());
    form->PageControl1->setCurrentWidget(form->TabSheet3);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsSum);
    EXPECT_EQ(form->DBLookupComboboxEh4->text(), u"上海"_s) << "the login's finance center";
    EXPECT_EQ(form->DBComboBoxEh3->items(), QStringList{u"全部"_s}) << "types follow a chosen category only";
    form->DBDateTimeEditEh3->setText(u"2024-06-01 00:00:00"_s);
    form->DBDateTimeEditEh4->setText(u"2024-06-02 23:59:59"_s);
    // Replaces the finance center preset from the login; the details to be summed are booked at
    // divido.
    form->DBLookupComboboxEh4->setText(u"divido"_s);
    form->DBLookupComboboxEh5->setText(QString());
    form->QueryButton()->click();
    // The period is two calendar days, so W1 at 07:59:59 counts: 甲站 has 7 + 1000 = 1007 for 存款 and
    // -100 - 50 = -150 for 收中转费. WX is skipped as unconfirmed.
    QMap<QString, QVariant> expected;
    for (const Detail& d : kDetails) {
        const QString t = u8(d.time);
        if (d.confirm != 1 || strcmp(d.center, "divido") || t < u"2024-06-01 00:00:00"_s ||
            t > u"2024-06-02 23:59:59"_s)
            continue;
        const QString key = u8(d.site) + u'@' + u8(d.type);
        // A key seen for the first time yields an invalid value, which converts to 0, so the sum
        // starts there.
        expected[key] = expected.value(key).toDouble() + d.money;
    }
    const QMap<QString, QVariant> got =
        rows(form->cdsSum, {u"SITE_NAME"_s, u"BALANCE_TYPE"_s}, u"BALANCE_CONFIRM_MONEY"_s);
    EXPECT_EQ(got.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_DOUBLE_EQ(got.value(it.key()).toDouble(), it.value().toDouble()) << it.key().toStdString();

    ASSERT_TRUE(form->cdsSum->locate(u"SITE_NAME;BALANCE_TYPE"_s, {u"甲站"_s, u"收中转费"_s}));
    form->DataView3DataViewGridDblClick();
    EXPECT_EQ(form->PageControl2->currentWidget(), form->TabSheet5);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsSumDetail);
    // The two rows that make up the -150. WX has the same site and type and lies in the period,
    // but is not confirmed.
    EXPECT_EQ(guids(form->cdsSumDetail), (QStringList{u"W3"_s, u"W5"_s}));

    // A category narrows to its types; a new query goes back to the sums.
    form->cbbSumName->setText(u"中转费"_s);
    EXPECT_EQ(form->DBComboBoxEh3->items(), (QStringList{u"全部"_s, u"收中转费"_s}));
    form->QueryButton()->click();
    EXPECT_EQ(form->PageControl2->currentWidget(), form->TabSheet4);
    // The dates and the center still hold from the first query, so the category alone cuts the
    // five sums down to one.
    EXPECT_EQ(rows(form->cdsSum, {u"SITE_NAME"_s, u"BALANCE_TYPE"_s}, u"BALANCE_CONFIRM_MONEY"_s).keys(),
              QStringList{u"甲站@收中转费"_s});
    EXPECT_EQ(env->messageTexts(), QStringList());
}

// One row per account site and reconciliation day, a column per type group, 其它|其它费 for the
// types of no group, the day's total and the last balance of the calendar day; the details of a
// cell run from 08:00:00 of the day to 08:00:00 of the next, both included.
TEST_F(WorkbenchTest, DailyReconciliationAgainstHandCountsAcrossTheEightOClockBoundary) {
    start(FormTestEnvironment::auditLogin());  // a user of type 2: the site box stays open
    form->PageControl1->setCurrentWidget(form->TabSheet8);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsSum1);
    EXPECT_EQ(form->GroupNames.size(), 3) << "存款, 中转费, 派件|派件费; 罚款 (其它费) is in none";
    form->DBLookupComboboxEh11->setText(u"divido"_s);
    // Exactly two reconciliation days, 2024-06-01 and 2024-06-02. W1 ends one second before the
    // range and W7 comes after it.
    const QString from = u"2024-06-01 08:00:00"_s, to = u"2024-06-03 07:59:59"_s;
    form->DBDateTimeEditEh5->setText(from);
    form->DBDateTimeEditEh6->setText(to);
    form->QueryButton()->click();
    ASSERT_TRUE(form->cdsSum1->active());
    EXPECT_EQ(env->messageTexts(), QStringList());

    // By hand: each column per site and day.
    const QMap<QString, QString> groupOf = {
        {u"存款"_s, u"存款"_s}, {u"收中转费"_s, u"中转费"_s}, {u"派件费"_s, u"派件|派件费"_s}};
    QMap<QString, QMap<QString, double>> expected;  // site@day -> column -> amount
    for (const Detail& d : kDetails) {
        if (d.confirm != 1 || strcmp(d.center, "divido") || u8(d.time) < from || u8(d.time) > to) continue;
        QMap<QString, double>& cells = expected[u8(d.site) + u'@' + reconciliationDay(d.time)];
        // A type without a group falls to the default column: the -5 of 罚款 lands there. For 甲站 the
        // first day's total is 1000 - 100 - 30 = 870, the second's -50 - 5 = -55.
        cells[groupOf.value(u8(d.type), Tfrm_BalanceQuery::OtherFee)] += d.money;
        cells[Tfrm_BalanceQuery::DayTotal] += d.money;
    }
    // The last balance of the calendar day: after the day's last confirmed detail.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString site = it.key().section(u'@', 0, 0), day = it.key().section(u'@', 1);
        // The balance follows the calendar day while the total follows the reconciliation day. For
        // 甲站 on 2024-06-01 it is 2407 without W4, although W4's -30 is in that day's total.
        it.value()[u"每天最后余额"_s] = balanceAt("divido", site.toUtf8().constData(), day + u" 23:59:59"_s);
    }
    const QStringList columns = {
        u"存款"_s,        u"中转费"_s, u"派件|派件费"_s, Tfrm_BalanceQuery::OtherFee, Tfrm_BalanceQuery::DayTotal,
        u"每天最后余额"_s};
    QMap<QString, QMap<QString, double>> got;
    QStringList withoutDetails;
    for (int row = 0; row < form->cdsSum1->recordCount(); ++row) {
        const QString site = form->cdsSum1->valueAt(row, form->cdsSum1->fieldIndex(u"站点"_s)).toString();
        const QString day = form->cdsSum1->valueAt(row, form->cdsSum1->fieldIndex(u"日期"_s)).toString();
        // An account without details in the range still gets a row, with no day and a total of 0.
        // These are collected apart, as the hand count has no entry for them.
        if (day.isEmpty()) {
            withoutDetails << site;
            EXPECT_DOUBLE_EQ(form->cdsSum1->valueAt(row, form->cdsSum1->fieldIndex(u"小计"_s)).toDouble(), 0);
            continue;
        }
        for (const QString& c : columns) {
            const int field = form->cdsSum1->fieldIndex(c);
            ASSERT_GE(field, 0) << c.toStdString();
            const QVariant v = form->cdsSum1->valueAt(row, field);
            // The grid has every column in every row, the hand count only those with a detail.
            // Zeros that nobody expects are left out, so the two maps can be compared whole, while
            // an unexpected amount still shows as a difference.
            if (v.toDouble() != 0 || expected.value(site + u'@' + day).contains(c))
                got[site + u'@' + day][c] = v.toDouble();
        }
    }
    // Exact comparison of doubles works because all amounts are whole numbers; details with cents
    // would need a tolerance.
    EXPECT_EQ(got, expected);
    withoutDetails.sort();
    EXPECT_EQ(withoutDetails, (QStringList{u"divido"_s, u"丙站"_s, u"子站"_s}))
        << "enabled accounts without details, once each";

    platform::DBGridEh* grid = form->DataView6->DataViewGrid;
    EXPECT_FALSE(grid->columnVisible(grid->columnOfField(u"BL_OPEN"_s)));
    EXPECT_EQ(grid->footerText(0, 0), u"记录数"_s);
    EXPECT_EQ(grid->footerText(0, 1), QString::number(form->cdsSum1->recordCount()));
    EXPECT_EQ(grid->footerText(grid->columnOfField(u"小计"_s), 0), u"总金额"_s);

    // Drill-downs of 甲站's 2024-06-01.
    struct Drill {
        const char* day;
        QString field;
        QStringList guids;
    };
    // The detail range includes its end, so W5 at exactly 08:00:00 on 2024-06-02 is listed for
    // 2024-06-01, while the amounts count it on 2024-06-02.
    const QList<Drill> drills = {
        {"2024-06-01", Tfrm_BalanceQuery::DayTotal, {u"W2"_s, u"W3"_s, u"W4"_s, u"W5"_s}},
        {"2024-06-01", u"中转费"_s, {u"W3"_s, u"W5"_s}},
        {"2024-06-02", Tfrm_BalanceQuery::OtherFee, {u"W6"_s}},
    };
    for (const Drill& d : drills) {
        SCOPED_TRACE(d.field.toStdString() + " " + d.day);
        // The previous drill left the details page in front, so each one starts from the sums
        // again.
        form->PageControl4->setCurrentWidget(form->TabSheet9);
        ASSERT_TRUE(form->cdsSum1->locate(u"站点;日期"_s, {u"甲站"_s, u8(d.day)}));
        // The cell gives both halves of the drill: its row the site and day, its column the type
        // group.
        pickCell(grid, form->cdsSum1->currentRow(), d.field);
        form->DataView6DataViewGridDblClick();
        EXPECT_EQ(form->PageControl4->currentWidget(), form->TabSheet10);
        EXPECT_EQ(guids(form->cds), d.guids);
    }
    form->PageControl4->setCurrentWidget(form->TabSheet9);
    pickCell(grid, form->cdsSum1->currentRow(), u"站点"_s);
    form->DataView6DataViewGridDblClick();
    EXPECT_EQ(form->PageControl4->currentWidget(), form->TabSheet9) << "the site column does not drill";

    // 对账图表 of 2024-06-02: a bar per site and group, the amounts the grid holds.
    ASSERT_TRUE(form->cdsSum1->locate(u"站点;日期"_s, {u"甲站"_s, u"2024-06-02"_s}));
    form->ShowDailyChart();
    ASSERT_TRUE(form->DailyChart);
    EXPECT_EQ(form->DailyChart->Sites(), (QStringList{u"百分%站'"_s, u"甲站"_s})) << "in the grid's order";
    // Groups without details are 0 on both sides, as value() falls back to 0 for a missing key:
    // 百分%站' has 200 for 存款 and nothing else.
    for (const QString& site : form->DailyChart->Sites())
        for (const QString& c : {u"存款"_s, u"中转费"_s, u"派件|派件费"_s, Tfrm_BalanceQuery::OtherFee})
            EXPECT_DOUBLE_EQ(form->DailyChart->Value(c, site), expected.value(site + u"@2024-06-02"_s).value(c))
                << site.toStdString() << " " << c.toStdString();
    if (const QString dir = qEnvironmentVariable("BALANCE_TREND_SHOTS"); !dir.isEmpty()) {
        form->DailyChart->resize(1000, 560);
        QApplication::processEvents();
        EXPECT_TRUE(form->DailyChart->SavePng(dir + u"/dailychart.png"_s));
        EXPECT_TRUE(form->DailyChart->SavePdf(dir + u"/dailychart.pdf"_s));
    }

    // 所属中心 keeps the sites under divido (divido's own account is under 上海).
    form->DBLookupComboboxEh13->setText(u"divido"_s);
    form->QueryButton()->click();
    QStringList sites;
    for (int row = 0; row < form->cdsSum1->recordCount(); ++row)
        sites << form->cdsSum1->valueAt(row, form->cdsSum1->fieldIndex(u"站点"_s)).toString();
    // 甲站 comes once per day, and only the set of sites matters here. 子站 is missing because its
    // superior is 甲站, not divido.
    sites.removeDuplicates();
    sites.sort();
    EXPECT_EQ(sites, (QStringList{u"丙站"_s, u"甲站"_s, u"百分%站'"_s}));
}

// Three refusals on one form: no center, a range of 34 days, and an end before the start. The
// dataset is still closed after each, which shows that no query was run.
TEST_F(WorkbenchTest, ReconciliationRefusesAMissingCenterAndLongRanges) {
    start(FormTestEnvironment::auditLogin());
    form->PageControl1->setCurrentWidget(form->TabSheet8);
    form->DBLookupComboboxEh11->setText(QString());
    env->answer(Button::Ok);
    form->QueryButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：\"结算中心\"必须选择！"_s);
    EXPECT_FALSE(form->cdsSum1->active());
    form->DBLookupComboboxEh11->setText(u"divido"_s);
    form->DBDateTimeEditEh5->setText(u"2024-06-01 08:00:00"_s);
    form->DBDateTimeEditEh6->setText(u"2024-07-05 07:59:59"_s);
    env->answer(Button::Ok);
    form->QueryButton()->click();
    EXPECT_FALSE(form->cdsSum1->active());
    form->DBDateTimeEditEh6->setText(u"2024-05-01 07:59:59"_s);  // reversed
    env->answer(Button::Ok);
    form->QueryButton()->click();
    EXPECT_FALSE(form->cdsSum1->active());
}

// Double-clicking a detail whose remark the fee audit wrote shows the arrival scans of that
// window, site and listing; the same listing again reads nothing new.
TEST_F(WorkbenchTest, AuditFeeDetailOpensItsArrivalScans) {
    start(FormTestEnvironment::centerLogin());
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->DBDateTimeEditEh1->setText(u"2024-06-05 00:00:00"_s);
    form->DBDateTimeEditEh2->setText(u"2024-06-05 23:59:59"_s);
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    form->QueryButton()->click();
    // A1 carries what the scan query needs: the window 2024-06-04 00:00:00 to 23:59:59 in its
    // remark, the listing L1 as its bill code and the site 甲站.
    ASSERT_TRUE(form->cdsDetail->locate(u"GUID"_s, u"A1"_s));
    form->DataView2DataViewGridDblClick();
    EXPECT_EQ(form->PageControl3->currentWidget(), form->TabSheet7);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsAuditingDetail);
    // Each other scan misses in one point: S2 has listing L2, S3 comes two seconds after the
    // window, and S4 is from 乙站.
    EXPECT_EQ(guids(form->cdsAuditingDetail), QStringList{u"S1"_s});
    EXPECT_EQ(form->LastAuditedListing, u"L1"_s);
    // Closed by hand so that a second read would show: if the double-click ran the query again,
    // the dataset would be active.
    form->cdsAuditingDetail->close();
    form->PageControl3->setCurrentWidget(form->TabSheet6);
    form->DataView2DataViewGridDblClick();
    EXPECT_EQ(form->PageControl3->currentWidget(), form->TabSheet7);
    EXPECT_FALSE(form->cdsAuditingDetail->active()) << "the listing's scans are not read again";
}

// A finance center's or center's detail list holds the details of sites under a site too (the
// superior of a second-level site is no center), and they are audited like the others.
TEST_F(WorkbenchTest, DetailsOfSecondLevelSitesAreListed) {
    start(FormTestEnvironment::centerLogin());
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->DBDateTimeEditEh1->setText(u"2024-06-05 00:00:00"_s);
    form->DBDateTimeEditEh2->setText(u"2024-06-05 23:59:59"_s);
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    form->QueryButton()->click();
    EXPECT_EQ(guids(form->cdsDetail), (QStringList{u"A1"_s, u"Z2"_s}));
    // Both audited at once and saved; Z2's remark is held as '' and stays so.
    form->Button5->click();
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);
    // Counted in the database, not in the form's dataset, so the marks must really have been
    // written, for the second-level site as well.
    EXPECT_EQ(env->scalar(u"select count(*) from tab_balance_detail where guid in ('A1','Z2') and bl_center=1 "
                          u"and center_man='分拨会计'"_s)
                  .toInt(),
              2);
}

// An audit mark on a detail another workstation has changed meanwhile is refused; nothing is
// written and the mark stays pending.
TEST_F(WorkbenchTest, AuditMarkOnADetailChangedMeanwhileIsRefusedAndKept) {
    start(FormTestEnvironment::centerLogin());
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->DBDateTimeEditEh1->setText(u"2024-06-05 00:00:00"_s);
    form->DBDateTimeEditEh2->setText(u"2024-06-05 23:59:59"_s);
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    form->QueryButton()->click();
    ASSERT_TRUE(form->cdsDetail->locate(u"GUID"_s, u"A1"_s));
    // The order matters: the detail is read, marked here without saving, and only then changed by
    // the other workstation, so the save meets a row that differs from the one read.
    form->cdsDetail->edit();
    form->cdsDetail->setValue(u"BL_CENTER"_s, 1);
    form->cdsDetail->post();
    env->otherWorkstation().execute(u"update tab_balance_detail set bl_center=1, center_man='别人' where guid='A1'"_s,
                                    0);
    env->answer(Button::Ok);
    form->SaveButton()->click();
    // Only the prefix is fixed here; the next check makes sure it is not the success message.
    EXPECT_TRUE(env->lastMessage().startsWith(u"详细："_s)) << env->lastMessage().toStdString();
    EXPECT_NE(env->lastMessage(), u"详细：数据保存成功！"_s);
    EXPECT_EQ(env->scalar(u"select center_man from tab_balance_detail where guid='A1'"_s).toString(), u"别人"_s);
    // The refused mark is still held as a change, so the user's work is not lost with the failed
    // save.
    EXPECT_GT(form->cds_temp->changeCount(), 0);
}

}  // namespace
