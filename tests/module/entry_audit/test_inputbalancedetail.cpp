// Settlement detail entry against a real database: the checks before a post with their
// messages and focus, the sign rule, the defaults of new rows, a save where the database
// refuses one row (that row comes back, the others are booked once) and the statement texts.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "udm_GlobalData.h"
#include "ufrm_InputBalanceDetail.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QFile>

using platform::DataSetState;

namespace {

// A second sum name, a credit type, a site that left the network with an open account, and
// 丙站 with an open account too (乙站's account stays disabled: the database refuses its rows).
const QString Extra = QStringLiteral(
    "INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES "
    "('返还中转费', '中转费', '中转费', 1, 1, 3), ('违规罚款', '罚款', '罚款', 1, 0, 4), ('内部调整', '罚款', '罚款', "
    "0, 1, 5);"
    "UPDATE TAB_SITE SET BL_NOT_INPUT = 1 WHERE SITE_NAME = '戊站';"
    "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
    " BL_JUDGE_WATCH, BL_NOT_NOTICE) VALUES ('divido', '丙站', 1, '2023-03-04 09:30:00', 0, 0, 1, 0),"
    " ('divido', '戊站', 1, '2023-03-04 09:30:00', 0, 0, 1, 0);");

// The entry header is a line "-- @@ tag ...", and the line right after it is the whole expected
// text. The space appended to the tag keeps "inputdetail.site_list" from matching the header of
// "inputdetail.site_list.quoted". A missing file or entry yields a marker in angle brackets, so
// the comparison fails with a readable reason instead of meeting an empty string.
QString corpus(const QString& tag) {
    QFile file(QStringLiteral(STATEMENT_CORPUS));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<no corpus>");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Stops one short of the end because a match returns the following line; a header on the very
    // last line counts as not found.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("-- @@ ") + tag + u' ')) return lines[i + 1];
    return QStringLiteral("<no entry ") + tag + u'>';
}

// Rows are typed through the form's data set, while detailCount and scalar read the database. A
// test can therefore tell a row that is merely pending in cds from one that was really stored.
class InputBalanceDetailTest : public FormTest {
protected:
    // The extra rows have to be in the database before the form opens, because its site list and
    // sum names are already filled once open returns.
    Tfrm_InputBalanceDetail* openForm() {
        start(FormTestEnvironment::centerLogin(), Extra);
        return open<Tfrm_InputBalanceDetail>();
    }
    // A row as the clerk types it, through the data set the boxes write to.
    static void typeRow(Tfrm_InputBalanceDetail* form, const QString& site, const QString& type, const QVariant& money,
                        const QString& remark = QString()) {
        // The row is left in Insert on purpose: each test decides whether it is posted by tryPost,
        // by the save button or by Enter in the remark.
        form->cds->append();
        form->cds->setValue(QStringLiteral("SITE_NAME"), site.isEmpty() ? QVariant() : QVariant(site));
        // An empty type is written as null rather than skipped, since append has already put a
        // default type into the row and the check for a missing type would otherwise never fire.
        form->cds->setValue(QStringLiteral("BALANCE_TYPE"), type.isEmpty() ? QVariant() : QVariant(type));
        form->cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), money);
        if (!remark.isEmpty()) form->cds->setValue(QStringLiteral("REMARK"), remark);
    }
    // Counts stored rows with the source and balancing site that new rows get by default. The site
    // name goes into the SQL unescaped, so it must not contain an apostrophe. For 甲站 the fixture
    // already holds two such rows, which is the baseline in the tests below.
    qint64 detailCount(const QString& site) {
        return scalar(
                   QStringLiteral("select count(*) from tab_balance_detail where site_name='%1' and source_type='用户'"
                                  " and balance_site='divido'")
                       .arg(site))
            .toLongLong();
    }
};

