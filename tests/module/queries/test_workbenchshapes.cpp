// The statements the workbench, its variants and the site balance query send, byte for byte against the
// shapes of the statement corpus (tests/sql/corpus/statements.sql), for logins named as the
// corpus names them; each one is also run, so a shape the server refuses fails here too.
#include "formtest/formtestenvironment.h"

#include "frame_InputList.h"
#include "udm_GlobalData.h"
#include "ufrm_BalanceQuery.h"
#include "ufrm_BalanceQuery2.h"
#include "ufrm_BalanceTranQry.h"
#include "ufrm_BalanceTranQry1.h"
#include "ufrm_SiteBalanceQry.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Entries of a corpus file by id; trailing blanks dropped as the corpus runner drops them.
QMap<QString, QString> corpus(const QString& file) {
    QFile in(QStringLiteral(CORPUS_DIR "/") + file);
    // A file that does not open marks the test failed but does not leave the function, so the
    // caller gets an empty map.
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    QMap<QString, QString> out;
    QString id;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n')) {
        // The marker is six characters long, so mid(6) starts at the id and section keeps what
        // stands before the next blank: "-- @@ a.b note" gives "a.b".
        if (line.startsWith(u"-- @@ "_s)) {
            id = line.mid(6).section(u' ', 0, 0);
            // Touching the entry creates it, so an id with no text under it is still found by
            // contains(). A repeated id goes on filling the same entry.
            out[id];
        } else if (!id.isEmpty()) {
            // The newline goes in front of a line only when there is text already, so blank lines
            // directly after the marker vanish while blank lines further down stay. Lines before
            // the first marker have no id and are skipped.
            out[id] += (out[id].isEmpty() ? QString() : u"\n"_s) + line;
        }
    }
    for (QString& text : out)
        while (text.endsWith(u' ') || text.endsWith(u'\n')) text.chop(1);
    return out;
}

// Drops trailing spaces from what a form sends and nothing else: a trailing newline in a sent
// statement would still differ from the corpus entry, which has lost its own.
QString trimmed(QString text) {
    while (text.endsWith(u' ')) text.chop(1);
    return text;
}

// The corpus's sites and its settlement types (the reconciliation groups come from them).
QString network() {
    // TAB_BALANCE_TYPE is emptied before the corpus rows go in, so the groups read from it are
    // those of the corpus and not a mixture with rows already there.
    QString sql =
        uR"(
INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, SUPERIOR_TWO_FINANCE_CENTER) VALUES
  ('杭州二级财务中心', '571000', '二级财务中心', '上海', '杭州二级财务中心', '杭州二级财务中心'),
  ('杭州分拨中心', '571001', '中心', '杭州二级财务中心', '杭州二级财务中心', '杭州二级财务中心'),
  ('杭州西湖网点', '571002', '网点', '杭州分拨中心', '杭州二级财务中心', '杭州二级财务中心'),
  ('直营财务中心', '100900', '财务中心', 'revu', '直营财务中心', '直营财务中心');
DELETE FROM TAB_BALANCE_TYPE;
)"_s;
    const QMap<QString, QString> fixture = corpus(u"fixture.sql"_s);
    // The map runs in id order, not file order, and the test on the start of the text is
    // case-sensitive, so an entry written INSERT INTO would be passed over.
    for (const QString& text : fixture)
        if (text.startsWith(u"insert into TAB_BALANCE_TYPE"_s)) sql += text + u";\n"_s;
    return sql;
}

