// The recharge entry forms against a real database: what they do differently from the detail
// entry (type list, the fallback site list and its center, the exchange right, the sign rule)
// and their statement texts.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "uentrydetail.h"
#include "ufrm_InputBalanceDetail2.h"
#include "ufrm_InputBalanceDetail3.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QFile>

using platform::DataSetState;

namespace {

// Recharge types (one closed to hand entry, one a charge), 丙站 without accounts of its own but
// with a subordinate site 丙一 that has an account at 上海, and 丙站's exchange right off.
const QString Extra = QStringLiteral(
    "INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES "
    "('手工充值', '充值', '充值', 1, 1, 3), ('充值扣回', '充值', '充值', 0, 0, 4);"
    "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, BL_EXCHANGE) VALUES "
    "('丙一', '100013', '二级网点', '丙站', '上海', 1);"
    "UPDATE TAB_SITE SET BL_EXCHANGE = 1 WHERE SITE_NAME = 'divido';"
    "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
    " BL_JUDGE_WATCH, BL_NOT_NOTICE) VALUES ('上海', '丙一', 1, '2023-03-04 09:30:00', 0, 0, 1, 0);");

// The site that owns no account in the test data. Logging in as it drives the forms into their
// fallback list, and its exchange right is off.
const FormTestEnvironment::Login BingSite{QStringLiteral("丙站"), QStringLiteral("3001"), QStringLiteral("丙站出纳")};

// Returns the statement stored under a tag in the corpus file. The statement must fill exactly the
// one line after its marker. Failures come back as bracketed texts instead of an exception, so a
// comparison fails with the reason in its output.
QString corpus(const QString& tag) {
    QFile file(QStringLiteral(STATEMENT_CORPUS));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<no corpus>");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Stops one line early so that lines[i + 1] exists; a marker on the very last line therefore
    // counts as no entry. The space appended to the tag keeps inputdetail3.site_list from matching
    // the marker of inputdetail3.site_list.fallback.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("-- @@ ") + tag + u' ')) return lines[i + 1];
    return QStringLiteral("<no entry ") + tag + u'>';
}

// Walks the data set with its own cursor and leaves it at the end, so a caller that needs a
// current record must position it again. Sorting makes the comparison independent of the order the
// query delivers.
QStringList siteNames(platform::ClientDataSet* list) {
    QStringList names;
    for (list->first(); !list->eof(); list->next()) names << list->asString(QStringLiteral("site_name"));
    names.sort();
    return names;
}

// Fills a new row but leaves it unposted, so that the caller can check whether tryPost accepts it.
// A template because the two entry forms are used here through nothing more than their cds member.
template <class Form>
void typeRow(Form* form, const QString& site, const QString& type, double money) {
    form->cds->append();
    form->cds->setValue(QStringLiteral("SITE_NAME"), site);
    form->cds->setValue(QStringLiteral("BALANCE_TYPE"), type);
    form->cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), money);
}

class RechargeEntryTest : public FormTest {};

TEST_F(RechargeEntryTest, TheCenterOffersItsAccountsAndEveryRechargeType) {
    start(FormTestEnvironment::centerLogin(), Extra);
    auto* form = open<Tfrm_InputBalanceDetail2>();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("结算充值录入"));
    EXPECT_FALSE(form->SiteFallback);
    EXPECT_EQ(siteNames(form->cdsAccount), (QStringList{QStringLiteral("甲站")}));
    // The list is compared in order: 手工充值 has SORT_ORDER 3 and 充值扣回 has 4. The latter appears
    // although its BL_INPUT is 0.
    EXPECT_EQ(form->DBComboBoxEh1->items(), (QStringList{QStringLiteral("手工充值"), QStringLiteral("充值扣回")}))
        << "recharge types whatever their hand-entry flag";
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("cbbBALANCE_SUM_Name")), nullptr);

    // 充值扣回 has BL_INC 0, so it counts as a charge: 30 is typed and -30 must be in the row after
    // posting.
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("充值扣回"), 30);
    ASSERT_TRUE(form->cds->tryPost());
    EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), -30) << "a charge is made negative";
    EXPECT_EQ(form->cds->asString(QStringLiteral("CENTER_NAME")), QStringLiteral("divido"));
    // The answer has to be queued before the click, because the message box opens and closes
    // inside Button1Click.
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    // Reads the account back from the database, so the saved row must have reached the balance:
    // 1470 is what 1500 leaves after the -30 row.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select confirm_money from tab_balance_account where center_name='divido'"
                                           " and site_name='甲站'"))
                         .toDouble(),
                     1470.0);
}

