// The center business report on a real database: its statements against the corpus shapes, the
// computed columns (customer fee less the discount, the booked fees, each empty taken as 0), the
// scope of a login other than the head office in both modes, the filters, footers and messages.
#include "formtest/formtestenvironment.h"
#include "formtest/workpanelcheck.h"

#include "corpus.h"
#include "customerpagelookup.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "udm_GlobalData.h"
#include "ufrm_CenterQuey.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Today's date with the given time, in the text form the fixture's dates use; rows dated this way
// fall in the range the form opens with.
QString day(const char* time) {
    return QDate::currentDate().toString(u"yyyy-MM-dd") + u' ' + QLatin1String(time);
}

// B1 scanned at 甲站 (charge 100, discount 20, fees 5 + 3); B2 scanned at 上海 (no charge,
// discount 7, no fees booked); B3 scanned at 乙站 for a customer with a quote (charge 50,
// no discount, fuel 2.5); B4 of another day.
QString waybills() {
    // arg() fills every %1 at once, so B1 to B3 share one send time of today while B4 keeps its
    // fixed date. B2 has no row in TAB_ACCOUNT_LIST, and the NULL amounts are there to test that
    // an empty value counts as 0.
    return QStringLiteral(
               "INSERT INTO TAB_BILL (BILL_CODE, SEND_SITE, SEND_DATE, CUSTOMER_NAME, CUSTOMER_CODE, DISPATCH_SITE, "
               "PAYMENT_TYPE, CUSTOMER_FEE, FAVORABLE_FEE, PIECE_NUMBER, SCAN_SITE, SERVICMODE) VALUES "
               "('B1','甲站','%1','客户A','C1','丙站','现金',100,20,2,'甲站','01'),"
               "('B2','甲站','%1','客户A','C1','voziva','月结',NULL,7,1,'上海','01'),"
               "('B3','乙站','%1','O''Brien物流','C2','丙站','现金',50,NULL,3,'乙站','02'),"
               "('B4','甲站','2020-01-01 10:00:00','客户A','C1','丙站','现金',9,0,1,'甲站','01');\n"
               "INSERT INTO TAB_ACCOUNT_LIST (BILL_CODE, SCAN_SITE, TRANSFER_FEE, PAY_DISPATCH_FEE, FUEL_FEE) VALUES "
               "('B1','甲站',5,3,NULL),('B3','乙站',NULL,NULL,2.5),('B4','甲站',1,1,1);\n"
               "INSERT INTO TAB_SERVICMODE (SERVIC_CODE, SERVIC_NAME) VALUES ('01','标准快运'),('02','定时达');\n"
               "INSERT INTO TAB_PAY_MODE (MODE_CODE, MODE_NAME) VALUES ('1','现金'),('2','月结');\n")
        .arg(day("10:00:00"));
}

// start() is called by the tests and not by SetUp, because each picks its own login. The form then
// works on the waybills above, and the helpers read its dataset cds.
class CenterQueyTest : public ::testing::Test {
protected:
    void start(const FormTestEnvironment::Login& login) {
        env = std::make_unique<FormTestEnvironment>(waybills());
        // The login comes before the form is made, since the form is to open its lists and set its
        // scope under it.
        env->login(login);
        env->host().show();
        env->host().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&env->host()));
        form = new Tfrm_CenterQuey;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
    }
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        // Answers are queued before the message appears, so one left over means an expected
        // message never came.
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        env.reset();
    }
    QStringList bills() const {
        QStringList out;
        // A closed dataset gives the same empty list as a query without hits; a test that must
        // tell them apart checks active() as well.
        if (!form->cds->active()) return out;
        for (int row = 0; row < form->cds->recordCount(); ++row)
            out << form->cds->valueAt(row, form->cds->fieldIndex(u"BILL_CODE"_s)).toString();
        // Sorted, so the expectations do not depend on the order the query returns.
        out.sort();
        return out;
    }
    QVariant cell(const QString& bill, const char* field) {
        for (int row = 0; row < form->cds->recordCount(); ++row)
            if (form->cds->valueAt(row, form->cds->fieldIndex(u"BILL_CODE"_s)).toString() == bill)
                return form->cds->valueAt(row, form->cds->fieldIndex(QLatin1String(field)));
        return u"<missing>"_s;
    }
    // The owned sites of the corpus samples in place of the login's.
    void corpusOwnedSites() {
        // This replaces what the login put there, so it must follow start() and precede the query
        // text. The dataset is rebuilt with one column and filled in the corpus's order, which the
        // comparison depends on.
        platform::ClientDataSet* owned = dm_GlobalData->loginSiteOwner;
        owned->close();
        owned->createDataSet({{u"site_name"_s}});
        for (const char16_t* s :
             {u"杭州二级财务中心", u"杭州分拨中心", u"杭州西湖网点", u"杭州滨江网点", u"西湖二级网点"}) {
            owned->append();
            owned->setValue(u"site_name"_s, QString::fromUtf16(s));
            owned->post();
        }
    }
    void corpusDay() {
        form->DBDateTimeEditEh3->setText(u"2014-06-01 00:00:00"_s);
        form->DBDateTimeEditEh4->setText(u"2014-06-01 23:59:59"_s);
    }

    std::unique_ptr<FormTestEnvironment> env;
    Tfrm_CenterQuey* form = nullptr;
};

