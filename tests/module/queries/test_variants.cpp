// 分拨中心结算查询 and 转入转出查询 on a real database: what each lists for the distribution
// center divido, the statistics agreeing with the details they sum, the confirmation filter and
// the row colours of the transfer list.
#include "variantsfixture.h"

#include "frame_DataView.h"
#include "frame_InputList.h"
#include "ufrm_BalanceQuery2.h"
#include "ufrm_BalanceTranQry.h"
#include "ufrm_BalanceTranQry1.h"
#include "uformregistry.h"
#include "ufrm_Basic.h"
#include "uqueriesforms.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QMap>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace variantstest;
using Button = platform::MessageService::Button;
using namespace Qt::StringLiterals;

namespace {

// Opens the forms on demand and keeps one of each kind; tests that need another login log in again
// before opening.
class VariantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(fixtureSql());
        env->login(FormTestEnvironment::centerLogin());
        env->host().show();
    }
    // A leftover answer means that a message the test expected did not appear. The forms are
    // deleted before the environment whose MDI area they sit in; deleting a null pointer is
    // harmless when a test opened none.
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        delete query2;
        delete tranQry;
        env.reset();
    }
    // Deletes the previous form first, so every call starts from the form's opening state.
    // Pointers from an earlier call are invalid afterwards.
    Tfrm_BalanceQuery2* openQuery2() {
        delete query2;
        query2 = new Tfrm_BalanceQuery2;
        query2->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        return query2;
    }
    Tfrm_BalanceTranQry* openTranQry() {
        delete tranQry;
        tranQry = new Tfrm_BalanceTranQry;
        tranQry->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        return tranQry;
    }
    // Site + type -> the sum, as a grid's rows show them.
    static QMap<QString, double> sums(platform::ClientDataSet* cds) {
        QMap<QString, double> out;
        // Adds up rows with the same key, so a list of details folds into the same map as the
        // statistics: the two details of 甲站 become one entry 甲站/收中转费 of -30.
        for (int row = 0; row < cds->recordCount(); ++row)
            out[cds->valueAt(row, cds->fieldIndex(u"SITE_NAME"_s)).toString() + u'/' +
                cds->valueAt(row, cds->fieldIndex(u"BALANCE_TYPE"_s)).toString()] +=
                cds->valueAt(row, cds->fieldIndex(u"BALANCE_CONFIRM_MONEY"_s)).toDouble();
        return out;
    }

    std::unique_ptr<FormTestEnvironment> env;
    Tfrm_BalanceQuery2* query2 = nullptr;
    Tfrm_BalanceTranQry* tranQry = nullptr;
};

// The menu entries reach the three forms through the queries library's registration.
TEST_F(VariantsTest, EachVariantIsRegisteredUnderItsClassName) {
    RegisterQueriesForms();
    struct Case {
        const char *className, *objectName, *caption;
    };
    for (const Case& c : {Case{"Tfrm_BalanceQuery2", "frm_BalanceQuery2", "分拨中心结算查询"},
                          Case{"Tfrm_BalanceTranQry", "frm_BalanceTranQry", "转入转出查询"},
                          Case{"Tfrm_BalanceTranQry1", "frm_BalanceTranQry1", "转入转出确认"}}) {
        SCOPED_TRACE(c.className);
        const MdiFormFactory factory = FindMdiForm(QLatin1String(c.className));
        ASSERT_TRUE(factory);
        // Owned here because the form is never shown; it is gone at the end of each round, well
        // before the environment.
        std::unique_ptr<Tfrm_Basic> form(factory(env->host().mdiArea()));
        ASSERT_TRUE(form);
        // One side is a std::string so that the characters are compared and not the two pointers.
        EXPECT_EQ(form->metaObject()->className(), std::string(c.className));
        EXPECT_EQ(form->objectName(), QLatin1String(c.objectName));
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption));
    }
    EXPECT_EQ(env->messageTexts(), QStringList());
}