TEST_F(InputBalanceDetailTest, OpensWithTheSitesOfOpenAccountsAndTheSumNamesInOrder) {
    auto* form = openForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("结算明细录入"));
    QStringList sites;
    for (form->cdsAccount->first(); !form->cdsAccount->eof(); form->cdsAccount->next())
        sites << form->cdsAccount->asString(QStringLiteral("site_name"));
    // Sorted so that the test pins which sites are listed, not the order the query returns them
    // in.
    sites.sort();
    // 戊站 is listed although it has left the network: the open account decides, and the network
    // flag is dealt with at the post. 乙站 is missing because its account is disabled.
    EXPECT_EQ(sites, (QStringList{QStringLiteral("丙站"), QStringLiteral("戊站"), QStringLiteral("甲站")}));
    // 存款 and 内部调整 are closed to hand entry; 内部调整 alone would not bring 罚款 twice.
    QStringList names;
    // Both 收中转费 and 返还中转费 belong to 中转费, yet the name may appear just once.
    for (int i = 0; i < form->cbbBALANCE_SUM_Name->count(); ++i) names << form->cbbBALANCE_SUM_Name->itemText(i);
    EXPECT_EQ(names, (QStringList{QStringLiteral("中转费"), QStringLiteral("罚款")}));
    // No name is preselected on opening; the first append picks one.
    EXPECT_TRUE(form->cbbBALANCE_SUM_Name->currentText().isEmpty());
    EXPECT_TRUE(form->DBLookupComboboxEh3->isReadOnly());
    EXPECT_TRUE(form->DBEditEh2->isReadOnly());
    EXPECT_FALSE(dm_GlobalData->BalanceType->filtered()) << "the shared type list is never left filtered";
}

TEST_F(InputBalanceDetailTest, ChecksBeforeAPostShowTheirMessageAndFocusTheBox) {
    auto* form = openForm();
    struct Case {
        const char* what;
        QString site, type;
        QVariant money;
        QString message;
        // Null where the message is not tied to a box, in which case the focus is not checked.
        QWidget* focus;
    };
    // Apart from the first case, each row has a single fault, so the message can come from one
    // check alone. The first lacks both site and type and thereby fixes the order: the site is
    // asked for first.
    const QList<Case> cases{
        {"empty site before empty type", QString(), QString(), 10.0, Tfrm_InputBalanceDetail::SiteRequired,
         form->DBLookupComboboxEh3},
        {"empty type", QStringLiteral("甲站"), QString(), 10.0, Tfrm_InputBalanceDetail::TypeRequired,
         form->DBComboBoxEh1},
        {"no amount", QStringLiteral("甲站"), QStringLiteral("收中转费"), QVariant(),
         Tfrm_InputBalanceDetail::MoneyRequired, form->DBNumberEditEh2},
        {"zero amount", QStringLiteral("甲站"), QStringLiteral("收中转费"), 0.0, Tfrm_InputBalanceDetail::MoneyRequired,
         form->DBNumberEditEh2},
        {"unknown type", QStringLiteral("甲站"), QStringLiteral("不存在类"), 10.0,
         QStringLiteral("详细：结算类型\"不存在类\"不存在！"), nullptr},
    };
    for (const Case& c : cases) {
        typeRow(form, c.site, c.type, c.money);
        // The answer has to be ready before the post, because the message is shown while tryPost
        // is still running.
        env->answer(Button::Ok);
        EXPECT_FALSE(form->cds->tryPost()) << c.what;
        EXPECT_EQ(lastMessage(), c.message) << c.what;
        EXPECT_EQ(env->lastRecord()->icon, platform::MessageService::Icon::Warning) << c.what;
        EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("结算明细录入")) << c.what;
        if (c.focus) {
            EXPECT_TRUE(c.focus->hasFocus()) << c.what;
        }
        EXPECT_EQ(form->cds->state(), DataSetState::Insert) << c.what << ": the row stays in edit";
        // Dropping the rejected row lets the next case start from a fresh append and keeps the
        // change count at zero for the final check.
        form->cds->cancel();
    }
    EXPECT_EQ(form->cds->changeCount(), 0);
}

TEST_F(InputBalanceDetailTest, TheTypeDecidesTheSignAndANetworkLeaverIsOnlyANotice) {
    auto* form = openForm();
    // The typed sign is ignored: the amount's magnitude is kept and the type supplies the sign.
    // For 收中转费 both 50 and -50 are stored as -50, while the credit type 返还中转费 turns -50 into 50.
    struct Case {
        QString site, type;
        double typed, stored;
    };
    const QList<Case> cases{{QStringLiteral("甲站"), QStringLiteral("收中转费"), 50, -50},
                            {QStringLiteral("甲站"), QStringLiteral("收中转费"), -50, -50},
                            {QStringLiteral("丙站"), QStringLiteral("返还中转费"), -50, 50},
                            {QStringLiteral("丙站"), QStringLiteral("返还中转费"), 12.34, 12.34}};
    for (const Case& c : cases) {
        typeRow(form, c.site, c.type, c.typed);
        ASSERT_TRUE(form->cds->tryPost()) << c.type.toStdString() << c.typed;
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), c.stored);
        // The current amount has to follow the confirmed one after the sign has been applied, not
        // the number as typed.
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CUR_MONEY")), c.stored);
    }
    typeRow(form, QStringLiteral("戊站"), QStringLiteral("违规罚款"), 20.0);
    env->answer(Button::Ok);
    // Unlike the failed checks, this message does not stop the post: the row counts as the fifth
    // change after the four above.
    EXPECT_TRUE(form->cds->tryPost());
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：结算明细录入数据中网点【戊站】已退网，请确认！"));
    EXPECT_EQ(form->cds->changeCount(), 5);
}