TEST_F(CenterQueyTest, StatementsAreTheCorpusShapes) {
    start(FormTestEnvironment::centerLogin());
    corpusOwnedSites();
    corpusDay();
    // BillQueryText takes a finished SQL list, brackets and quotes included, so the numbers stand
    // in the order of the corpus entry.
    EXPECT_EQ(form->BillQueryText(u"('HZ1000000003','HZ1000000002','HZ1000000001')"_s),
              CorpusStatement(u"centerreport.bills"_s));
    EXPECT_EQ(form->DateQueryText(), CorpusStatement(u"centerreport.dates"_s));
    form->DBLookupComboboxEh5->setText(u"杭州分拨中心"_s);
    form->DBLookupComboboxEh1->setText(u"杭州某某贸易公司"_s);
    form->DBLookupComboboxEh2->setText(u"现金"_s);
    form->DBComboBoxEh1->setItemIndex(1);
    form->DBLookupComboboxEh4->setText(u"杭州分拨中心"_s);
    form->customer_code->setText(u"C0001"_s);
    form->DBLookupComboboxEh6->setText(u"广州分拨中心"_s);
    EXPECT_EQ(form->DateQueryText(), CorpusStatement(u"centerreport.dates.filters"_s));
    EXPECT_EQ(form->cds_paymentType->commandText(), CorpusStatement(u"centerreport.payment_types"_s));
    EXPECT_EQ(form->cds_site->commandText(), CorpusStatement(u"centerreport.centers"_s));
}

TEST_F(CenterQueyTest, HeadquartersStatementsHaveNoScope) {
    start(FormTestEnvironment::headquartersLogin());
    corpusDay();
    // The list is SQL already, so its quote arrives doubled; the fields below take plain text, and
    // DateQueryText has to double theirs.
    EXPECT_EQ(form->BillQueryText(u"('HZ''0001','HZ1000000001')"_s), CorpusStatement(u"centerreport.bills.revu"_s));
    form->DBLookupComboboxEh1->setText(u"O'Brien物流"_s);
    form->DBComboBoxEh1->setItemIndex(2);
    form->DBLookupComboboxEh4->setText(u"广州O'Neill网点"_s);
    form->DBLookupComboboxEh5->setText(u"revu"_s);
    EXPECT_EQ(form->DateQueryText(), CorpusStatement(u"centerreport.dates.quoted"_s))
        << "revu as sending site drops the filter";
}