// The accounts at the finance center of divido's own sites: 庚站 and voziva are not divido's.
TEST_F(VariantsTest, DistributionCenterOpensOnTheAccountsOfItsSitesAtTheFinanceCenter) {
    Tfrm_BalanceQuery2* form = openQuery2();
    EXPECT_EQ(form->windowTitle(), u"分拨中心结算查询"_s);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(form->PageControl1->count(), 3);
    EXPECT_EQ(form->DBLookupComboboxEh7->text(), u"上海"_s);
    EXPECT_FALSE(form->DBLookupComboboxEh7->isEnabled()) << "user type 1";
    EXPECT_EQ(form->DBLookupComboboxEh3->text(), u"上海"_s);
    EXPECT_EQ(form->DBLookupComboboxEh4->text(), u"上海"_s);
    // Read before any click on the query button: the form lists the accounts while it opens. The
    // map is keyed by site alone, so a second account of the same site would overwrite the first.
    QMap<QString, double> balances;
    for (int row = 0; row < form->cdsAccount->recordCount(); ++row)
        balances[form->cdsAccount->valueAt(row, form->cdsAccount->fieldIndex(u"SITE_NAME"_s)).toString()] =
            form->cdsAccount->valueAt(row, form->cdsAccount->fieldIndex(u"CONFIRM_MONEY"_s)).toDouble();
    // 甲站: -20 -10 -20; 丙站: 40 + 15; divido: 100 + 30 (the pending transfers count nothing);
    // 己站 is divido's site though it settles with voziva.
    EXPECT_EQ(balances, (QMap<QString, double>{
                            {u"甲站"_s, -50}, {u"丙站"_s, 55}, {u"divido"_s, 130}, {u"己站"_s, 0}, {u"子站"_s, 10}}));

    // Narrows the five accounts to three: divido's own and that of 子站 drop out.
    form->DBLookupComboboxEh8->setText(u"divido"_s);
    form->QueryButton()->click();
    EXPECT_EQ(form->cdsAccount->recordCount(), 3) << "甲站, 丙站 and 己站 lie under divido, 子站 under 甲站";
    EXPECT_EQ(env->messageTexts(), QStringList());
}

