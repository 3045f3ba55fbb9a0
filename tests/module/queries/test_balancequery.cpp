// The query workbench's detail tab on a real database: what each filter lists, the bill-code
// mode, the type totals, the audit marks the login may set and their save, audit all, and the
// account server for old details. Every check of what was saved reads the database back.
#include "formtest/formtestenvironment.h"

#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_TypeTotals.h"
#include "ufrm_BalanceQuery.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Button = platform::MessageService::Button;
using namespace Qt::StringLiterals;

namespace {

// The time is plain ASCII as hh:mm:ss. Rows and query ranges are both built on the current date,
// so the form's preset range of today finds them.
QString today(const char* time) {
    return QDate::currentDate().toString(u"yyyy-MM-dd") + u' ' + QLatin1String(time);
}

// Details of today: D1-D3 on divido's account at 上海 (divido audits them as their site), D4-D5 on
// accounts held at divido (divido audits them as their center), D6 yesterday, D7 between others.
QString details() {
    // One detail row. The money fills both the current and the confirmed amount, the time fills
    // three date columns, and blCenter is the center's audit mark, set for D2 alone.
    struct Row {
        const char *guid, *time, *type, *center, *site, *bill, *source, *man;
        double money;
        int blCenter;
    };
    const Row rows[] = {
        {"{D1}", "08:00:00", "中转费", "上海", "divido", "B1", "用户", "张三", -120, 0},
        {"{D2}", "09:00:00", "充值", "上海", "divido", "B2", "用户", "李四", 500, 1},
        {"{D3}", "10:00:00", "派件费", "上海", "divido", "B3", "系统", "张三", -30.5, 0},
        {"{D4}", "11:00:00", "中转费运费", "divido", "甲站", "B1", "用户", "王五", -50, 0},
        {"{D5}", "12:00:00", "其它", "divido", "甲站", "B5", "用户", "王五", -7, 0},
        {"{D7}", "13:00:00", "中转费", "上海", "voziva", "B1", "用户", "赵六", -9, 0},
    };
    QString sql;
    // The first arg() call fills %1 to %9 in one pass and leaves %10 for the second. Repeated
    // markers such as %2 and %4 get the same value each time. The remark is stored with trailing
    // brackets, which the audit test needs.
    for (const Row& r : rows)
        sql += QStringLiteral(
                   "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                   "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BILL_CODE, "
                   "BL_CONFIRM, BALANCE_SITE, BALANCE_MAN, BL_CENTER, REMARK, OPERATA_DATE) VALUES "
                   "('%1','%2','%3',%4,%4,'%2','%5','%6','%7','%8',1,'divido','%9',%10,'备注[]','%2');\n")
                   .arg(QLatin1String(r.guid), today(r.time), QString::fromUtf8(r.type), QString::number(r.money),
                        QString::fromUtf8(r.source), QString::fromUtf8(r.center), QString::fromUtf8(r.site),
                        QLatin1String(r.bill), QString::fromUtf8(r.man))
                   .arg(r.blCenter);
    // D6 is inserted separately because it leaves out the bill code, the person, the center mark
    // and the remark. Its date lets it appear once the start of the range moves back a day.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(u"yyyy-MM-dd") + u" 10:00:00"_s;
    sql += QStringLiteral(
               "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, "
               "BALANCE_SITE, OPERATA_DATE) VALUES ('{D6}','%1','中转费',-1,-1,'%1','用户','上海','divido',1,"
               "'divido','%1');\n")
               .arg(yesterday);
    return sql;
}

class BalanceQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(details());
        env->login(FormTestEnvironment::centerLogin());
        env->host().show();
        env->host().activateWindow();
        // A failed ASSERT leaves SetUp before the form is opened, and the test body is then
        // skipped; TearDown still runs, so it works with env and not with form.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&env->host()));
        openForm();
    }
    // The form opens on its balance tab; these tests work on the detail tab.
    void openForm() {
        form = new Tfrm_BalanceQuery;
        form->ShowInMdiArea(env->host().mdiArea());
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QApplication::processEvents();
    }
    // Applies to each test: no message may have failed, and each queued answer must have been
    // used. An answer left over means an expected message did not come. The environment is
    // released last because the checks read from it.
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        env.reset();
    }
    // Sorted, so that the expected lists do not depend on the order of the query. Reading by row
    // number leaves the form's current record where it is.
    QStringList guids() const {
        QStringList out;
        for (int row = 0; row < form->cdsDetail->recordCount(); ++row)
            out << form->cdsDetail->valueAt(row, form->cdsDetail->fieldIndex(u"GUID"_s)).toString();
        out.sort();
        return out;
    }
    // Reads one field from the database itself and not from the form's data set, so an edit that
    // was not saved does not show up here.
    QVariant detail(const char* guid, const char* field) {
        return env->scalar(QStringLiteral("select %1 from tab_balance_detail where guid='%2'")
                               .arg(QLatin1String(field), QLatin1String(guid)));
    }
    void query() { form->QueryButton()->click(); }

    std::unique_ptr<FormTestEnvironment> env;
    Tfrm_BalanceQuery* form = nullptr;
};