TEST_F(CenterQueyTest, ComputedColumnsAndTheScopeOfACenter) {
    start(FormTestEnvironment::centerLogin());
    // With the dates untouched the query covers today, which leaves out B4.
    form->QueryButton()->click();
    EXPECT_EQ(bills(), (QStringList{u"B1"_s, u"B3"_s})) << "B2 was scanned outside divido's sites";
    // 100 less the discount of 20.
    EXPECT_DOUBLE_EQ(cell(u"B1"_s, "Customer_fee").toDouble(), 80);
    // 5 + 3, with the empty fuel fee taken as 0.
    EXPECT_DOUBLE_EQ(cell(u"B1"_s, "sumRec").toDouble(), 8);
    EXPECT_DOUBLE_EQ(cell(u"B3"_s, "Customer_fee").toDouble(), 50) << "no discount counts as 0";
    EXPECT_DOUBLE_EQ(cell(u"B3"_s, "sumRec").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(cell(u"B1"_s, "TRANSFER_FEE1").toDouble(), 5);
    EXPECT_EQ(cell(u"B1"_s, "SERVIC_NAME").toString(), u"标准快运"_s);
    EXPECT_EQ(cell(u"B1"_s, "SUPERIOR_SITE").toString(), u"divido"_s);
    EXPECT_EQ(cell(u"B1"_s, "dis_center").toString(), u"divido"_s);
    const platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // The footers add up the two rows shown: 2 + 3 pieces, 80 + 50 customer fee and 8 + 2.5 booked
    // fees.
    EXPECT_EQ(grid->footerText(grid->columnOfField(u"PIECE_NUMBER"_s), 0), u"总件数5"_s);
    EXPECT_EQ(grid->footerText(grid->columnOfField(u"Customer_fee"_s), 0), u"总费用130.00"_s);
    EXPECT_EQ(grid->footerText(grid->columnOfField(u"sumRec"_s), 0), u"总费用10.50"_s);

    // The waybill mode keeps the scope (by the waybill's scanning site) and ignores the filters.
    form->InputList1->CheckBox1->setChecked(true);
    form->InputList1->Memo1->setPlainText(u"B1\nB2\nB3\nB4"_s);
    // A customer that matches nothing: if the filter were applied the list would be empty. B4
    // appearing shows that the date range is left out as well, while B2 stays hidden by the scope.
    form->DBLookupComboboxEh1->setText(u"没有这个客户"_s);
    form->QueryButton()->click();
    EXPECT_EQ(bills(), (QStringList{u"B1"_s, u"B3"_s, u"B4"_s}));
}

TEST_F(CenterQueyTest, OpensWithItsListsAndFoldsItsPanel) {
    start(FormTestEnvironment::centerLogin());
    EXPECT_EQ(form->DBDateTimeEditEh3->text(), QDate::currentDate().toString(u"yyyy-MM-dd") + u" 00:00:00"_s);
    EXPECT_EQ(form->DBDateTimeEditEh4->text(), QDate::currentDate().toString(u"yyyy-MM-dd") + u" 23:59:59"_s);
    EXPECT_EQ(form->DBComboBoxEh1->text(), u"全部"_s);
    // Matches the two rows waybills() puts in TAB_PAY_MODE.
    EXPECT_EQ(form->cds_paymentType->recordCount(), 2);
    EXPECT_EQ(form->cds_site->recordCount(), 1) << "the centers";
    EXPECT_EQ(form->QueryButton(), form->Button1);
    EXPECT_EQ(form->CurrentDataSet(), form->cds);
    ExpectWorkPanelFoldsOver(form->Panel1, form->WorkPanel1, form->DataView1);
}

TEST_F(CenterQueyTest, HeadquartersSeesEveryScanAndEmptiesCountAsZero) {
    start(FormTestEnvironment::headquartersLogin());
    form->QueryButton()->click();
    EXPECT_EQ(bills(), (QStringList{u"B1"_s, u"B2"_s, u"B3"_s}));
    // The missing charge is taken as 0 and the discount of 7 still comes off.
    EXPECT_DOUBLE_EQ(cell(u"B2"_s, "Customer_fee").toDouble(), -7) << "no charge counts as 0";
    EXPECT_DOUBLE_EQ(cell(u"B2"_s, "sumRec").toDouble(), 0) << "no fees booked";
    EXPECT_FALSE(cell(u"B2"_s, "sumRec").isNull());
}

TEST_F(CenterQueyTest, FiltersFindExactlyTheirWaybills) {
    start(FormTestEnvironment::headquartersLogin());
    // One filter per case, against the three waybills of today. 甲站 and 乙站 lie below divido, so
    // that choice finds all three although none was sent from divido itself; the customer "%" must
    // match as plain text and find nothing.
    const struct {
        const char* name;
        std::function<void(Tfrm_CenterQuey*)> set;
        QStringList expected;
    } cases[] = {
        {"customer with a quote", [](auto* f) { f->DBLookupComboboxEh1->setText(u"O'Brien物流"_s); }, {u"B3"_s}},
        {"customer code", [](auto* f) { f->customer_code->setText(u"C1"_s); }, {u"B1"_s, u"B2"_s}},
        {"payment type", [](auto* f) { f->DBLookupComboboxEh2->setText(u"月结"_s); }, {u"B2"_s}},
        {"营业部", [](auto* f) { f->DBComboBoxEh1->setItemIndex(2); }, {u"B3"_s}},
        {"sending site and below",
         [](auto* f) { f->DBLookupComboboxEh5->setText(u"divido"_s); },
         {u"B1"_s, u"B2"_s, u"B3"_s}},
        {"one sending site", [](auto* f) { f->DBLookupComboboxEh5->setText(u"乙站"_s); }, {u"B3"_s}},
        {"destination center", [](auto* f) { f->DBLookupComboboxEh6->setText(u"上海"_s); }, {u"B2"_s}},
        {"no such customer", [](auto* f) { f->DBLookupComboboxEh1->setText(u"%"_s); }, {}},
    };
    for (const auto& c : cases) {
        // One form serves the whole table, so the filter of the previous case has to go first. A
        // new case that uses another field, such as DBLookupComboboxEh4, needs its own reset here.
        form->DBLookupComboboxEh1->setText(QString());
        form->customer_code->setText(QString());
        form->DBLookupComboboxEh2->setText(QString());
        form->DBComboBoxEh1->setItemIndex(0);
        form->DBLookupComboboxEh5->setText(QString());
        form->DBLookupComboboxEh6->setText(QString());
        c.set(form);
        form->QueryButton()->click();
        EXPECT_EQ(bills(), c.expected) << c.name;
    }
}

TEST_F(CenterQueyTest, EveryMessage) {
    start(FormTestEnvironment::centerLogin());
    // A first good query opens the dataset, so that the checks below can see it being closed.
    form->QueryButton()->click();
    ASSERT_TRUE(form->cds->active());
    form->InputList1->CheckBox1->setChecked(true);
    // Queued before the click, because the message appears during it.
    env->answer(platform::MessageService::Button::Ok);
    form->QueryButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：没有输入任何运单编号！"_s);
    EXPECT_FALSE(form->cds->active()) << "the result stays closed";
    QStringList many;
    // One more than the 800 allowed, and different numbers, X0 to X800.
    for (int i = 0; i < 801; ++i) many << QStringLiteral("X%1").arg(i);
    form->InputList1->Memo1->setPlainText(many.join(u'\n'));
    env->answer(platform::MessageService::Button::Ok);
    form->QueryButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：您输入了\"801\"个单号，最多只能输入\"800\"个单号！"_s);
    EXPECT_FALSE(form->cds->active());
    // Back to the date mode, which the range checks below belong to.
    form->InputList1->CheckBox1->setChecked(false);
    // The first range ends before it starts. The second is just over the limit: 31 days from 1 May
    // is 1 June, and 2 June makes 32.
    const struct {
        QString start, end, message;
    } ranges[] = {
        {u"2024-06-02 00:00:00"_s, u"2024-06-01 23:59:59"_s, u"详细：结束日期不能比开始日期还早！"_s},
        {u"2024-05-01 00:00:00"_s, u"2024-06-02 00:00:00"_s, u"详细：结束日期不能超过开始日期\"31\"天！"_s},
    };
    for (const auto& r : ranges) {
        form->DBDateTimeEditEh3->setText(r.start);
        form->DBDateTimeEditEh4->setText(r.end);
        env->answer(platform::MessageService::Button::Ok);
        form->QueryButton()->click();
        EXPECT_EQ(env->lastMessage(), r.message);
    }
}

}  // namespace