// The details at the finance center of the sites whose superior is divido, each filter on its own.
TEST_F(VariantsTest, DistributionCenterDetailsAreThoseOfItsSites) {
    struct Case {
        const char* name;
        std::function<void(Tfrm_BalanceQuery2*)> set;
        QStringList expected;
    };
    // The first entry changes nothing and so fixes what the form lists with its opening filters;
    // the others show the effect of one filter against it.
    const QList<Case> cases = {
        {"today", [](auto*) {}, {"{Q1}", "{Q3}"}},
        {"category 中转费 by the type table", [](auto* f) { f->cbbSumNameDetail->setItemIndex(2); }, {"{Q1}"}},
        {"one type",
         [](auto* f) {
             f->cbbSumNameDetail->setItemIndex(1);
             f->DBComboBoxEh1->setItemIndex(1);
         },
         {"{Q3}"}},
        {"one site", [](auto* f) { f->DBLookupComboboxEh1->setText(u"丙站"_s); }, {"{Q3}"}},
        {"yesterday and today",
         [](auto* f) { f->DBDateTimeEditEh1->setText(day(-1, "00:00:00")); },
         {"{Q1}", "{Q3}", "{S1}", "{S2}", "{S3}"}},
        {"by bill code",
         [](auto* f) {
             // Three codes, one per line, leave a single detail in the list.
             f->InputList1->CheckBox1->setChecked(true);
             f->InputList1->Memo1->setPlainText(u"QB3\nQB2\nSB5"_s);
         },
         {"{Q3}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_BalanceQuery2* form = openQuery2();
        // The query button works for the page on show, so the page has to be chosen before the
        // click.
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        c.set(form);
        form->QueryButton()->click();
        EXPECT_EQ(guidsOf(form->cdsDetail), c.expected);
        EXPECT_EQ(form->cds_temp->recordCount(), c.expected.size()) << "the audit subset has the same conditions";
        EXPECT_TRUE(form->Button5->isEnabled());
        EXPECT_EQ(env->messageTexts(), QStringList());
    }
}

// The statistics sum what the detail tab lists for the same day: before the mend the filter asked
// for details at divido's own center and found none.
TEST_F(VariantsTest, DistributionCenterStatisticsSumTheDetailsTheDetailTabLists) {
    Tfrm_BalanceQuery2* form = openQuery2();
    form->PageControl1->setCurrentWidget(form->TabSheet3);
    form->DBLookupComboboxEh5->setText(QString());
    form->QueryButton()->click();
    EXPECT_EQ(sums(form->cdsSum), (QMap<QString, double>{{u"甲站/收中转费"_s, -30}, {u"丙站/存款"_s, 40}}));
    // The footer adds -30 and 40 and shows the total with two decimals.
    EXPECT_EQ(form->DataView3->DataViewGrid->footerText(
                  form->DataView3->DataViewGrid->columnOfField(u"BALANCE_CONFIRM_MONEY"_s), 1),
              u"10.00"_s);

    form->PageControl1->setCurrentWidget(form->TabSheet2);
    // The detail page opens on today, while the statistics above cover yesterday; both ends of its
    // range move to yesterday so that the two pages describe the same day.
    form->DBDateTimeEditEh1->setText(day(-1, "00:00:00"));
    form->DBDateTimeEditEh2->setText(day(-1, "23:59:59"));
    form->DBLookupComboboxEh1->setText(QString());
    form->QueryButton()->click();
    // Both sides go through sums(), which makes the details comparable with the statistics row by
    // row.
    EXPECT_EQ(sums(form->cdsDetail), sums(form->cdsSum));

    // The sum of 甲站 drills into its two details; the same sum again is not read again.
    form->PageControl1->setCurrentWidget(form->TabSheet3);
    // The drill starts from the current row, so the cursor must be on 甲站 before the handler is
    // called.
    ASSERT_TRUE(form->cdsSum->locate(u"SITE_NAME"_s, u"甲站"_s));
    form->DataView3DataViewGridDblClick();
    EXPECT_EQ(form->PageControl2->currentWidget(), form->TabSheet5);
    EXPECT_EQ(guidsOf(form->cdsSumDetail), (QStringList{"{S1}", "{S2}"}));
    // Kept so that leaving the drill page and coming back can be shown to leave its statement
    // unchanged.
    const QString drilled = form->cdsSumDetail->commandText();
    form->PageControl2->setCurrentWidget(form->TabSheet4);
    form->PageControl2->setCurrentWidget(form->TabSheet5);
    EXPECT_EQ(form->cdsSumDetail->commandText(), drilled);
    EXPECT_EQ(env->messageTexts(), QStringList());
}

TEST_F(VariantsTest, MissingCenterAndLongRangesQueryNothing) {
    Tfrm_BalanceQuery2* form = openQuery2();
    // A page, the center box that belongs to it, and the data set its query would open.
    struct Case {
        QWidget* page;
        platform::DBLookupComboboxEh* center;
        platform::ClientDataSet* dataSet;
    };
    for (const Case& c : {Case{form->TabSheet2, form->DBLookupComboboxEh3, form->cdsDetail},
                          Case{form->TabSheet3, form->DBLookupComboboxEh4, form->cdsSum}}) {
        form->PageControl1->setCurrentWidget(c.page);
        c.center->setText(QString());
        // The answer is queued before the click, because the message comes up while the click is
        // still being handled.
        env->answer(Button::Ok);
        form->QueryButton()->click();
        EXPECT_EQ(env->lastMessage(), u"详细：\"结算中心\"必须选择！"_s);
        EXPECT_EQ(env->lastRecord()->caption, u"分拨中心结算查询"_s);
        // The refusal comes before the data set is opened, so it isn't merely empty but inactive.
        EXPECT_FALSE(c.dataSet->active());
    }
    // The loop emptied this box. Without a center the click below would be refused for that
    // reason, and the range would go untested.
    form->DBLookupComboboxEh3->setText(u"上海"_s);
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    // Moves just the start, 40 days back. The message text isn't compared; that a message came at
    // all follows from TearDown, which fails if the queued answer is left over.
    form->DBDateTimeEditEh1->setText(day(-40, "00:00:00"));
    env->answer(Button::Ok);
    form->QueryButton()->click();
    EXPECT_FALSE(form->cdsDetail->active());
}

// 转入转出查询 at divido: only transfer types by date, every type by bill code; the
// confirmation state as a filter and as the row colour.
TEST_F(VariantsTest, TransferQueryListsTransfersWithTheirConfirmation) {
    struct Case {
        const char* name;
        std::function<void(Tfrm_BalanceTranQry*)> set;
        QStringList expected;
    };
    // The form opens with divido in the site box, so the first three cases see its own account;
    // the cases for every site empty that box first.
    const QList<Case> cases = {
        {"divido's own account", [](auto*) {}, {"{T1}", "{T4}"}},
        {"confirmed", [](auto* f) { f->dbcb_Confirm->setItemIndex(1); }, {"{T4}"}},
        {"pending", [](auto* f) { f->dbcb_Confirm->setItemIndex(2); }, {"{T1}"}},
        {"every site of divido's",
         [](auto* f) { f->DBLookupComboboxEh1->setText(QString()); },
         {"{T1}", "{T2}", "{T3}", "{T4}", "{T6}"}},
        {"category 转出",
         [](auto* f) {
             f->DBLookupComboboxEh1->setText(QString());
             // Chosen by its label, so the case doesn't depend on the position of 转出 in the list.
             f->cbbSumNameDetail->setItemIndex(f->cbbSumNameDetail->findText(u"转出"_s));
         },
         {"{T1}", "{T3}"}},
        {"by bill code: every type, confirmed or not",
         [](auto* f) {
             // A bill code lifts the limit to transfer types: {T5} appears here and in none of the
             // cases by date.
             f->InputList1->CheckBox1->setChecked(true);
             f->InputList1->Memo1->setPlainText(u"TB1"_s);
         },
         {"{T1}", "{T5}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_BalanceTranQry* form = openTranQry();
        c.set(form);
        form->QueryButton()->click();
        EXPECT_EQ(guidsOf(form->cdsDetail), c.expected);
        EXPECT_EQ(env->messageTexts(), QStringList());
    }
    Tfrm_BalanceTranQry* form = openTranQry();
    EXPECT_EQ(form->cbbSumNameDetail->items(), (QStringList{u"全部"_s, u"转出"_s, u"转入"_s}));
    EXPECT_EQ(form->DBComboBoxEh1->items(),
              (QStringList{u"全部"_s, u"转出"_s, u"转入"_s, u"中心转出"_s, u"中心转入"_s}));
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView2->DataViewGrid;
    const int confirmColumn = grid->columnOfField(u"BL_CONFIRM"_s);
    // A missing column must stop the test here, since the index is used to access the grid's
    // columns next.
    ASSERT_GE(confirmColumn, 0);
    EXPECT_EQ(grid->column(confirmColumn).title, u"结算中心确认|确认"_s);
    EXPECT_TRUE(grid->column(confirmColumn).readOnly);
    // Fills the cell parameters by hand and calls the grid's handler directly, so no painting is
    // needed. It leaves the cursor of cdsDetail on the row it looked up, which is why {T1} is
    // located again before the edit below.
    const auto colourOf = [&](const char* guid) {
        EXPECT_TRUE(form->cdsDetail->locate(u"GUID"_s, QString::fromLatin1(guid)));
        platform::DBGridCellParams p;
        p.dataSet = form->cdsDetail;
        p.row = form->cdsDetail->currentRow();
        form->DataView2DataViewGridGetCellParams(p);
        return p.foreground;
    };
    EXPECT_EQ(colourOf("{T1}"), QColor(Qt::green)) << "pending, not audited";
    EXPECT_EQ(colourOf("{T4}"), QColor(Qt::red)) << "confirmed, not audited";
    // divido audits T1 as its site: blue, and the mark is saved.
    ASSERT_TRUE(form->cdsDetail->locate(u"GUID"_s, u"{T1}"_s));
    // The mark is posted to the data set alone at first, and the row turns blue from that; the
    // database gets it with the save.
    form->cdsDetail->edit();
    form->cdsDetail->setValue(u"BL_SITE"_s, 1);
    form->cdsDetail->post();
    EXPECT_EQ(colourOf("{T1}"), QColor(Qt::blue));
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);
    // Read from the database rather than from the form, to show that the save arrived there and
    // left the confirmation at 0.
    EXPECT_EQ(env->scalar(u"select BL_SITE from tab_balance_detail where guid='{T1}'"_s).toInt(), 1);
    EXPECT_EQ(env->scalar(u"select BL_CONFIRM from tab_balance_detail where guid='{T1}'"_s).toInt(), 0)
        << "this form confirms nothing";
}

// At the finance center 上海 the list holds every site of its subtree, the second-level site
// 子站 (whose superior 甲站 is no center) too; at its own superior's it would be its own account.
TEST_F(VariantsTest, TransferQueryAtTheFinanceCenterListsSecondLevelSites) {
    // Replaces the login from SetUp, and has to come before the form is opened.
    env->login(financeLogin());
    Tfrm_BalanceTranQry* form = openTranQry();
    EXPECT_EQ(form->DBLookupComboboxEh1->text(), QString()) << "a finance center starts with every site";
    EXPECT_TRUE(form->DBLookupComboboxEh1->isEnabled());
    form->QueryButton()->click();
    EXPECT_EQ(guidsOf(form->cdsDetail), (QStringList{"{T1}", "{T2}", "{T3}", "{T4}", "{T6}"}));
    // Asks for the sites that lie under divido, so {T1} and {T4}, which belong to divido's own
    // account, drop out of the five.
    form->DBLookupComboboxEh9->setText(u"divido"_s);
    form->QueryButton()->click();
    EXPECT_EQ(guidsOf(form->cdsDetail), (QStringList{"{T2}", "{T3}", "{T6}"})) << "the sites under divido";
    EXPECT_EQ(env->messageTexts(), QStringList());
}

}  // namespace
