// The finance settlement bill query on a real database: the statements it sends (compared with the
// corpus shapes), the merged report's columns, subtotals, balances and arrears on a small network
// worked out by hand from the details, the rows that must not show, costs whose waybill is gone,
// the drill-down behind a cell, and every message.
#include "formtest/formtestenvironment.h"
#include "formtest/workpanelcheck.h"

#include "corpus.h"
#include "frame_DataView.h"
#include "ufrm_FinRptbyFinance.h"

#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/dblookupcomboboxeh.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A day's details at divido (the login), worked out by hand below:
//   甲站 (balance 2309 with the older details, warning 800): 收派件费 -100 (W01, mode 01), -40 (W02, deleted, mode 02),
//     -7 (W03, mode 03); 收中转费 -30 (W01); 罚款A -20 (sum name 收罚款); 网银充值 +1000 (sum name
//     充值); 收上楼费 -5 (an income and, by the report's definition, also 付上楼费); 付操作费 +15;
//     其它调整 -3 (in no column); an unconfirmed -999 and a detail of another day.
//   丙站 (warning 300): 收中转费 -514; 付派件费 +8 (W09, no waybill) and +6 (W02, deleted): balance -500.
//   丁站 (warning 300): 收操作费 -212; 付派件费 +12 (W01, sent by 甲站): balance -200.
//   戊站: 收操作费 -9, account closed since.  divido itself: 收操作费 -1.
//   raruvu at revu (also reported): 付派件费 +4 (W03, sent by 甲站, a center without 甲站's account).
QString network() {
    // 罚款A has the sum name 收罚款, which is the column its money must appear in. W02 exists only in
    // TAB_BILL_DEL and W09 in neither bill table, which gives two kinds of missing waybill. 丙站
    // stores its warning amount as 300 and 丁站 as -300; the arrears expected below hold only if
    // both mean 300 below zero.
    QString sql =
        uR"(
INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES
  ('收派件费', '收派件费', '派件', 1, 0, 3), ('收上楼费', '收上楼费', '派件', 1, 0, 4),
  ('付派件费', '付派件费', '派件', 1, 1, 5), ('付操作费', '付操作费', '操作', 1, 1, 6),
  ('收操作费', '收操作费', '操作', 1, 0, 7), ('罚款A', '收罚款', '罚款', 1, 0, 8),
  ('网银充值', '充值', '充值', 0, 1, 9), ('其它调整', '其它', '其它', 1, 0, 10);
INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY, BL_JUDGE_WATCH) VALUES
  ('divido', '丙站', 1, '2023-01-01 00:00:00', 300, -1000, 1), ('divido', '丁站', 1, '2023-01-01 00:00:00', -300, -1000, 1),
  ('divido', '戊站', 1, '2023-01-01 00:00:00', 100, -1000, 1), ('divido', 'divido', 1, '2023-01-01 00:00:00', 0, 0, 1);
INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE) VALUES ('raruvu', '100099', '财务中心', 'revu');
INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY, BL_JUDGE_WATCH) VALUES
  ('revu', 'raruvu', 1, '2023-01-01 00:00:00', 0, -1000, 1);