// The corpus writes the reconciliation groups in code-point order; the database sorts names the
// way a clerk expects (GBK order). The same statement with the groups in the database's order:
// each of the four runs of per-group pieces put in that order.
QString InGroupOrder(QString text, const QStringList& names) {
    // A name with a bar is no plain SQL identifier, so the statement has it in double quotes; the
    // pattern must carry the same quotes to find it.
    const auto column = [](const QString& n) -> QString { return n.contains(u'|') ? u'"' + n + u'"' : n; };
    const QList<std::function<QString(const QString&)>> pieces = {
        [](const QString& c) -> QString { return u"a\\."_s + c + u", "_s; },
        [](const QString& c) -> QString { return u",nvl\\(b\\."_s + c + u",0\\) as "_s + c; },
        [](const QString& c) -> QString { return u"-nvl\\(t\\."_s + c + u",0\\)"_s; },
        [](const QString& c) -> QString {
            // The type list differs from group to group, hence the open match inside the brackets.
            // The lookahead demands a comma or closing bracket after the name without taking it: a
            // name that begins a longer one is not matched there, and the comma stays as the start
            // of the next piece.
            return u",sum\\(case when t\\.balance_type in \\([^)]*\\) then t\\.BALANCE_CONFIRM_MONEY else 0 end\\) as "_s +
                   c + u"(?=[,)])"_s;
        },
    };
    for (const auto& piece : pieces) {
        // from starts at the end and to at the start so that the first match sets both; after the
        // loop they enclose the whole run.
        qsizetype from = text.size(), to = 0;
        QStringList ordered;
        for (const QString& name : names) {
            const QRegularExpressionMatch m =
                QRegularExpression(piece(QRegularExpression::escape(column(name)))).match(text);
            // A group the statement does not mention ends the work, and the text comes back as the
            // earlier runs left it.
            if (!m.hasMatch()) return text;
            from = std::min(from, m.capturedStart());
            to = std::max(to, m.capturedEnd());
            ordered << m.captured();
        }
        // The span from the first piece to the last is overwritten with the pieces in the given
        // order, so the pieces must follow one another with nothing between them. With names B, A
        // the text "a.A, a.B, " has from 0 and to 10 and becomes "a.B, a.A, ".
        text.replace(from, to - from, ordered.join(QString()));
    }
    return text;
}

// Each test gets its own database, built from network(), and its own copy of the corpus. A test
// logs in, opens a form, sets its fields, clicks and compares the command text the datasets hold;
// it deletes the form itself before TearDown drops the environment.
class WorkbenchShapes : public ::testing::Test {
protected:
    void SetUp() override {
        statements = corpus(u"statements.sql"_s);
        ASSERT_GT(statements.size(), 200);
        env = std::make_unique<FormTestEnvironment>(network());
        env->host().show();
    }
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        env.reset();
    }
    void login(const char* site) { env->login({QString::fromUtf8(site), u"9001"_s, u"测试员"_s, u"1"_s}); }
    // The owned sites in the order the host loads them (by site code).
    void loginAsHost(const char* site) {
        // The index is defined and then selected after the login and before a form opens, so a
        // form walking loginSiteOwner meets the sites by code, which fixes the order of site lists
        // in its text.
        login(site);
        dm_GlobalData->loginSiteOwner->addIndex(u"ByCode"_s, {u"SITE_CODE"_s});
        dm_GlobalData->loginSiteOwner->setIndexName(u"ByCode"_s);
    }
    template <class Form>
    Form* open() {
        // The caller owns the form. Events are processed before it is handed over so that work
        // queued by showing it is done and the opening statements can be read at once.
        auto* form = new Form;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        return form;
    }
    void expectShape(const QString& sent, const char* id, bool groups = false) {
        // ASSERT leaves this helper, not the calling test, so the later comparisons still run.
        ASSERT_TRUE(statements.contains(QLatin1String(id))) << id;
        QString expected = statements.value(QLatin1String(id));
        if (groups) {
            QStringList names;
            for (const QVariantList& row :
                 env->query(u"select distinct sum_name2 from tab_balance_type order by sum_name2"_s).rows)
                names << row.value(0).toString();
            const QString reordered = InGroupOrder(expected, names);
            // An unchanged text means that the patterns no longer fit the corpus entry or that the
            // two orders agree, and then the group order would not be tested.
            EXPECT_NE(reordered, expected) << "the two orders differ for these names";
            expected = reordered;
        }
        EXPECT_EQ(trimmed(sent).toStdString(), expected.toStdString()) << id;
    }
    // A statement of a variant: compared, and run on the fixture's database.
    void expectRun(platform::ClientDataSet* dataSet, const char* id) {
        expectShape(dataSet->commandText(), id);
        // An empty result passes, since active() says nothing about rows; a test that needs rows
        // also checks recordCount().
        EXPECT_TRUE(dataSet->active()) << id;
    }

    QMap<QString, QString> statements;
    std::unique_ptr<FormTestEnvironment> env;
};