TEST_F(BalanceQueryTest, OpensPresetForTheLoginAndRegistersItsButtons) {
    EXPECT_EQ(form->DBLookupComboboxEh3->text(), u"上海"_s) << "the login's second-level finance center";
    EXPECT_EQ(form->DBLookupComboboxEh1->text(), u"divido"_s) << "a center sees its own account first";
    EXPECT_EQ(form->cbbSumNameDetail->itemText(0), u"全部"_s);
    EXPECT_EQ(form->cbbSumNameDetail->count(), 3);  // 全部, 存款, 中转费
    EXPECT_EQ(form->QueryButton(), form->Button1);
    EXPECT_EQ(form->SaveButton(), form->Button4);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsDetail);
    // 审核全部 is disabled until a query has run; the filter test checks that it is enabled
    // afterwards.
    EXPECT_FALSE(form->Button5->isEnabled());
}

// Each filter on its own, from the preset state; the rows the database gives back.
TEST_F(BalanceQueryTest, EachFilterListsItsDetails) {
    struct Case {
        const char* name;
        std::function<void(Tfrm_BalanceQuery*)> set;
        QStringList expected;
    };
    // Each case changes one thing from the preset center, site and day, which give D1 to D3. The
    // last one changes two fields: an empty site lifts the site filter, so the center alone
    // selects D4 and D5.
    const QList<Case> cases = {
        {"preset: divido at 上海, today", [](auto*) {}, {"{D1}", "{D2}", "{D3}"}},
        {"source 系统", [](auto* f) { f->DBComboBoxEh2->setItemIndex(1); }, {"{D3}"}},
        {"name", [](auto* f) { f->Edit1->setText(u"张三"_s); }, {"{D1}", "{D3}"}},
        {"center audited", [](auto* f) { f->ComboBox1->setCurrentIndex(1); }, {"{D2}"}},
        {"center not audited", [](auto* f) { f->ComboBox1->setCurrentIndex(2); }, {"{D1}", "{D3}"}},
        {"one type",
         [](auto* f) {
             // The box gets its own short list first, so index 1 is certain to mean 充值, the type
             // of D2.
             f->DBComboBoxEh1->setItems({u"全部"_s, u"充值"_s});
             f->DBComboBoxEh1->setItemIndex(1);
         },
         {"{D2}"}},
        {"category: its types", [](auto* f) { f->cbbSumNameDetail->setItemIndex(2); }, {}},
        {"yesterday too",
         [](auto* f) {
             f->DBDateTimeEditEh1->setText(QDate::currentDate().addDays(-1).toString(u"yyyy-MM-dd") + u" 00:00:00"_s);
         },
         {"{D1}", "{D2}", "{D3}", "{D6}"}},
        {"accounts held at divido, all sites",
         [](auto* f) {
             f->DBLookupComboboxEh3->setText(u"divido"_s);
             f->DBLookupComboboxEh1->setText(QString());
         },
         {"{D4}", "{D5}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case brings back the preset, so no filter carries over to the next one.
        // The database can be shared because no case saves anything.
        delete form;
        openForm();
        c.set(form);
        query();
        EXPECT_EQ(guids(), c.expected);
        EXPECT_TRUE(form->Button5->isEnabled());
        // A query that lists nothing, such as the category case, has to stay silent as well.
        EXPECT_EQ(env->messageTexts(), QStringList());
    }
}

// With FORM_SHOTS=DIR the form is also grabbed as a clerk sees it after a query.
TEST_F(BalanceQueryTest, ShowsTheDetailsOfTheQuery) {
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    query();
    QApplication::processEvents();
    // The rows are D4 and D5, and the footer adds their confirmed amounts: -50 and -7 give -57.00.
    EXPECT_EQ(form->DataView2->DataViewGrid->model()->rowCount(), 2);
    EXPECT_EQ(form->DataView2->DataViewGrid->footerText(
                  form->DataView2->DataViewGrid->columnOfField(u"BALANCE_CONFIRM_MONEY"_s), 1),
              u"-57.00"_s);
    // Without the variable this step is skipped. When it is set, the directory must be writable,
    // since a picture that cannot be saved fails the test.
    if (const QString dir = qEnvironmentVariable("FORM_SHOTS"); !dir.isEmpty()) {
        EXPECT_TRUE(env->host().grab().save(dir + u"/balancequery.png"_s));
    }
}

TEST_F(BalanceQueryTest, TypeTotalsAddEachRowToTheFirstKeywordItBeginsWith) {
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    query();  // D4 中转费运费 -50, D5 其它 (no keyword)
    // 中转费运费 is no keyword itself but begins with 中转费, so D4's -50 goes there. D5's type matches
    // none and is left out of this total.
    EXPECT_EQ(form->TypeTotals->PanelText(0, 1), u"中转费：-50.00"_s);
    form->DBLookupComboboxEh3->setText(u"上海"_s);
    form->DBLookupComboboxEh1->setText(u"divido"_s);
    query();
    EXPECT_EQ(form->TypeTotals->PanelText(0, 0), u"寄件"_s);
    // D1 alone gives -120.00. The -50 of the previous query must be gone, so the totals are
    // computed anew for each query and not added up.
    EXPECT_EQ(form->TypeTotals->PanelText(0, 1), u"中转费：-120.00"_s);
    EXPECT_EQ(form->TypeTotals->PanelText(1, 1), u"派件费：-30.50"_s);
    EXPECT_EQ(form->TypeTotals->PanelText(2, 1), u"充值：500.00"_s);
    // A keyword without rows still shows its panel with 0.00.
    EXPECT_EQ(form->TypeTotals->PanelText(2, 2), u"冲帐：0.00"_s);
    // Adding up the rows must not leave the cursor on the last one; the list still stands on its
    // first record.
    EXPECT_EQ(form->cdsDetail->currentRow(), 0);
}

TEST_F(BalanceQueryTest, BillCodesListTheLoginsDetailsOfThoseBills) {
    // The check box switches the query from the filters to the bill codes. The preset center 上海 no
    // longer counts then, or D4, whose center is divido, could not be found.
    form->InputList1->CheckBox1->setChecked(true);
    form->InputList1->Memo1->setPlainText(u"B1\nB3"_s);
    query();
    // B1 at 上海 for divido, B1 at divido for 甲站 and B3; voziva's B1 is none of divido's.
    EXPECT_EQ(guids(), (QStringList{"{D1}", "{D3}", "{D4}"}));
    EXPECT_TRUE(form->cds_temp->active());
    EXPECT_EQ(form->cds_temp->recordCount(), 3);
    EXPECT_FALSE(form->OnAccountServer);
    // Nothing found: asked once more on the account server, which then keeps the list read-only.
    form->InputList1->Memo1->setPlainText(u"NOPE"_s);
    query();
    EXPECT_TRUE(form->OnAccountServer);
    EXPECT_TRUE(form->cdsDetail->readOnly());
}

TEST_F(BalanceQueryTest, MissingCenterAndLongRangesQueryNothing) {
    form->DBLookupComboboxEh3->setText(QString());
    env->answer(Button::Ok);
    query();
    EXPECT_EQ(env->lastMessage(), u"详细：\"结算中心\"必须选择！"_s);
    // The query is refused before the data set is opened, so it stays inactive and no earlier list
    // can be mistaken for a result.
    EXPECT_FALSE(form->cdsDetail->active());
    form->DBLookupComboboxEh3->setText(u"上海"_s);
    form->DBDateTimeEditEh1->setText(QDate::currentDate().addDays(-40).toString(u"yyyy-MM-dd") + u" 00:00:00"_s);
    // The text of this message is not compared, but it must appear: TearDown fails if the queued
    // Ok is still there. A start 40 days back is too long a range.
    env->answer(Button::Ok);
    query();
    EXPECT_FALSE(form->cdsDetail->active());
}

// divido audits D1 as its site; the mark, the auditor and the remark reach the database, and only
// the columns of divido's side may be edited.
TEST_F(BalanceQueryTest, SiteAuditMarkIsSavedWithTheAuditor) {
    query();
    // Makes D1 the current record; the edit, the mark and the reads of the auditor and remark
    // below all act on that record.
    ASSERT_TRUE(form->cdsDetail->locate(u"GUID"_s, u"{D1}"_s));
    platform::DBGridEh* grid = form->DataView2->DataViewGrid;
    EXPECT_FALSE(grid->column(grid->columnOfField(u"BL_SITE"_s)).readOnly);
    EXPECT_TRUE(grid->column(grid->columnOfField(u"BL_CENTER"_s)).readOnly);
    // The database holds 备注[], while REMARK1 shows it without the brackets. Saving writes the
    // shown text back, which is why REMARK is compared with plain 备注 below.
    EXPECT_EQ(form->cdsDetail->asString(u"REMARK1"_s), u"备注"_s);
    form->cdsDetail->edit();
    form->cdsDetail->setValue(u"BL_SITE"_s, 1);
    form->cdsDetail->post();
    // The test sets the mark and nothing else; the form fills in the login's name as auditor
    // already on the edit, before anything is saved.
    EXPECT_EQ(form->cdsDetail->asString(u"SITE_MAN"_s), u"分拨会计"_s);
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);
    EXPECT_EQ(detail("{D1}", "BL_SITE").toInt(), 1);
    EXPECT_EQ(detail("{D1}", "SITE_MAN").toString(), u"分拨会计"_s);
    EXPECT_FALSE(detail("{D1}", "SITE_DATE").isNull());
    EXPECT_EQ(detail("{D1}", "REMARK").toString(), u"备注"_s) << "the remark as the grid shows it";
    // The save has to clear the change log. Otherwise the second save would write the same row
    // again instead of reporting that there is no data.
    EXPECT_EQ(form->cdsDetail->changeCount(), 0);
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：没有任何数据！"_s);
}

// 审核全部 as the center of D4 and D5: both marked with one audit time; 审核取消 clears the marks
// and leaves the auditor and time.
TEST_F(BalanceQueryTest, AuditAllMarksTheCentersRowsWithOneTimeAndCancelClearsThem) {
    // With divido as the center and the site left empty the login acts as center, so the marks go
    // to the BL_CENTER columns and not to BL_SITE.
    form->DBLookupComboboxEh3->setText(u"divido"_s);
    form->DBLookupComboboxEh1->setText(QString());
    query();
    form->Button5->click();
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);
    for (const char* guid : {"{D4}", "{D5}"}) {
        EXPECT_EQ(detail(guid, "BL_CENTER").toInt(), 1) << guid;
        EXPECT_EQ(detail(guid, "CENTER_MAN").toString(), u"分拨会计"_s);
    }
    // Both rows carry the same time because the batch takes it once. BatchAuditTime is invalid
    // again after the save, so that time does not carry over to later marks.
    EXPECT_EQ(detail("{D4}", "CENTER_DATE"), detail("{D5}", "CENTER_DATE"));
    EXPECT_FALSE(form->BatchAuditTime.isValid());
    form->Button6->click();
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(detail("{D4}", "BL_CENTER").toInt(), 0);
    // The auditor's name outlives the mark, so a filled CENTER_MAN does not mean the row is
    // audited; BL_CENTER has to be asked.
    EXPECT_EQ(detail("{D4}", "CENTER_MAN").toString(), u"分拨会计"_s);
}

TEST_F(BalanceQueryTest, OldDetailsAreReadFromTheAccountServerReadOnly) {
    // The range covers twelve days, so it passes the length check that refuses 40 days, and its
    // age alone sends the query to the account server.
    form->DBDateTimeEditEh1->setText(u"2014-05-20 00:00:00"_s);
    form->DBDateTimeEditEh2->setText(u"2014-05-31 23:59:58"_s);
    query();
    EXPECT_TRUE(form->OnAccountServer);
    EXPECT_TRUE(form->cdsDetail->readOnly());
    // And it stays there for later queries.
    form->DBDateTimeEditEh1->setText(today("00:00:00"));
    form->DBDateTimeEditEh2->setText(today("23:59:59"));
    query();
    EXPECT_TRUE(form->OnAccountServer);
    EXPECT_TRUE(form->cdsDetail->readOnly());
}

}  // namespace