INSERT INTO TAB_SERVICMODE (SERVIC_CODE, SERVIC_NAME) VALUES ('01', '标准快运'), ('02', '定时达'), ('03', '同城');
INSERT INTO TAB_BILL (BILL_CODE, SEND_SITE, SERVICMODE) VALUES ('W01', '甲站', '01'), ('W03', '甲站', '03');
INSERT INTO TAB_BILL_DEL (BILL_CODE, SEND_SITE, SERVICMODE) VALUES ('W02', '乙站', '02');
)"_s;
    // The defaults describe a confirmed detail inside the queried day. F10 overrides the first to
    // be unconfirmed, and F11 the second to fall two days later, so neither may reach a column.
    struct Row {
        const char *guid, *type, *site, *bill;
        double money;
        int confirmed = 1;
        const char* day = "2024-06-01 10:00:00";
    };
    const Row rows[] = {
        {"F01", "收派件费", "甲站", "W01", -100},
        {"F02", "收派件费", "甲站", "W02", -40},
        {"F03", "收派件费", "甲站", "W03", -7},
        {"F04", "收中转费", "甲站", "W01", -30},
        {"F05", "罚款A", "甲站", "", -20},
        {"F06", "网银充值", "甲站", "", 1000},
        {"F07", "收上楼费", "甲站", "W01", -5},
        {"F08", "付操作费", "甲站", "", 15},
        {"F09", "其它调整", "甲站", "", -3},
        {"F10", "收派件费", "甲站", "W01", -999, 0},
        {"F11", "收派件费", "甲站", "W01", -1, 1, "2024-06-03 10:00:00"},
        {"F15", "收中转费", "丙站", "", -514},
        {"F13", "付派件费", "丙站", "W09", 8},
        {"F14", "付派件费", "丙站", "W02", 6},
        {"F17", "收操作费", "丁站", "", -212},
        {"F16", "付派件费", "丁站", "W01", 12},
        {"F18", "收操作费", "戊站", "", -9},
        {"F19", "收操作费", "divido", "", -1},
    };
    // The one arg() call with six strings fills %1 to %6 together, and the second call fills %7.
    // The day serves as balance, finance and operation date alike, and the money as both current
    // and confirmed amount. An empty bill code becomes NULL, not an empty string.
    for (const Row& r : rows)
        sql +=
            QStringLiteral(
                "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BILL_CODE, "
                "BL_CONFIRM, BALANCE_SITE, OPERATA_DATE) VALUES ('%1','%2','%3',%4,%4,'%2','用户','divido',"
                "'%5',%6,%7,'divido','%2');\n")
                .arg(QLatin1String(r.guid), QLatin1String(r.day), QString::fromUtf8(r.type), QString::number(r.money),
                     QString::fromUtf8(r.site), *r.bill ? u"'"_s + QLatin1String(r.bill) + u"'"_s : u"NULL"_s)
                .arg(r.confirmed);
    // F20 is written out by hand because the template above fixes the center to divido, while this
    // cost is booked at revu.
    sql +=
        u"INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        u"FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BILL_CODE, BL_CONFIRM, BALANCE_SITE, OPERATA_DATE) VALUES "
        u"('F20','2024-06-01 11:00:00','付派件费',4,4,'2024-06-01 11:00:00','用户','revu','raruvu','W03',1,'revu',"
        u"'2024-06-01 11:00:00');\n"_s;
    // The account is closed only after F18 has been inserted, so 戊站 has a matching detail on the
    // day and yet must be left out of the report.
    sql += u"UPDATE TAB_BALANCE_ACCOUNT SET BL_OPEN=0 WHERE CENTER_NAME='divido' AND SITE_NAME='戊站';\n"_s;
    return sql;
}

// Unlike a suite-wide database, this one is rebuilt for each test, because tests change details
// and host values. The form is a plain pointer that open() replaces, so after a second open() it
// refers to the new form.
class FinRptbyFinanceTest : public ::testing::Test {
protected:
    // The login comes before open(), since the form takes its settlement center from the host when
    // it opens. If the window never becomes active, the assertion returns before open() and the
    // test body does not run.
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(network());
        env->login(FormTestEnvironment::centerLogin());
        env->host().show();
        env->host().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&env->host()));
        open();
    }
    // A test must queue exactly as many answers as it raises messages: an answer left over fails
    // here just as a failed message does. The environment owns the message record, so it is
    // released last.
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        env.reset();
    }
    void open() {
        form = new Tfrm_FinRptbyFinance;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
    }
    // The default range is the 24 hours from 09:00 to 08:59:59, which hold the details of 10:00
    // and 11:00 on 1 June but not F11 on 3 June. Clicking the button, instead of calling the query
    // directly, also runs the checks behind the messages.
    void query(const QString& start = u"2024-06-01 09:00:00"_s, const QString& end = u"2024-06-02 08:59:59"_s) {
        form->dtkDate->setText(start);
        form->dtpDateE->setText(end);
        form->QueryButton()->click();
    }
    // The report's visible rows: site (with "@center" when not divido) -> field -> value.
    QHash<QString, QHash<QString, QVariant>> report() const {
        QHash<QString, QHash<QString, QVariant>> out;
        ClientDataSet* r = form->cdsReport;
        for (int row = 0; row < r->recordCount(); ++row) {
            QHash<QString, QVariant> fields;
            for (const platform::FieldDef& f : r->fieldDefs())
                fields.insert(f.name, r->valueAt(row, r->fieldIndex(f.name)));
            // 甲站 can have one row at divido and another at revu, so the site alone would not be a
            // unique key. QHash::insert replaces an equal key without notice, which is why the
            // figures test also checks the record count of the data set.
            const QString center = fields.value(u"CENTER_NAME"_s).toString();
            out.insert(fields.value(u"SITE_NAME"_s).toString() + (center == u"divido"_s ? QString() : u'@' + center),
                       fields);
        }
        return out;
    }
    // The GUIDs are sorted, so the drill-down tests check which details are listed, not the order
    // in which they come.
    QStringList detailGuids() const {
        QStringList out;
        for (int row = 0; row < form->cdsDetail->recordCount(); ++row)
            out << form->cdsDetail->valueAt(row, form->cdsDetail->fieldIndex(u"GUID"_s)).toString();
        out.sort();
        return out;
    }
    using ClientDataSet = platform::ClientDataSet;

    std::unique_ptr<FormTestEnvironment> env;
    Tfrm_FinRptbyFinance* form = nullptr;
};