TEST_F(WorkbenchShapes, SecondLevelFinanceCenterLogin) {
    login("杭州二级财务中心");
    auto* form = open<Tfrm_BalanceQuery>();
    expectShape(form->cdsSiteCenter->commandText(), "workbench.site_centers");
    expectShape(form->cdsFinaceCenter->commandText(), "workbench.finance_centers");

    form->Button3->click();
    expectShape(form->cdsAccount->commandText(), "workbench.balance.current.second_level");
    // The box turns the same button from the current balance to the balance at the time in
    // DBDateTimeEditEh7. The times in this test are part of the compared text and must agree with
    // the corpus.
    form->CBox_Balance->setChecked(true);
    form->DBDateTimeEditEh7->setText(u"2014-06-02 08:59:59"_s);
    form->Button3->click();
    expectShape(form->cdsAccount->commandText(), "workbench.balance.history.second_level");

    form->DBDateTimeEditEh1->setText(u"2014-06-01 00:00:00"_s);
    form->DBDateTimeEditEh2->setText(u"2014-06-01 23:59:59"_s);
    form->Button1->click();
    expectShape(form->cdsDetail->commandText(), "workbench.detail.date.level1");
    expectShape(form->cds_temp->commandText(), "workbench.detail.date.level1.audit");

    form->DBDateTimeEditEh3->setText(u"2014-06-01 00:00:00"_s);
    form->DBDateTimeEditEh4->setText(u"2014-06-01 23:59:59"_s);
    form->DBLookupComboboxEh5->setText(u"杭州西湖网点"_s);
    form->Button2->click();
    expectShape(form->cdsSum->commandText(), "workbench.stats.query");

    form->DBDateTimeEditEh5->setText(u"2014-06-01 08:00:00"_s);
    form->DBDateTimeEditEh6->setText(u"2014-06-03 07:59:59"_s);
    form->Button7->click();
    // The memo shows the statement that cdsSum1 sends, so both are held to one entry; the groups
    // flag is on because this statement has columns per reconciliation group.
    expectShape(form->mem1->toPlainText(), "workbench.daily.query", true);
    expectShape(form->cdsSum1->commandText(), "workbench.daily.query", true);
    form->RadioButton6->setChecked(true);
    form->DBLookupComboboxEh12->setText(u"杭州西湖网点"_s);
    form->DBLookupComboboxEh13->setText(u"杭州分拨中心"_s);
    form->Button7->click();
    expectShape(form->cdsSum1->commandText(), "workbench.daily.query.filters", true);
    EXPECT_EQ(env->messageTexts(), QStringList());
    delete form;

    auto* sites = open<Tfrm_SiteBalanceQry>();
    expectShape(sites->cdsAccount->commandText(), "sitebalance.initial");
    sites->Button1->click();
    expectShape(sites->cdsAccount->commandText(), "sitebalance.query");
    sites->DBLookupComboboxEh8->setText(u"杭州分拨中心"_s);
    sites->DBLookupComboboxEh10->setText(u"杭州西湖网点"_s);
    sites->dbc1->setItemIndex(2);
    sites->CheckBox1->setChecked(true);
    sites->Button1->click();
    expectShape(sites->cdsAccount->commandText(), "sitebalance.query.filters");
    // The form keeps the settings of the filtered query, so they are undone by hand here;
    // DBLookupComboboxEh7, not touched before, is emptied as well for the empty-center shape.
    sites->DBLookupComboboxEh7->setText(QString());
    sites->DBLookupComboboxEh8->setText(QString());
    sites->DBLookupComboboxEh10->setText(QString());
    sites->dbc1->setItemIndex(1);
    sites->CheckBox1->setChecked(false);
    sites->Button1->click();
    expectShape(sites->cdsAccount->commandText(), "sitebalance.query.empty_center");
    EXPECT_TRUE(sites->cdsAccount->active());
    EXPECT_EQ(env->messageTexts(), QStringList());
    delete sites;
}