TEST_F(RechargeEntryTest, ASiteWithoutAccountsEntersForItsSubordinatesAtTheFinanceCenter) {
    start(BingSite, Extra);
    auto* form = open<Tfrm_InputBalanceDetail2>();
    // 丙站 has no account, so the form lists the sites whose SUPERIOR_SITE is 丙站; in the test data
    // that is 丙一.
    EXPECT_TRUE(form->SiteFallback);
    EXPECT_EQ(siteNames(form->cdsAccount), (QStringList{QStringLiteral("丙一")}));
    EXPECT_EQ(form->cdsAccount->commandText(),
              entrydetail::SiteQuery(QStringLiteral("上海"), false, QStringLiteral("丙站")));
    // The sign rule works the other way for a type with BL_INC 1: -80 is typed, and the balance at
    // the end of the test is 80.
    typeRow(form, QStringLiteral("丙一"), QStringLiteral("手工充值"), -80);
    ASSERT_TRUE(form->cds->tryPost());
    // Two different origins meet in the row: the center is the finance center 上海, where the
    // account of 丙一 lies, while BALANCE_SITE is the site that is logged in.
    EXPECT_EQ(form->cds->asString(QStringLiteral("CENTER_NAME")), QStringLiteral("上海"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_SITE")), QStringLiteral("丙站"));
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select confirm_money from tab_balance_account where center_name='上海'"
                                           " and site_name='丙一'"))
                         .toDouble(),
                     80.0);
}

TEST_F(RechargeEntryTest, WithoutTheExchangeRightNoRowPosts) {
    start(BingSite, Extra);
    auto* form = open<Tfrm_InputBalanceDetail3>();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("结算充值录入(站点)"));
    EXPECT_EQ(form->Center, QStringLiteral("上海"));
    // Even an empty row meets the right first, before the site check.
    form->cds->append();
    env->answer(Button::Ok);
    EXPECT_FALSE(form->cds->tryPost());
    EXPECT_EQ(lastMessage(), Tfrm_InputBalanceDetail3::NoExchangeRight);
    // The refused post leaves the row in insert state, so the values below go into the same row
    // without another append.
    EXPECT_EQ(form->cds->state(), DataSetState::Insert);
    form->cds->setValue(QStringLiteral("SITE_NAME"), QStringLiteral("丙一"));
    form->cds->setValue(QStringLiteral("BALANCE_TYPE"), QStringLiteral("手工充值"));
    form->cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), 10.0);
    // The second attempt needs its own queued answer. With site, type and money filled in, the
    // same message shows that the missing right is the reason and not an incomplete row.
    env->answer(Button::Ok);
    EXPECT_FALSE(form->cds->tryPost());
    EXPECT_EQ(lastMessage(), Tfrm_InputBalanceDetail3::NoExchangeRight);
}

TEST_F(RechargeEntryTest, WithTheExchangeRightChargesKeepTheirTypedSign) {
    start(FormTestEnvironment::centerLogin(), Extra);
    auto* form = open<Tfrm_InputBalanceDetail3>();
    // The center is 上海 even though divido is logged in, unlike the first form, whose rows carried
    // divido as their center.
    EXPECT_EQ(form->cdsAccount->commandText(), entrydetail::SiteQuery(QStringLiteral("上海"), true));
    EXPECT_FALSE(form->SiteFallback);
    EXPECT_EQ(siteNames(form->cdsAccount), (QStringList{QStringLiteral("divido"), QStringLiteral("丙一")}))
        << "voziva lacks the exchange right";
    struct Case {
        QString type;
        double typed, stored;
    };
    // The first form turned a charge of 30 into -30. Here a charge keeps 30 or -30 as typed, while
    // a recharge typed as -20 still becomes 20.
    for (const Case& c : QList<Case>{{QStringLiteral("充值扣回"), 30, 30},
                                     {QStringLiteral("充值扣回"), -30, -30},
                                     {QStringLiteral("手工充值"), -20, 20}}) {
        // The previous pass has posted its row, so the append inside starts a fresh one. Nothing
        // is saved in this test; the checks read the posted rows in the data set.
        typeRow(form, QStringLiteral("甲站"), c.type, c.typed);
        ASSERT_TRUE(form->cds->tryPost()) << c.type.toStdString();
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), c.stored);
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CUR_MONEY")), c.stored);
        EXPECT_EQ(form->cds->asString(QStringLiteral("CENTER_NAME")), QStringLiteral("上海"));
    }
}

// Needs no database or form, hence the plain TEST. The texts are compared character by character,
// so center and site must be the names the corpus statements were written with, and a change to
// SiteQuery's wording or spacing has to be made in the corpus too.
TEST(RechargeEntryStatements, AreTheCorpusTexts) {
    const QString center = QStringLiteral("杭州二级财务中心");
    const QString site = QStringLiteral("杭州西湖网点");
    EXPECT_EQ(entrydetail::SiteQuery(center, false, site), corpus(QStringLiteral("inputdetail2.site_list.fallback")));
    EXPECT_EQ(entrydetail::SiteQuery(center, true), corpus(QStringLiteral("inputdetail3.site_list")));
    EXPECT_EQ(entrydetail::SiteQuery(center, true, site), corpus(QStringLiteral("inputdetail3.site_list.fallback")));
}

}  // namespace