FinReportQuery corpusQuery() {
    FinReportQuery q;
    q.start = u"2014-05-31 09:00:00"_s;
    q.end = u"2014-06-01 08:59:59"_s;
    q.center = u"杭州二级财务中心"_s;
    return q;
}

// Needs no database or form: only the generated text is compared, character for character, with
// the stored statement. A change in spacing or in the order of conditions fails as well.
TEST(FinReportStatements, AreTheCorpusShapes) {
    FinReportQuery plain = corpusQuery();
    FinReportQuery filtered = plain;
    filtered.site = u"杭州西湖网点"_s;
    filtered.superior = u"杭州分拨中心"_s;
    FinReportQuery billDate = plain;
    billDate.billDate = true;
    FinReportQuery nextDay = plain;
    // The corpus statements for the service mode and sending site drills cover the following day,
    // so those two cases use this query.
    nextDay.start = u"2014-06-01 09:00:00"_s;
    nextDay.end = u"2014-06-02 08:59:59"_s;
    const QString hint = u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
    // The drill cases take one column of each kind: a sum name, an income shown as a cost, a
    // service mode, a sending site and a plain cost type. The last one also passes a site name
    // with a quote in it.
    const struct {
        const char* id;
        QString text;
    } cases[] = {
        {"finreport.income", plain.IncomeText()},
        {"finreport.income.filters", filtered.IncomeText()},
        {"finreport.income.bill_date", billDate.IncomeText()},
        {"finreport.send_cost", plain.SendCostText()},
        {"finreport.send_cost.filters", filtered.SendCostText()},
        {"finreport.site_cost", plain.SiteCostText()},
        {"finreport.accounts", FinReportQuery::AccountsText()},
        {"finreport.drill.sum_name", plain.DrillText(u"收罚款"_s, u"杭州西湖网点"_s, u"杭州二级财务中心"_s, hint)},
        {"finreport.drill.income_type", plain.DrillText(u"付上楼费"_s, u"杭州西湖网点"_s, u"杭州二级财务中心"_s, hint)},
        {"finreport.drill.service_mode",
         nextDay.DrillText(u"收派件费B"_s, u"杭州西湖网点"_s, u"杭州二级财务中心"_s, hint)},
        {"finreport.drill.send_site", nextDay.DrillText(u"付派件费"_s, u"杭州滨江网点"_s, u"杭州二级财务中心"_s, hint)},
        {"finreport.drill.cost_type",
         plain.DrillText(u"付操作费"_s, u"广州O'Neill网点"_s, u"杭州二级财务中心"_s, hint)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, CorpusStatement(QLatin1String(c.id))) << c.id;
    EXPECT_TRUE(plain.DrillText(u"CONFIRM_MONEY"_s, u"x"_s, u"y"_s, hint).isEmpty())
        << "a balance column has no details";
}

TEST_F(FinRptbyFinanceTest, OpensWithItsDefaults) {
    // The default range runs from yesterday to today: a form opened on 2 June shows 1 June
    // 09:00:00 to 2 June 08:59:59.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form->dtkDate->text(), today.addDays(-1).toString(u"yyyy-MM-dd") + u" 09:00:00"_s);
    EXPECT_EQ(form->dtpDateE->text(), today.toString(u"yyyy-MM-dd") + u" 08:59:59"_s);
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->pgc1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(form->QueryButton(), form->btQuery);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsReport);
    EXPECT_EQ(form->cdsCenters->recordCount(), 1) << "only divido is a 中心";
    const platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // The "|" in a title separates the levels of the grid's header, so 标准快运 stands under 收派件费,
    // which stands under 收入.
    EXPECT_EQ(grid->column(grid->columnOfField(u"收派件费B"_s)).title, u"收入|收派件费|标准快运"_s);
    EXPECT_EQ(grid->column(grid->columnOfField(u"付操作费"_s)).title, u"支出|付操作费"_s);
    EXPECT_EQ(grid->columnOfField(u"收租车费"_s), -1) << "carried, not shown";
}