TEST_F(WorkbenchShapes, SiteLoginOpensWithItsOwnAccounts) {
    login("杭州西湖网点");
    auto* form = open<Tfrm_BalanceQuery>();
    // No button is clicked: a site login sends the balance query on opening.
    expectShape(form->cdsAccount->commandText(), "workbench.balance.current.initial");
    expectShape(form->cdsFinaceCenter->commandText(), "workbench.finance_centers.site_login");
    EXPECT_TRUE(form->cdsAccount->active());
    delete form;
}

TEST_F(WorkbenchShapes, DirectFinanceCenterReadsTheMonthlySnapshot) {
    login("直营财务中心");
    auto* form = open<Tfrm_BalanceQuery>();
    form->CBox_Balance->setChecked(true);
    // Login and day both differ from the history query of the second-level test, which uses
    // 2014-06-02; the first of the month goes with the snapshot entry, so keep the two together.
    form->DBDateTimeEditEh7->setText(u"2014-06-01 08:59:59"_s);
    form->Button3->click();
    expectShape(form->cdsAccount->commandText(), "workbench.balance.snapshot");
    EXPECT_TRUE(form->cdsAccount->active());
    delete form;
}

// The rest of the corpus's network the variants' statements name, and a confirmed detail for the
// statistics to find.
void AddVariantsNetwork(FormTestEnvironment& env) {
    for (const char16_t* site : {u"('华东财务中心', '100', '财务中心', 'revu', '华东财务中心')",
                                 u"('杭州滨江网点', '571003', '网点', '杭州分拨中心', '杭州二级财务中心')",
                                 u"('西湖二级网点', '571004', '二级网点', '杭州西湖网点', '杭州二级财务中心')"})
        env.execute(
            u"INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER) VALUES "_s +
            QString::fromUtf16(site));
    // network() places this center under 上海. The move has to come before the login and the form,
    // because TransferVariants expects 华东财务中心 as the superior finance center.
    env.execute(u"UPDATE TAB_SITE SET SUPERIOR_SITE='华东财务中心' WHERE SITE_NAME='杭州二级财务中心'"_s);
    env.execute(
        u"INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ('杭州二级财务中心', '杭州西湖网点', 1)"_s);
    // The time lies inside the range ShowJune1 sets and the row is confirmed, so the statistics of
    // 杭州西湖网点 for that day have one row to show.
    env.execute(
        u"INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        u"FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE) VALUES ('{V1}', "
        u"'2014-06-01 10:00:00', '中转费', -50, -50, '2014-06-01 10:00:00', '用户', '杭州二级财务中心', "
        u"'杭州西湖网点', 1, "
        u"'杭州西湖网点')"_s);
}

void ShowJune1(platform::DBDateTimeEditEh* start, platform::DBDateTimeEditEh* end) {
    start->setText(u"2014-06-01 00:00:00"_s);
    end->setText(u"2014-06-01 23:59:59"_s);
}

const QString ThreeBills = u"HZ1000000001\nHZ1000000002\nHZ1000000003"_s;