TEST_F(InputBalanceDetailTest, NewRowsCarryTheDefaultsAndThePreviousType) {
    auto* form = openForm();
    // A date far from the local clock shows which clock each default uses: FINANCE_DATE must take
    // the server's day, BALANCE_DATE must not. It is set before append because the defaults are
    // filled in there.
    env->host().setServerDateTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)));
    form->cds->append();
    EXPECT_FALSE(form->DBLookupComboboxEh3->isReadOnly()) << "the boxes open while a row is typed";
    // Nothing was chosen before, so append falls back to the first sum name, which in turn fills
    // the type box.
    EXPECT_EQ(form->cbbBALANCE_SUM_Name->currentText(), QStringLiteral("中转费"));
    EXPECT_EQ(form->DBComboBoxEh1->items(), (QStringList{QStringLiteral("收中转费"), QStringLiteral("返还中转费")}));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_TYPE")), QStringLiteral("收中转费"))
        << "first type of the first name";
    const QString guid = form->cds->asString(QStringLiteral("GUID"));
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_TRUE(guid.startsWith(u'{') && guid.endsWith(u'}'));
    EXPECT_EQ(form->cds->asString(QStringLiteral("CENTER_NAME")), QStringLiteral("divido"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_SITE")), QStringLiteral("divido"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("SOURCE_TYPE")), QStringLiteral("用户"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_MAN")), QStringLiteral("分拨会计"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_MAN_CODE")), QStringLiteral("1001"));
    EXPECT_EQ(form->cds->asInteger(QStringLiteral("BL_CONFIRM")), 1);
    EXPECT_EQ(form->cds->asDateTime(QStringLiteral("FINANCE_DATE")).date(), QDate(2031, 5, 6));
    EXPECT_NE(form->cds->asDateTime(QStringLiteral("BALANCE_DATE")).date(), QDate(2031, 5, 6));

    // Choosing the other sum name refills the type box and takes its first type.
    form->cbbBALANCE_SUM_Name->setCurrentIndex(1);
    // 内部调整 also carries the name 罚款 but is closed to hand entry, so it must not be offered here.
    EXPECT_EQ(form->DBComboBoxEh1->items(), (QStringList{QStringLiteral("违规罚款")}));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_TYPE")), QStringLiteral("违规罚款"));
    // Site and amount have no usable default; without them the post below would be refused.
    form->cds->setValue(QStringLiteral("SITE_NAME"), QStringLiteral("甲站"));
    form->cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), 5.0);
    ASSERT_TRUE(form->cds->tryPost());
    EXPECT_TRUE(form->DBLookupComboboxEh3->isReadOnly());
    form->cds->append();
    // The second row repeats the type last used instead of returning to 收中转费, the first type of
    // the first name.
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_TYPE")), QStringLiteral("违规罚款"));
    EXPECT_NE(form->cds->asString(QStringLiteral("GUID")), guid);
    form->cds->cancel();
    EXPECT_EQ(form->cds->changeCount(), 1);
}

TEST_F(InputBalanceDetailTest, EnterInTheRemarkPostsAndStartsTheNextRow) {
    auto* form = openForm();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 8.0);
    form->DBEditEh2->setFocus();
    // Lets the focus change take effect before the keys are sent to the box.
    QApplication::processEvents();
    // The apostrophe and the double hyphen both have a meaning in SQL; as remark text they must
    // come through unchanged.
    QTest::keyClicks(form->DBEditEh2, QStringLiteral("O'Neill -- note"));
    QTest::keyClick(form->DBEditEh2, Qt::Key_Return);
    EXPECT_EQ(form->cds->changeCount(), 1);
    EXPECT_EQ(form->cds->state(), DataSetState::Insert) << "a further row is started";
    // Discards the row that Enter started, leaving the posted one to be located.
    form->cds->cancel();
    ASSERT_TRUE(form->cds->locate(QStringLiteral("SITE_NAME"), QStringLiteral("甲站")));
    EXPECT_EQ(form->cds->asString(QStringLiteral("REMARK")), QStringLiteral("O'Neill -- note"));
}