TEST_F(FinRptbyFinanceTest, WorkPanelFoldsOverThePages) {
    ExpectWorkPanelFoldsOver(form->Panel1, form->WorkPanel1, form->pgc1);
}

TEST_F(FinRptbyFinanceTest, ReportFiguresAreTheDetailsByColumn) {
    query();
    ASSERT_TRUE(form->cdsReport->active());
    const auto rows = report();
    // The six rows are 甲站, 丙站, 丁站 and (无运单) at divido, and 甲站 and raruvu at revu.
    EXPECT_EQ(form->cdsReport->recordCount(), 6);
    ASSERT_TRUE(rows.contains(u"甲站"_s));
    ASSERT_TRUE(rows.contains(u"丙站"_s));
    ASSERT_TRUE(rows.contains(u"丁站"_s));
    ASSERT_TRUE(rows.contains(Tfrm_FinRptbyFinance::NoWaybillSite)) << "costs whose waybill is gone still count";
    EXPECT_FALSE(rows.contains(u"divido"_s)) << "the center's own row never shows";
    EXPECT_FALSE(rows.contains(u"戊站"_s)) << "no open account at the center";
    // For 甲站 the income is -147 - 30 - 20 + 1000 - 5 = 798 and the cost 15 + 12 - 5 = 22, so the
    // -5 of F07 counts on both sides. W03 has mode 03, so its -7 is in 收派件费 but in neither the B
    // nor the V column. A delivery cost appears in the column of the sending site, yet also in the
    // subtotal of the site it is booked to: the 12 of F16 is in OUT_All_Fee of both 甲站 and 丁站. The
    // arrears of 丙站 are -500 + 300 = -200; 丁站 at -200 is within its limit, hence 0.
    const struct {
        const char16_t* site;
        const char16_t* field;
        double expected;
    } cells[] = {
        {u"甲站", u"收派件费", -147},
        {u"甲站", u"收派件费B", -100},
        {u"甲站", u"收派件费V", -40},
        {u"甲站", u"收中转费", -30},
        {u"甲站", u"收中转费B", -30},
        {u"甲站", u"收中转费V", 0},
        {u"甲站", u"收罚款", -20},
        {u"甲站", u"充值", 1000},
        {u"甲站", u"收上楼费", -5},
        {u"甲站", u"付上楼费", -5},
        {u"甲站", u"付操作费", 15},
        {u"甲站", u"付派件费", 12},
        {u"甲站", u"付派件费B", 12},
        {u"甲站", u"IN_All_Fee", 798},
        {u"甲站", u"OUT_All_Fee", 22},
        {u"甲站", u"total", 820},
        {u"甲站", u"CONFIRM_MONEY", 2309},
        {u"甲站", u"WATCH_MONEY", 800},
        {u"甲站", u"All_Fee", 0},
        {u"丙站", u"收中转费", -514},
        {u"丙站", u"IN_All_Fee", -514},
        {u"丙站", u"OUT_All_Fee", 14},
        {u"丙站", u"total", -500},
        {u"丙站", u"CONFIRM_MONEY", -500},
        {u"丙站", u"All_Fee", -200},
        {u"丁站", u"收操作费", -212},
        {u"丁站", u"OUT_All_Fee", 12},
        {u"丁站", u"total", -200},
        {u"丁站", u"All_Fee", 0},
        {u"(无运单)", u"付派件费", 14},
        {u"(无运单)", u"付派件费V", 6},
        {u"(无运单)", u"OUT_All_Fee", 14},
        {u"(无运单)", u"total", 14},
        // A second row of 甲站 for the costs booked at another center: its subtotal is its own.
        {u"甲站@revu", u"付派件费", 4},
        {u"甲站@revu", u"OUT_All_Fee", 4},
        {u"甲站@revu", u"total", 4},
        {u"raruvu@revu", u"OUT_All_Fee", 4},
        {u"raruvu@revu", u"付派件费", 0},
    };
    for (const auto& c : cells) {
        const QString site = QString::fromUtf16(c.site), field = QString::fromUtf16(c.field);
        EXPECT_DOUBLE_EQ(rows.value(site).value(field).toDouble(), c.expected)
            << site.toStdString() << " " << field.toStdString();
    }
    EXPECT_TRUE(rows.value(u"丙站"_s).value(u"付派件费"_s).isNull()) << "a column with no source row stays empty";
    EXPECT_EQ(rows.value(u"甲站"_s).value(u"CENTER_NAME"_s).toString(), u"divido"_s);
    EXPECT_EQ(rows.value(u"甲站"_s).value(u"SITE_NAME1"_s).toString(), u"divido"_s);
    EXPECT_EQ(form->cdsReport->changeCount(), 0) << "the built rows are no unsaved changes";
    const platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // The total column has two footer lines, the label and the sum under it: 820 - 500 - 200 + 14
    // for the divido rows plus 4 + 4 for those at revu gives 142.
    const int total = grid->columnOfField(u"total"_s);
    EXPECT_EQ(grid->footerText(total, 0), u"总金额"_s);
    EXPECT_EQ(grid->footerText(total, 1), u"142.00"_s);
}