// 分拨中心结算查询 at the distribution center 杭州分拨中心 (its finance center 杭州二级财务中心),
// at the finance center itself and at headquarters.
TEST_F(WorkbenchShapes, DistributionCenterVariant) {
    AddVariantsNetwork(*env);
    loginAsHost("杭州二级财务中心");
    auto* form = open<Tfrm_BalanceQuery2>();
    expectRun(form->cdsAccount, "query2.balance");
    delete form;
    login("revu");
    form = open<Tfrm_BalanceQuery2>();
    form->DBLookupComboboxEh7->setText(u"杭州二级财务中心"_s);
    // Asked for directly, so this text is compared without being run.
    expectShape(form->BalanceQueryText(true), "query2.balance.revu");
    delete form;

    login("杭州分拨中心");
    form = open<Tfrm_BalanceQuery2>();
    ShowJune1(form->DBDateTimeEditEh1, form->DBDateTimeEditEh2);
    form->Button1->click();
    expectRun(form->cdsDetail, "query2.detail.date");
    expectRun(form->cds_temp, "query2.detail.date.audit");
    form->RadioButton2->setChecked(true);
    form->DBLookupComboboxEh1->setText(u"杭州西湖网点"_s);
    form->cbbSumNameDetail->setItemIndex(form->cbbSumNameDetail->findText(u"中转费"_s));
    form->DBComboBoxEh2->setItemIndex(1);
    form->DBLookupComboboxEh2->setText(u"广州天河网点"_s);
    form->Edit1->setText(u"张三"_s);
    form->ComboBox1->setCurrentIndex(2);
    form->ComboBox2->setCurrentIndex(1);
    form->Button1->click();
    expectRun(form->cdsDetail, "query2.detail.scan_date.filters");
    expectRun(form->cds_temp, "query2.detail.scan_date.filters.audit");
    delete form;

    form = open<Tfrm_BalanceQuery2>();
    ShowJune1(form->DBDateTimeEditEh1, form->DBDateTimeEditEh2);
    form->rb1->setChecked(true);
    // The quote must be doubled in the SQL text or the literal would end after the O.
    form->DBLookupComboboxEh1->setText(u"广州O'Neill网点"_s);
    // The item list is set by hand so that index 1 is 中转费 whatever the form loaded.
    form->DBComboBoxEh1->setItems({u"全部"_s, u"中转费"_s});
    form->DBComboBoxEh1->setItemIndex(1);
    form->Button1->click();
    expectRun(form->cdsDetail, "query2.detail.bill_date.quoted");
    expectRun(form->cds_temp, "query2.detail.bill_date.quoted.audit");
    // The dates and filters above stay set, so the entry also pins what the bill list does with
    // them.
    form->InputList1->CheckBox1->setChecked(true);
    form->InputList1->Memo1->setPlainText(ThreeBills);
    form->Button1->click();
    expectRun(form->cdsDetail, "query2.detail.bills");
    expectRun(form->cds_temp, "query2.detail.bills.audit");

    // The statistics and their drill-down with the mended filter (the finance center's accounts),
    // which finds the sum the detail tab lists.
    ShowJune1(form->DBDateTimeEditEh3, form->DBDateTimeEditEh4);
    form->DBLookupComboboxEh5->setText(u"杭州西湖网点"_s);
    form->Button2->click();
    expectRun(form->cdsSum, "query2.stats.finance_center");
    // ASSERT, because the drill-down below starts from a row of cdsSum and there has to be one.
    ASSERT_EQ(form->cdsSum->recordCount(), 1);
    form->DataView3DataViewGridDblClick();
    expectRun(form->cdsSumDetail, "query2.stats.drill.finance_center");
    EXPECT_EQ(form->cdsSumDetail->recordCount(), 1);
    EXPECT_EQ(env->messageTexts(), QStringList());
    delete form;
}