TEST_F(InputBalanceDetailTest, SaveWithNothingPostedSaysSoAndKeepsTheRowInEdit) {
    auto* form = openForm();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 8.0);
    env->answer(Button::Ok);
    // The row being typed is valid but not posted, so the change count is still zero. The save
    // reports that there is nothing to save before it tries to post the open row; otherwise this
    // row would be stored.
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：没有任何数据！"));
    EXPECT_EQ(form->cds->state(), DataSetState::Insert);
    EXPECT_EQ(detailCount(QStringLiteral("甲站")), 2);
}

TEST_F(InputBalanceDetailTest, ARowFailingItsCheckAtTheSaveSendsNothing) {
    auto* form = openForm();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 8.0);
    ASSERT_TRUE(form->cds->tryPost());
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 0.0);
    env->answer(Button::Ok);
    // With one change pending the save gets past the empty check and posts the open row first. Its
    // zero amount fails, and that stops the whole save, including the valid row before it.
    form->Button1Click();
    // Comparing the whole list proves that no success or failure message of the save itself
    // follows the failed check.
    EXPECT_EQ(env->messageTexts(), (QStringList{Tfrm_InputBalanceDetail::MoneyRequired}));
    EXPECT_EQ(form->cds->changeCount(), 1);
    EXPECT_EQ(detailCount(QStringLiteral("甲站")), 2);
}

TEST_F(InputBalanceDetailTest, SeveralRefusedRowsComeBackInTheirOrderAndTheFormFollowsOnce) {
    auto* form = openForm();
    // Refused and accepted rows alternate, so a restore that reversed or mixed the order would
    // show. 乙站 stands at positions 1, 3 and 5.
    const struct {
        QString site, remark;
        double money;
    } rows[] = {{QStringLiteral("乙站"), QStringLiteral("第一行"), 11.0},
                {QStringLiteral("甲站"), QStringLiteral("第二行"), 12.0},
                {QStringLiteral("乙站"), QStringLiteral("第三行"), 13.0},
                {QStringLiteral("丙站"), QStringLiteral("第四行"), 14.0},
                {QStringLiteral("乙站"), QStringLiteral("第五行"), 15.0}};
    QStringList refused;
    for (const auto& r : rows) {
        typeRow(form, r.site, QStringLiteral("收中转费"), r.money, r.remark);
        ASSERT_TRUE(form->cds->tryPost());
        // After the post the cursor is still on the new row, so its GUID can be noted in typing
        // order.
        if (r.site == QStringLiteral("乙站")) refused << form->cds->asString(QStringLiteral("GUID"));
    }
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), Tfrm_InputBalanceDetail::PartlySaved);

    ASSERT_EQ(form->cds->recordCount(), 3);
    QStringList back, remarks;
    for (form->cds->first(); !form->cds->eof(); form->cds->next()) {
        back << form->cds->asString(QStringLiteral("GUID"));
        remarks << form->cds->asString(QStringLiteral("REMARK"));
        EXPECT_EQ(form->cds->asString(QStringLiteral("SITE_NAME")), QStringLiteral("乙站"));
    }
    // The rows return with their original GUIDs, not with fresh ones from the defaults of a new
    // row.
    EXPECT_EQ(back, refused);
    EXPECT_EQ(remarks, (QStringList{QStringLiteral("第一行"), QStringLiteral("第三行"), QStringLiteral("第五行")}));
    // The returned rows are pending changes again, so another save would send them.
    EXPECT_EQ(form->cds->changeCount(), 3);
    EXPECT_EQ(detailCount(QStringLiteral("丙站")), 1);
    // Browsing again: the grid takes input, the boxes are locked and the controls hear of changes.
    EXPECT_TRUE(form->DataView1->DataViewGrid->isEnabled());
    EXPECT_TRUE(form->DBLookupComboboxEh3->isReadOnly());
    EXPECT_FALSE(form->cds->controlsDisabled());
    // Going into edit shows that the form reacts to state changes after the restore, which the
    // locked boxes alone would not prove.
    form->cds->edit();
    EXPECT_FALSE(form->DBLookupComboboxEh3->isReadOnly()) << "the form follows its state again";
    EXPECT_FALSE(form->DataView1->DataViewGrid->isEnabled());
    form->cds->cancel();
}