// With the site filter only the divido row of 甲站 remains; its row at revu and the (无运单) row go
// too. The 12 comes from F16, which is booked to 丁站 but whose waybill W01 was sent by 甲站.
TEST_F(FinRptbyFinanceTest, SiteFilterAndBillDate) {
    form->DBLookupComboboxEh1->setText(u"甲站"_s);
    query();
    auto rows = report();
    EXPECT_EQ(QStringList(rows.keys()), QStringList{u"甲站"_s});
    EXPECT_DOUBLE_EQ(rows.value(u"甲站"_s).value(u"付派件费"_s).toDouble(), 12) << "the sending site is compared";
    form->DBLookupComboboxEh1->setText(QString());
    form->RadioButton2->setChecked(true);
    // Only FINANCE_DATE moves, BALANCE_DATE stays on 1 June. F17 therefore drops out only if the
    // second radio button really switches the date column; 丁站 keeps the 12 of F16, and 丙站, whose
    // dates are equal, is unchanged.
    env->execute(u"UPDATE TAB_BALANCE_DETAIL SET FINANCE_DATE='2024-05-20 10:00:00' WHERE GUID='F17'"_s);
    query();
    rows = report();
    EXPECT_DOUBLE_EQ(rows.value(u"丁站"_s).value(u"收操作费"_s).toDouble(), 0) << "its bill date lies outside";
    EXPECT_DOUBLE_EQ(rows.value(u"丁站"_s).value(u"total"_s).toDouble(), 12);
    EXPECT_DOUBLE_EQ(rows.value(u"丙站"_s).value(u"收中转费"_s).toDouble(), -514);
}

TEST_F(FinRptbyFinanceTest, DrillDownListsTheDetailsBehindTheCell) {
    query();
    // 付上楼费 must find F07, although that detail is booked as 收上楼费. 收派件费 lists F03 too, which
    // belongs to neither mode column. For (无运单), F14 has a mode through its deleted waybill W02,
    // while F13 has none.
    const struct {
        const char16_t* site;
        const char16_t* field;
        QStringList guids;
    } cases[] = {
        {u"甲站", u"付上楼费", {u"F07"_s}},      {u"甲站", u"收罚款", {u"F05"_s}},
        {u"甲站", u"充值", {u"F06"_s}},          {u"甲站", u"收派件费", {u"F01"_s, u"F02"_s, u"F03"_s}},
        {u"甲站", u"收派件费B", {u"F01"_s}},     {u"甲站", u"收派件费V", {u"F02"_s}},
        {u"甲站", u"付派件费", {u"F16"_s}},      {u"甲站", u"付操作费", {u"F08"_s}},
        {u"丙站", u"收中转费", {u"F15"_s}},      {u"(无运单)", u"付派件费", {u"F13"_s, u"F14"_s}},
        {u"(无运单)", u"付派件费V", {u"F14"_s}},
    };
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    for (const auto& c : cases) {
        const QString site = QString::fromUtf16(c.site), field = QString::fromUtf16(c.field);
        // The previous case left the detail page in front, so each one returns to the report
        // first; otherwise the check for TabSheet2 would pass without a drill-down.
        form->pgc1->setCurrentWidget(form->TabSheet1);
        ASSERT_TRUE(form->cdsReport->locate(u"SITE_NAME"_s, site));
        // The drill-down depends on both the row and the column of the current cell, so both are
        // set before the signal is emitted. Emitting it directly avoids having to find the cell's
        // position on screen.
        grid->setCurrentIndex(grid->model()->index(form->cdsReport->currentRow(), grid->columnOfField(field)));
        Q_EMIT grid->gridDblClick();
        EXPECT_EQ(detailGuids(), c.guids) << site.toStdString() << " " << field.toStdString();
        EXPECT_EQ(form->pgc1->currentWidget(), form->TabSheet2);
    }
    // A balance column has no details of its own: the last list is opened again.
    form->DrillDown(u"CONFIRM_MONEY"_s);
    // F14 is what the last case, 付派件费V of (无运单), had listed.
    EXPECT_EQ(detailGuids(), (QStringList{u"F14"_s}));
}