// 转入转出查询 at the second-level finance center (its subtree, or its own account at its superior
// finance center), at a center (by its sites) and at a site; 转入转出确认 at the finance center.
TEST_F(WorkbenchShapes, TransferVariants) {
    AddVariantsNetwork(*env);
    login("杭州二级财务中心");
    auto* transfers = open<Tfrm_BalanceTranQry>();
    EXPECT_EQ(transfers->SuperiorFinanceCenter, u"华东财务中心"_s) << "its superior's finance center";
    ShowJune1(transfers->DBDateTimeEditEh1, transfers->DBDateTimeEditEh2);
    transfers->Button1->click();
    expectRun(transfers->cdsDetail, "tranqry.detail.date.own_center.subtree");
    expectRun(transfers->cds_temp, "tranqry.detail.date.own_center.audit");
    transfers->DBLookupComboboxEh3->setText(u"华东财务中心"_s);
    transfers->RadioButton2->setChecked(true);
    transfers->dbcb_Confirm->setItemIndex(2);
    transfers->DBComboBoxEh1->setItemIndex(transfers->DBComboBoxEh1->findText(u"转入"_s));
    transfers->Button1->click();
    expectRun(transfers->cdsDetail, "tranqry.detail.date.superior");
    transfers->InputList1->CheckBox1->setChecked(true);
    transfers->InputList1->Memo1->setPlainText(ThreeBills);
    transfers->Button1->click();
    expectRun(transfers->cdsDetail, "tranqry.detail.bills");
    expectRun(transfers->cds_temp, "tranqry.detail.bills.audit");
    delete transfers;

    auto* confirm = open<Tfrm_BalanceTranQry1>();
    ShowJune1(confirm->DBDateTimeEditEh1, confirm->DBDateTimeEditEh2);
    confirm->Button1->click();
    expectRun(confirm->cdsDetail, "tranqry1.detail.date");
    expectRun(confirm->cds_temp, "tranqry1.detail.date.audit");
    confirm->RadioButton2->setChecked(true);
    confirm->DBLookupComboboxEh1->setText(u"杭州分拨中心"_s);
    confirm->dbcb_Confirm->setItemIndex(2);
    confirm->DBLookupComboboxEh9->setText(u"杭州二级财务中心"_s);
    confirm->Button1->click();
    expectRun(confirm->cdsDetail, "tranqry1.detail.date.filters");
    expectRun(confirm->cds_temp, "tranqry1.detail.date.filters.audit");
    confirm->InputList1->CheckBox1->setChecked(true);
    confirm->InputList1->Memo1->setPlainText(ThreeBills);
    confirm->Button1->click();
    expectRun(confirm->cdsDetail, "tranqry1.detail.bills");
    expectRun(confirm->cds_temp, "tranqry1.detail.bills.audit");
    delete confirm;

    // The statements of a center name its sites, so the order of the owned sites shows in the
    // text.
    loginAsHost("杭州分拨中心");
    transfers = open<Tfrm_BalanceTranQry>();
    ShowJune1(transfers->DBDateTimeEditEh1, transfers->DBDateTimeEditEh2);
    transfers->DBLookupComboboxEh1->setText(u"杭州西湖网点"_s);
    transfers->dbcb_Confirm->setItemIndex(1);
    transfers->DBLookupComboboxEh2->setText(u"广州天河网点"_s);
    transfers->Button1->click();
    expectRun(transfers->cdsDetail, "tranqry.detail.date.level3");
    expectRun(transfers->cds_temp, "tranqry.detail.date.level3.audit");
    delete transfers;

    login("杭州西湖网点");
    transfers = open<Tfrm_BalanceTranQry>();
    EXPECT_FALSE(transfers->DBLookupComboboxEh1->isEnabled()) << "a site sees its own account only";
    ShowJune1(transfers->DBDateTimeEditEh1, transfers->DBDateTimeEditEh2);
    // The box is emptied by code although it is disabled, so the query is tried with no account
    // chosen.
    transfers->DBLookupComboboxEh1->setText(QString());
    transfers->DBLookupComboboxEh2->setText(u"广州O'Neill网点"_s);
    transfers->Button1->click();
    expectRun(transfers->cdsDetail, "tranqry.detail.date.site_quoted");
    EXPECT_EQ(env->messageTexts(), QStringList());
    delete transfers;
}

}  // namespace