TEST_F(InputBalanceDetailTest, ARefusedRowComesBackAloneAndTheOthersAreBookedOnce) {
    auto* form = openForm();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 100.0, QStringLiteral("第一行"));
    ASSERT_TRUE(form->cds->tryPost());
    // 乙站's account at divido is disabled: the database refuses this row.
    typeRow(form, QStringLiteral("乙站"), QStringLiteral("返还中转费"), 30.0, QStringLiteral("第二行"));
    ASSERT_TRUE(form->cds->tryPost());
    // Noted before the save so that the returned row, and later the stored one, can be recognised
    // as the same record.
    const QString refusedGuid = form->cds->asString(QStringLiteral("GUID"));
    typeRow(form, QStringLiteral("丙站"), QStringLiteral("收中转费"), 7.25, QStringLiteral("第三行"));
    ASSERT_TRUE(form->cds->tryPost());

    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), Tfrm_InputBalanceDetail::PartlySaved);
    EXPECT_EQ(env->lastRecord()->icon, platform::MessageService::Icon::Warning);

    ASSERT_EQ(form->cds->recordCount(), 1);
    form->cds->first();
    EXPECT_EQ(form->cds->asString(QStringLiteral("GUID")), refusedGuid);
    EXPECT_EQ(form->cds->asString(QStringLiteral("SITE_NAME")), QStringLiteral("乙站"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("BALANCE_TYPE")), QStringLiteral("返还中转费"));
    // Still plus 30: the restore neither loses the amount nor flips its sign.
    EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), 30.0);
    EXPECT_EQ(form->cds->asString(QStringLiteral("REMARK")), QStringLiteral("第二行"));
    EXPECT_EQ(form->cds->changeCount(), 1) << "pending again, ready for another save";
    EXPECT_TRUE(form->LastBalanceType.isEmpty());

    EXPECT_EQ(detailCount(QStringLiteral("甲站")), 3) << "the fixture's two and this one";
    EXPECT_EQ(detailCount(QStringLiteral("乙站")), 0);
    EXPECT_EQ(detailCount(QStringLiteral("丙站")), 1);
    // Booked once: the accounts moved by exactly the accepted amounts.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select confirm_money from tab_balance_account where center_name='divido'"
                                           " and site_name='甲站'"))
                         .toDouble(),
                     1400.0);
    // Extra inserts this account without a current amount, so -7.25 is the single accepted debit;
    // booking it twice would give -14.50.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cur_money from tab_balance_account where center_name='divido'"
                                           " and site_name='丙站'"))
                         .toDouble(),
                     -7.25);
    // The remark finds the row in the database. Both amounts must have been stored with the debit
    // sign, and a count of 1 rules out a second copy.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tab_balance_detail where remark='第一行' and"
                                    " balance_confirm_money=-100 and balance_cur_money=-100 and bl_confirm=1"))
                  .toInt(),
              1);

    // Corrected to an open account, the row saves and the grid is empty.
    form->cds->edit();
    // Changing the site is enough, since type, amount and remark came back intact.
    form->cds->setValue(QStringLiteral("SITE_NAME"), QStringLiteral("丙站"));
    ASSERT_TRUE(form->cds->tryPost());
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(form->cds->recordCount(), 0);
    // Looked up by the GUID from before the first save: the corrected row keeps its identity
    // through refusal and second save.
    EXPECT_EQ(
        scalar(QStringLiteral("select site_name from tab_balance_detail where guid='%1'").arg(refusedGuid)).toString(),
        QStringLiteral("丙站"));
    // -7.25 from the first save plus 30 from this one gives 22.75. Had the second save sent the
    // accepted 丙站 row again, the result would be 15.50.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select confirm_money from tab_balance_account where center_name='divido'"
                                           " and site_name='丙站'"))
                         .toDouble(),
                     22.75);
}

TEST_F(InputBalanceDetailTest, StatementsAreTheCorpusTexts) {
    auto* form = openForm();
    // The texts are compared character by character, so even a change in spacing shows up here and
    // needs the corpus entry changed with it.
    EXPECT_EQ(form->cds->commandText(), corpus(QStringLiteral("inputdetail.entry_set")));
    EXPECT_EQ(Tfrm_InputBalanceDetail::AccountQuery(QStringLiteral("杭州二级财务中心")),
              corpus(QStringLiteral("inputdetail.site_list")));
    // A name with an apostrophe pins how the query quotes the centre it is given.
    EXPECT_EQ(Tfrm_InputBalanceDetail::AccountQuery(QStringLiteral("广州O'Neill网点")),
              corpus(QStringLiteral("inputdetail.site_list.quoted")));
    // Ties the tested function to the form: the account list in use is the same query built for
    // the login's centre.
    EXPECT_EQ(form->cdsAccount->commandText(), Tfrm_InputBalanceDetail::AccountQuery(QStringLiteral("divido")));
}

}  // namespace