TEST_F(FinRptbyFinanceTest, EveryMessage) {
    // In the first case the end lies a day before the start. In the second, 1 May 00:00:00 to 2
    // June 08:59:59 is 32 days and almost nine hours, just over the limit.
    const struct {
        QString start, end, message;
    } cases[] = {
        {u"2024-06-02 09:00:00"_s, u"2024-06-01 08:59:59"_s, u"详细：结束日期不能比开始日期还早！"_s},
        {u"2024-05-01 00:00:00"_s, u"2024-06-02 08:59:59"_s, u"详细：结束日期不能超过开始日期\"32\"天！"_s},
    };
    for (const auto& c : cases) {
        // The answer is queued before the click, because the message is raised and answered while
        // query() is still running.
        env->answer(platform::MessageService::Button::Ok);
        query(c.start, c.end);
        EXPECT_EQ(env->lastMessage(), c.message);
        // A refused query must leave no rows behind, whether the data set stays closed or is open
        // and empty.
        EXPECT_FALSE(form->cdsReport->active() && !form->cdsReport->isEmpty()) << c.message.toStdString();
    }
    // The form reads the center when it opens, so clearing the host value would not affect the one
    // already open. It is closed and a new one opened; the default dates of query() are valid,
    // which leaves the missing center as the only reason for a message.
    form->close();
    QApplication::processEvents();
    env->host().setValue(u"FinanceCenter"_s, QString());
    open();
    env->answer(platform::MessageService::Button::Ok);
    query();
    EXPECT_EQ(env->lastMessage(), u"详细：\"结算中心\"必须选择！"_s);
    EXPECT_EQ(env->lastRecord()->caption, u"结算帐单查询"_s);
    EXPECT_EQ(env->lastRecord()->icon, platform::MessageService::Icon::Warning);
}

}  // namespace

namespace {

// The printed report: its caption, conditions, three-level titles and footers on paper.
TEST_F(FinRptbyFinanceTest, PrintsWithItsTitlesAndFooters) {
    query();
    const QString pdf = env->folder() + u"/finrpt.pdf"_s;
    ASSERT_TRUE(form->DataView1->DataViewPrint->printToPdf(pdf));
    // pdftotext is an external program that must be installed: if it cannot start,
    // waitForFinished() returns false and the test stops. The final "-" sends the text to standard
    // output, and -layout keeps the columns side by side.
    QProcess text;
    text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput());
    // Only the presence of each text is checked, not its place on the page. 142.00 is the footer
    // sum from the figures test, so the print must include the footers with their computed values.
    for (const QString& expected : {u"结算帐单查询"_s, u"2024-06-01 09:00:00 至 2024-06-02 08:59:59"_s, u"收入"_s,
                                    u"标准快运"_s, u"支出"_s, u"累计欠款"_s, u"总金额"_s, u"(无运单)"_s, u"142.00"_s})
        EXPECT_TRUE(pages.contains(expected)) << expected.toStdString();
    // Setting the variable to a folder keeps a copy of the PDF to look at. QFile::copy does not
    // overwrite, so a copy from an earlier run stays as it is until it is removed.
    if (const QByteArray keep = qgetenv("BALANCE_PRINT_SHOTS"); !keep.isEmpty())
        QFile::copy(pdf, QString::fromLocal8Bit(keep) + u"/finrpt.pdf"_s);
}

}  // namespace
