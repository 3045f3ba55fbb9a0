// The settlement bills on a real database: the group-column bill, the fixed-column bill and the
// summary bill at divido for a few days of details, each figure against a count made by hand
// from the details below (never read back from the database); the summary bill (daily sums)
// against the group-column bill (details); the cells' details; the center deposit from a bill
// cell; the printed bill and its xlsx; and the bad input of these forms.
#include "formtest/formtestenvironment.h"

#include "frame_DataView.h"
#include "ubillcommon.h"
#include "ufrm_BalanceQry.h"
#include "ufrm_BalanceQry2.h"
#include "ufrm_BalanceQuery1.h"
#include "ufrm_CenterDeposit.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using Button = platform::MessageService::Button;
using namespace Qt::StringLiterals;

namespace {

struct Detail {
    const char *guid, *site, *time, *type;
    double money;
    int confirm = 1;
};

// At divido. 甲站 already holds 2000 and -500 of 2023 (the standard fixture).
const Detail kBase[] = {{"{FT-0001}", "甲站", "2023-03-10 10:00:00", "存款", 2000},
                        {"{FT-0002}", "甲站", "2023-03-11 10:00:00", "收中转费", -500}};
const Detail kDetails[] = {
    {"B0", "甲站", "2024-05-30 10:00:00", "存款", 11},  // within the three days before the period
    {"B1", "甲站", "2024-06-01 10:00:00", "存款", 300},
    {"B2", "甲站", "2024-06-01 12:00:00", "收中转费", -120},
    {"B3", "甲站", "2024-06-02 09:00:00", "派件费", -40},
    {"B4", "甲站", "2024-06-02 10:00:00", "中心代存款", 100},
    {"B5", "甲站", "2024-06-02 11:00:00", "罚款", -15},          // a type of 其它费
    {"B6", "甲站", "2024-06-03 09:00:00", "无类费", -7},         // a type of no group at all
    {"B7", "甲站", "2024-06-03 09:30:00", "怪费", -3},           // a group that cannot be a column
    {"BX", "甲站", "2024-06-02 12:00:00", "收中转费", -999, 0},  // never confirmed
    {"C1", "丙站", "2024-06-01 09:00:00", "收中转费", -200},
    {"P1", "百分%站'", "2024-06-03 10:00:00", "存款", 50},
    {"A1", "甲站", "2024-06-05 10:00:00", "收中转费", -30},  // after the period
};
const QString From = u"2024-06-01 00:00:00"_s, To = u"2024-06-03 23:59:59"_s;

QString q(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', u"''"_s) + u'\'';
}
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

QString fixture() {
    QString sql =
        uR"(
UPDATE TAB_SITE SET AREA_NAME='华北片区' WHERE SITE_NAME='甲站';
INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, SUPERIOR_TWO_FINANCE_CENTER, AREA_NAME, RANGE_NAME) VALUES
  ('百分%站''', '100020', '网点', 'divido', '上海', '上海', '华%区''', '一区');
INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY, BL_JUDGE_WATCH) VALUES
  ('divido', '百分%站''', 1, '2024-01-01 08:00:00', 100, -100, 1),
  ('divido', '丙站', 1, '2024-01-01 08:00:00', 300, -500, 1);
INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES
  ('派件费', '派件费', '派件|派件费', 1, 0, 3),
  ('中心代存款', '中心代存款', '中心代存款', 0, 1, 4),
  ('罚款', '其它费', '其它', 1, 0, 5),
  ('怪费', '怪费', '坏"名', 1, 0, 6);
)"_s;
    for (const Detail& d : kDetails)
        sql +=
            u"INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            u"BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, "
            u"OPERATA_DATE) VALUES (%1,%2,%3,%4,%4,%2,'用户','divido',%5,%6,'divido',%2);\n"_s.arg(
                q(u8(d.guid)), q(u8(d.time)), q(u8(d.type)), QString::number(d.money), q(u8(d.site)),
                QString::number(d.confirm));
    return sql;
}

// Hand counts over the tables above (confirmed details only).
template <class Pick>
double sumOf(Pick pick) {
    double total = 0;
    for (const Detail& d : kBase)
        if (pick(d)) total += d.money;
    for (const Detail& d : kDetails)
        if (d.confirm == 1 && pick(d)) total += d.money;
    return total;
}
bool inPeriod(const Detail& d) {
    return u8(d.time) >= From && u8(d.time) <= To;
}
double periodSum(const char* site, const std::function<bool(const QString&)>& type) {
    return sumOf([&](const Detail& d) { return !strcmp(d.site, site) && inPeriod(d) && type(u8(d.type)); });
}
double balanceOf(const char* site) {
    return sumOf([&](const Detail& d) { return !strcmp(d.site, site); });
}
// The bill's definitions: received is what of the receivable the balance over the warning
// amount covers; the debt is how far the balance is under the warning amount.
double received(double balance, double watch, double receivable) {
    if (balance >= watch) return std::abs(receivable);
    return std::max(0.0, balance + std::abs(receivable) - watch);
}
double debt(double balance, double watch) {
    return balance >= watch ? 0 : balance - watch;
}
const QMap<QString, double> kWatch = {{u"甲站"_s, 800}, {u"丙站"_s, 300}, {u"百分%站'"_s, 100}};

class BillsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(fixture());
        SetAreaNameIniFolder(env->folder());
        env->login(FormTestEnvironment::centerLogin());
        env->host().show();
    }
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        forms.clear();
        SetAreaNameIniFolder(QString());
        env.reset();
    }
    template <class Form>
    Form* open(const char* rights = "111") {
        auto* form = new Form;
        form->SetRightCode(QString::fromLatin1(rights));
        form->ShowInMdiArea(env->host().mdiArea());
        forms.emplace_back(form);
        QApplication::processEvents();
        return form;
    }
    // The row of a site in a data set, by lower-case field names.
    static QMap<QString, QVariant> row(platform::ClientDataSet* ds, const QString& keyField, const QString& key) {
        QMap<QString, QVariant> out;
        for (int r = 0; r < ds->recordCount(); ++r) {
            if (ds->valueAt(r, ds->fieldIndex(keyField)).toString() != key) continue;
            for (const platform::FieldDef& f : ds->fieldDefs())
                out.insert(f.name.toLower(), ds->valueAt(r, ds->fieldIndex(f.name)));
        }
        return out;
    }
    // The field's values, sorted (the database orders names as a clerk reads them, not by code).
    static QStringList keys(platform::ClientDataSet* ds, const QString& field) {
        QStringList out;
        for (int r = 0; r < ds->recordCount(); ++r) out << ds->valueAt(r, ds->fieldIndex(field)).toString();
        out.sort();
        return out;
    }
    static void pick(TDataView* view, const QString& keyField, const QString& key, const QString& field) {
        platform::ClientDataSet* ds = view->DataSet();
        ASSERT_TRUE(ds->locate(keyField, key)) << key.toStdString();
        platform::DBGridEh* grid = view->DataViewGrid;
        ASSERT_GE(grid->columnOfField(field), 0) << field.toStdString();
        grid->setCurrentIndex(grid->model()->index(ds->currentRow(), grid->columnOfField(field)));
    }
    static double sumField(platform::ClientDataSet* ds, const QString& field) {
        double s = 0;
        for (int r = 0; r < ds->recordCount(); ++r) s += ds->valueAt(r, ds->fieldIndex(field)).toDouble();
        return s;
    }
    Tfrm_BalanceQry* groupBill() {
        auto* f = open<Tfrm_BalanceQry>();
        f->DBDateTimeEditEh3->setText(From);
        f->DBDateTimeEditEh4->setText(To);
        f->Button1->click();
        return f;
    }

    std::unique_ptr<FormTestEnvironment> env;
    std::vector<std::unique_ptr<Tfrm_Basic>> forms;
};

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

const auto anyType = [](const QString&) { return true; };

// The group-column bill at divido: one column per SUM_NAME2 group, 其它 for the types of no
// group (and of the group whose name cannot be a column), the receivable without the center
// deposits, the received and debt from the balance, and the balances around the period.
TEST_F(BillsTest, GroupBillFiguresAgainstHandCounts) {
    Tfrm_BalanceQry* f = groupBill();
    EXPECT_EQ(env->messageTexts(), QStringList());
    ASSERT_TRUE(f->cdsSum->active());
    // divido's own account at 上海 is listed too: the account condition includes site = center.
    EXPECT_EQ(keys(f->cdsSum, u"站点"_s), sorted({u"divido"_s, u"丙站"_s, u"乙站"_s, u"甲站"_s, u"百分%站'"_s}));
    EXPECT_EQ(sorted(f->Groups.names), sorted({u"中心代存款"_s, u"中转费"_s, u"存款"_s, u"派件|派件费"_s}))
        << "坏\"名 is no column; 罚款 is 其它费";
    for (const char* site : {"甲站", "丙站", "百分%站'"}) {
        SCOPED_TRACE(site);
        const QMap<QString, QVariant> r = row(f->cdsSum, u"站点"_s, u8(site));
        const double deposits = periodSum(site, [](const QString& t) { return t == u"中心代存款"_s; });
        const double total = periodSum(site, anyType);
        const double receivable = total - deposits;
        const double balance = balanceOf(site), watch = kWatch.value(u8(site));
        EXPECT_DOUBLE_EQ(r.value(u"当前余额"_s).toDouble(), balance);
        EXPECT_DOUBLE_EQ(r.value(u"小计"_s).toDouble(), total);
        EXPECT_DOUBLE_EQ(r.value(u"中转费"_s).toDouble(),
                         periodSum(site, [](const QString& t) { return t == u"收中转费"_s; }));
        EXPECT_DOUBLE_EQ(r.value(u"派件|派件费"_s).toDouble(),
                         periodSum(site, [](const QString& t) { return t == u"派件费"_s; }));
        EXPECT_DOUBLE_EQ(r.value(u"其它|其它费"_s).toDouble(), periodSum(site, [](const QString& t) {
                             return t == u"罚款"_s || t == u"无类费"_s || t == u"怪费"_s;
                         }));
        EXPECT_DOUBLE_EQ(r.value(u"本期应收"_s).toDouble(), receivable);
        EXPECT_DOUBLE_EQ(r.value(u"本期实收"_s).toDouble(), received(balance, watch, receivable));
        EXPECT_DOUBLE_EQ(r.value(u"累积欠款"_s).toDouble(), debt(balance, watch));
    }
    // 甲站: before its first detail of the period and after its last one.
    const QMap<QString, QVariant> a = row(f->cdsSum, u"站点"_s, u"甲站"_s);
    EXPECT_DOUBLE_EQ(a.value(u"前余额"_s).toDouble(),
                     sumOf([](const Detail& d) { return !strcmp(d.site, "甲站") && u8(d.time) < From; }));
    EXPECT_DOUBLE_EQ(a.value(u"后余额"_s).toDouble(),
                     sumOf([](const Detail& d) { return !strcmp(d.site, "甲站") && u8(d.time) <= To; }));
    // 乙站 had nothing in the period: both balances empty, the row yellow.
    const QMap<QString, QVariant> b = row(f->cdsSum, u"站点"_s, u"乙站"_s);
    EXPECT_TRUE(b.value(u"前余额"_s).toString().isEmpty());
    EXPECT_TRUE(b.value(u"后余额"_s).toString().isEmpty());
    // Colours: red for a debt, yellow over it for an empty balance.
    for (int r = 0; r < f->cdsSum->recordCount(); ++r) {
        platform::DBGridCellParams p;
        p.dataSet = f->cdsSum;
        p.row = r;
        f->DataView1DataViewGridGetCellParams(p);
        const bool empty = p.value(u"前余额"_s).toString().isEmpty();
        const QColor expected = empty                                    ? QColor(Qt::yellow)
                                : p.value(u"累积欠款"_s).toDouble() != 0 ? QColor(Qt::red)
                                                                         : QColor();
        EXPECT_EQ(p.background, expected) << p.value(u"站点"_s).toString().toStdString();
    }
    // The two-level title of a group with "|".
    platform::DBGridEh* grid = f->DataView1->DataViewGrid;
    EXPECT_EQ(grid->column(grid->columnOfField(u"派件|派件费"_s)).title, u"派件|派件费"_s);
    EXPECT_FALSE(grid->columnVisible(grid->columnOfField(u"BL_OPEN"_s)));
}

// A cell's details are exactly the confirmed details its figure sums; the deposit columns and
// the balances open none.
TEST_F(BillsTest, GroupBillCellsListTheDetailsTheySum) {
    Tfrm_BalanceQry* f = groupBill();
    struct Case {
        QString field;
        QStringList guids;
    };
    const QList<Case> cases = {{u"中转费"_s, {u"B2"_s}},
                               {u"派件|派件费"_s, {u"B3"_s}},
                               {u"其它|其它费"_s, {u"B5"_s, u"B6"_s, u"B7"_s}},
                               {u"小计"_s, {u"B1"_s, u"B2"_s, u"B3"_s, u"B4"_s, u"B5"_s, u"B6"_s, u"B7"_s}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        f->PageControl1->setCurrentWidget(f->TabSheet1);
        pick(f->DataView1, u"站点"_s, u"甲站"_s, c.field);
        f->DataView1DataViewGridDblClick();
        ASSERT_EQ(f->PageControl1->currentWidget(), f->TabSheet2);
        QStringList got = keys(f->cds, u"GUID"_s);
        got.sort();
        EXPECT_EQ(got, c.guids);
        double sum = 0;
        for (int r = 0; r < f->cds->recordCount(); ++r)
            sum += f->cds->valueAt(r, f->cds->fieldIndex(u"BALANCE_CONFIRM_MONEY"_s)).toDouble();
        f->cdsSum->locate(u"站点"_s, u"甲站"_s);
        EXPECT_DOUBLE_EQ(sum, f->cdsSum->asFloat(c.field));
    }
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    pick(f->DataView1, u"站点"_s, u"甲站"_s, u"本期应收"_s);
    f->DataView1DataViewGridDblClick();
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TabSheet1) << "a derived column opens nothing";
    EXPECT_EQ(env->messageTexts(), QStringList());
}

// The batch over the sites of the finance center 上海: one bill row per site with an account at
// its finance center; the figures are those of the single bill.
TEST_F(BillsTest, BatchOverTheFinanceCenterSites) {
    Tfrm_BalanceQry* single = groupBill();
    QMap<QString, QMap<QString, QVariant>> expected;
    for (const QString& site : keys(single->cdsSum, u"站点"_s)) expected[site] = row(single->cdsSum, u"站点"_s, site);
    // The sites settle at 上海, but their accounts are at divido: make 上海 hold them for the batch.
    env->execute(u"UPDATE TAB_SITE SET SUPERIOR_FINANCE_CENTER='divido' WHERE SUPERIOR_SITE='divido'"_s);
    Tfrm_BalanceQry* f = open<Tfrm_BalanceQry>();
    f->DBLookupComboboxEh4->setText(u"divido"_s);
    f->DBDateTimeEditEh3->setText(From);
    f->DBDateTimeEditEh4->setText(To);
    f->chkBatCh->setChecked(true);
    f->Button1->click();
    EXPECT_EQ(env->messageTexts(), QStringList());
    EXPECT_FALSE(f->prgBar->isVisible());
    QStringList got = keys(f->cdsSum, u"站点"_s);
    got.sort();
    EXPECT_EQ(got, sorted({u"丙站"_s, u"乙站"_s, u"甲站"_s, u"百分%站'"_s}));
    EXPECT_EQ(f->cdsSum->fieldIndex(u"其它|其它费"_s), -1) << "the batch's bill has no 其它 column";
    for (const QString& site : got)
        for (const QString& field : {u"小计"_s, u"本期应收"_s, u"本期实收"_s, u"累积欠款"_s, u"中转费"_s})
            EXPECT_DOUBLE_EQ(row(f->cdsSum, u"站点"_s, site).value(field.toLower()).toDouble(),
                             expected[site].value(field.toLower()).toDouble())
                << site.toStdString() << " " << field.toStdString();
}

// The fixed-column bill: the fee columns by name, the receivable without the deposits and the
// goods payments, received and debt; the details of a cell; the center deposit from another cell.
TEST_F(BillsTest, FixedBillFiguresDrillAndCenterDeposit) {
    auto* f = open<Tfrm_BalanceQuery1>();
    EXPECT_EQ(f->DBLookupComboboxEh4->text(), u"divido"_s);
    f->DBDateTimeEditEh3->setText(u"2024-06-01 00:00:00"_s);
    f->DBDateTimeEditEh4->setText(u"2024-06-03 23:59:59"_s);
    f->Button1->click();
    EXPECT_EQ(env->messageTexts(), QStringList());
    EXPECT_EQ(keys(f->cdsSum, u"site_name"_s), sorted({u"丙站"_s, u"甲站"_s, u"百分%站'"_s}))
        << "enabled accounts at divido only";
    for (const char* site : {"甲站", "丙站", "百分%站'"}) {
        SCOPED_TRACE(site);
        const QMap<QString, QVariant> r = row(f->cdsSum, u"site_name"_s, u8(site));
        const double deposits = periodSum(site, [](const QString& t) { return t == u"中心代存款"_s; });
        const double total = periodSum(site, anyType);
        const double balance = balanceOf(site), watch = kWatch.value(u8(site));
        // "收中转费" does not start with 中转费: it is 其它费 here.
        EXPECT_DOUBLE_EQ(r.value(u"disp_fee"_s).toDouble(),
                         periodSum(site, [](const QString& t) { return t.startsWith(u"派件费"_s); }));
        EXPECT_DOUBLE_EQ(r.value(u"deposit_fee"_s).toDouble(), deposits);
        EXPECT_DOUBLE_EQ(r.value(u"sum_fee"_s).toDouble(), total);
        EXPECT_DOUBLE_EQ(r.value(u"rec_fee"_s).toDouble(), total - deposits);
        EXPECT_DOUBLE_EQ(r.value(u"real_rec_fee"_s).toDouble(), received(balance, watch, total - deposits));
        EXPECT_DOUBLE_EQ(r.value(u"owe_fee"_s).toDouble(), debt(balance, watch));
    }
    pick(f->DataView1, u"site_name"_s, u"甲站"_s, u"OTHER_FEE"_s);
    f->DataView1DataViewGridDblClick();
    ASSERT_EQ(f->PageControl1->currentWidget(), f->TabSheet2);
    QStringList got = keys(f->cds, u"GUID"_s);
    got.sort();
    EXPECT_EQ(got, (QStringList{u"B1"_s, u"B2"_s, u"B5"_s, u"B6"_s, u"B7"_s}));

    // 当前余额 of 甲站: the center deposit for 甲站, which books at once.
    f->PageControl1->setCurrentWidget(f->TabSheet1);
    pick(f->DataView1, u"site_name"_s, u"甲站"_s, u"CONFIRM_MONEY"_s);
    const double before = balanceOf("甲站");
    WhenModalShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<Tfrm_CenterDeposit*>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), u"甲站"_s);
        EXPECT_DOUBLE_EQ(dialog->DBNumberEditEh1->value(), before);
        EXPECT_DOUBLE_EQ(dialog->DBNumberEditEh3->value(), 800);
        dialog->DBNumberEditEh2->setValue(25);
        env->answer(Button::Ok);
        env->answer(Button::Ok);
        dialog->Button1->click();
    });
    f->DataView1DataViewGridDblClick();
    EXPECT_EQ(env->lastMessage(), u"详细：存款已成功！"_s);
    EXPECT_DOUBLE_EQ(
        env->scalar(u"select CONFIRM_MONEY from tab_balance_account where center_name='divido' and site_name='甲站'"_s)
            .toDouble(),
        before + 25);
}

// Who may book a center deposit from a bill cell, and for which account.
TEST_F(BillsTest, CenterDepositRefusals) {
    struct Case {
        const char* name;
        const char* rights;
        const char* userType;
        const char* site;
        const char* message;
    };
    env->execute(u"UPDATE TAB_BALANCE_ACCOUNT SET BL_OPEN=0 WHERE CENTER_NAME='divido' AND SITE_NAME='丙站'"_s);
    const Case cases[] = {
        {"rights short of 111", "110", "1", "甲站", "详细：您没有权限进行中心代存款操作！"},
        {"an auditor (user type 2)", "111", "2", "甲站", "详细：您没有权限进行中心代存款操作！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env->login({u"divido"_s, u"1001"_s, u"分拨会计"_s, QString::fromLatin1(c.userType)});
        auto* f = open<Tfrm_BalanceQuery1>(c.rights);
        f->DBDateTimeEditEh3->setText(From);
        f->DBDateTimeEditEh4->setText(u"2024-06-02 00:00:00"_s);
        f->Button1->click();
        pick(f->DataView1, u"site_name"_s, u8(c.site), u"site_name"_s);
        env->answer(Button::Ok);
        f->DataView1DataViewGridDblClick();
        EXPECT_EQ(env->lastMessage(), u8(c.message));
    }
    // A disabled account: the bill row of a batch carries its BL_OPEN.
    platform::ClientDataSet accounts;
    accounts.createDataSet({platform::FieldDef{u"site_name"_s, platform::FieldType::String},
                            platform::FieldDef{u"BL_OPEN"_s, platform::FieldType::Integer},
                            platform::FieldDef{u"CONFIRM_MONEY"_s, platform::FieldType::Float},
                            platform::FieldDef{u"WATCH_MONEY"_s, platform::FieldType::Float}});
    accounts.append();
    accounts.setValue(u"site_name"_s, u"丙站"_s);
    accounts.setValue(u"BL_OPEN"_s, 0);
    accounts.post();
    env->login(FormTestEnvironment::centerLogin());
    auto* f = open<Tfrm_BalanceQuery1>();
    env->answer(Button::Ok);
    bills::OpenCenterDeposit(f, accounts, u"site_name"_s, u"CONFIRM_MONEY"_s, u"WATCH_MONEY"_s);
    EXPECT_EQ(env->lastMessage(), u"详细：未启用的开户站点不允许存款！"_s);
    // Given the rights, the summary bill's row (站点, 当前余额, 警戒金额) reaches the dialog too: a
    // site typed there shows that site's balance from the bill.
    auto* withRights = open<Tfrm_BalanceQry2>("111");
    withRights->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
    withRights->DBDateTimeEditEh4->setText(u"2024-06-03"_s);
    withRights->Button1->click();
    pick(withRights->DataView1, u"站点"_s, u"甲站"_s, u"当前余额"_s);
    WhenModalShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<Tfrm_CenterDeposit*>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), u"甲站"_s);
        dialog->DBLookupComboboxEh3->setText(u"百分%站'"_s);
        dialog->DBLookupComboboxEh3Exit();
        EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), u"百分%站'"_s);
        EXPECT_DOUBLE_EQ(dialog->DBNumberEditEh1->value(), balanceOf("百分%站'"));
        EXPECT_DOUBLE_EQ(dialog->DBNumberEditEh3->value(), 100);
        dialog->Button2->click();
    });
    withRights->DataView1DataViewGridDblClick();
    // The summary bill's fixed right code "000" always refuses.
    auto* s = open<Tfrm_BalanceQry2>("000");
    s->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
    s->DBDateTimeEditEh4->setText(u"2024-06-03"_s);
    s->Button1->click();
    pick(s->DataView1, u"站点"_s, u"甲站"_s, u"当前余额"_s);
    env->answer(Button::Ok);
    s->DataView1DataViewGridDblClick();
    EXPECT_EQ(env->lastMessage(), u"详细：您没有权限进行中心代存款操作！"_s);
}

// A plain site without accounts of its own: the site box is locked to it, and the fixed bill's
// center is the login site whatever 结算中心 shows, so the bill is empty (and says nothing).
TEST_F(BillsTest, SiteLoginWithoutAccountsGetsAnEmptyBill) {
    env->login({u"乙站"_s, u"3001"_s, u"乙站出纳"_s, u"1"_s});
    auto* f = open<Tfrm_BalanceQuery1>();
    EXPECT_EQ(f->DBLookupComboboxEh4->text(), u"上海"_s) << "the finance center";
    EXPECT_EQ(f->DBLookupComboboxEh5->text(), u"乙站"_s);
    EXPECT_FALSE(f->DBLookupComboboxEh5->isEnabled());
    f->DBDateTimeEditEh3->setText(From);
    f->DBDateTimeEditEh4->setText(u"2024-06-02 00:00:00"_s);
    f->Button1->click();
    EXPECT_EQ(f->BillCenter, u"乙站"_s);
    ASSERT_TRUE(f->cdsSum->active());
    EXPECT_EQ(f->cdsSum->recordCount(), 0);
    auto* g = open<Tfrm_BalanceQry>();
    EXPECT_FALSE(g->DBLookupComboboxEh5->isEnabled());
    EXPECT_EQ(env->messageTexts(), QStringList());
}

// The summary bill (daily sums, kept by the database) equals the group-column bill (details)
// for the same whole days, also after a pending detail is confirmed; its opening balance is
// the balance after the last detail of the three days before.
TEST_F(BillsTest, SummaryBillEqualsTheGroupBill) {
    env->execute(u"UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM=1 WHERE GUID='BX'"_s);
    Tfrm_BalanceQry* g = groupBill();
    auto* s = open<Tfrm_BalanceQry2>();
    EXPECT_TRUE(s->CheckBox2->isChecked());
    s->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
    s->DBDateTimeEditEh4->setText(u"2024-06-03"_s);
    EXPECT_EQ(s->StartText(), From);
    EXPECT_EQ(s->EndText(), To);
    for (bool byDay : {true, false}) {
        SCOPED_TRACE(byDay ? "opening from day balances" : "opening from details");
        s->CheckBox2->setChecked(byDay);
        s->CheckBox2Click();
        s->Button1->click();
        EXPECT_EQ(env->messageTexts(), QStringList());
        EXPECT_EQ(keys(s->cdsSum, u"站点"_s), sorted({u"丙站"_s, u"甲站"_s, u"百分%站'"_s}));
        for (const QString& site : keys(s->cdsSum, u"站点"_s)) {
            SCOPED_TRACE(site.toStdString());
            const QMap<QString, QVariant> a = row(s->cdsSum, u"站点"_s, site), b = row(g->cdsSum, u"站点"_s, site);
            for (const QString& field : {u"当前余额"_s, u"小计"_s, u"本期应收"_s, u"本期实收"_s, u"累积欠款"_s,
                                         u"中转费"_s, u"中心代存款"_s, u"存款"_s})
                EXPECT_DOUBLE_EQ(a.value(field.toLower()).toDouble(), b.value(field.toLower()).toDouble())
                    << field.toStdString();
        }
        // 甲站's last balance before the period is after B0 (2024-05-30).
        EXPECT_DOUBLE_EQ(row(s->cdsSum, u"站点"_s, u"甲站"_s).value(u"期初金额"_s).toDouble(),
                         sumOf([](const Detail& d) { return !strcmp(d.site, "甲站") && u8(d.time) < From; }) + 0);
        EXPECT_DOUBLE_EQ(row(s->cdsSum, u"站点"_s, u"丙站"_s).value(u"期初金额"_s).toDouble(), 0);
    }
    // The drill behind 中转费 of 甲站 lists the confirmed details the cell holds.
    pick(s->DataView1, u"站点"_s, u"甲站"_s, u"中转费"_s);
    s->DataView1DataViewGridDblClick();
    ASSERT_EQ(s->PageControl1->currentWidget(), s->TabSheet2);
    QStringList got = keys(s->cds, u"GUID"_s);
    got.sort();
    EXPECT_EQ(got, (QStringList{u"B2"_s, u"BX"_s}));
}

// The summary drill lists confirmed details only (a pending one is no part of the cell).
TEST_F(BillsTest, SummaryDrillLeavesPendingDetailsOut) {
    auto* s = open<Tfrm_BalanceQry2>();
    s->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
    s->DBDateTimeEditEh4->setText(u"2024-06-03"_s);
    s->Button1->click();
    pick(s->DataView1, u"站点"_s, u"甲站"_s, u"中转费"_s);
    s->DataView1DataViewGridDblClick();
    EXPECT_EQ(keys(s->cds, u"GUID"_s), QStringList{u"B2"_s});
    EXPECT_DOUBLE_EQ(sumField(s->cds, u"BALANCE_CONFIRM_MONEY"_s),
                     row(s->cdsSum, u"站点"_s, u"甲站"_s).value(u"中转费"_s).toDouble());
}

// The area list: kept in WindowsIni/AreaName.ini (created empty when missing), added to without
// doubles, saved on request, and the query narrowed to its areas ("%" and a quote in a name).
TEST_F(BillsTest, SummaryAreasAndTheirSettingsFile) {
    const QString ini = env->folder() + u"/WindowsIni/AreaName.ini"_s;
    ASSERT_FALSE(QFileInfo::exists(ini));
    auto* s = open<Tfrm_BalanceQry2>();
    EXPECT_TRUE(QFileInfo::exists(ini)) << "created when missing";
    EXPECT_EQ(s->DBMemo1->text(), QString());
    s->DBComboBoxEh4->setCurrentText(u"华%区'"_s);
    s->DBComboBoxEh4->setCurrentText(u"华%区'"_s);
    s->DBComboBoxEh4->setCurrentText(u"华北片区"_s);
    s->DBComboBoxEh4->setCurrentText(u"华北"_s);  // held in a listed name: not added
    EXPECT_EQ(s->DBMemo1->text(), u";华%区';华北片区;"_s);
    s->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
    s->DBDateTimeEditEh4->setText(u"2024-06-03"_s);
    s->Button1->click();
    EXPECT_EQ(env->messageTexts(), QStringList());
    EXPECT_EQ(keys(s->cdsSum, u"站点"_s), sorted({u"丙站"_s, u"甲站"_s, u"百分%站'"_s}));
    s->Button2Click();
    s->DBComboBoxEh4->setCurrentText(u"华%区'"_s);
    s->Button1->click();
    EXPECT_EQ(keys(s->cdsSum, u"站点"_s), QStringList{u"百分%站'"_s});
    s->Button4->click();
    forms.clear();
    auto* again = open<Tfrm_BalanceQry2>();
    EXPECT_EQ(again->DBMemo1->text(), u";华%区';"_s) << "saved by 保存当前片区";

    // An unreadable file (a folder in its place): an empty list, and saving says why it failed.
    forms.clear();
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    auto* broken = open<Tfrm_BalanceQry2>();
    EXPECT_EQ(broken->DBMemo1->text(), QString());
    broken->DBComboBoxEh4->setCurrentText(u"华北片区"_s);
    env->answer(Button::Ok);
    broken->Button4->click();
    EXPECT_TRUE(env->lastMessage().startsWith(u"详细：片区保存失败！"_s)) << env->lastMessage().toStdString();
    EXPECT_EQ(broken->DBMemo1->text(), u";华北片区;"_s) << "the list typed stays";
}

// Periods over the limits, a missing center, by-day mode before 2013-05-01, and the period steps.
TEST_F(BillsTest, PeriodLimitsAndSteps) {
    auto* g = open<Tfrm_BalanceQry>();
    auto* b = open<Tfrm_BalanceQuery1>();
    auto* s = open<Tfrm_BalanceQry2>();
    const QString over = u"详细：结束日期不能超过开始日期\"%1\"天！"_s;
    struct Case {
        const char* name;
        std::function<void()> run;
        QString message;
    };
    const QList<Case> cases = {
        {"group bill: 33 days",
         [&] {
             g->DBDateTimeEditEh3->setText(u"2024-06-01 00:00:00"_s);
             g->DBDateTimeEditEh4->setText(u"2024-07-04 00:00:00"_s);
             g->Button1->click();
         },
         over.arg(32)},
        {"fixed bill: 4 days",
         [&] {
             b->DBDateTimeEditEh3->setText(u"2024-06-01 00:00:00"_s);
             b->DBDateTimeEditEh4->setText(u"2024-06-05 00:00:00"_s);
             b->Button1->click();
         },
         over.arg(3)},
        {"summary bill: 4 days",
         [&] {
             s->DBDateTimeEditEh3->setText(u"2024-06-01"_s);
             s->DBDateTimeEditEh4->setText(u"2024-06-05"_s);
             s->Button1->click();
         },
         over.arg(3)},
        {"group bill: no center",
         [&] {
             g->DBLookupComboboxEh4->setText(QString());
             g->Button1->click();
         },
         u"详细：\"结算中心\"必须选择！"_s},
        {"summary bill: by day before 2013-05-01", [&] { s->DBDateTimeEditEh3->setText(u"2013-04-30"_s); },
         u"详细：按天查询数据范围必须在2013-05-01时间之后的数据！"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = env->messageTexts().size();
        env->answer(Button::Ok);
        c.run();
        EXPECT_EQ(env->messageTexts().mid(before), QStringList{c.message});
    }
    EXPECT_FALSE(s->CheckBox2->isChecked()) << "by-day mode switched off";
    EXPECT_TRUE(s->DBDateTimeEditEh1->isEnabled());
    EXPECT_FALSE(g->cdsSum->active());
    EXPECT_FALSE(b->cdsSum->active());

    s->DBDateTimeEditEh3->setText(u"2014-06-03"_s);
    s->DBDateTimeEditEh4->setText(u"2014-06-05"_s);
    s->SpeedButton1->click();
    EXPECT_EQ(s->DBDateTimeEditEh3->text() + u' ' + s->DBDateTimeEditEh4->text(), u"2014-05-31 2014-06-02"_s);
    s->SpeedButton2->click();
    s->SpeedButton2->click();
    EXPECT_EQ(s->DBDateTimeEditEh3->text() + u' ' + s->DBDateTimeEditEh4->text(), u"2014-06-06 2014-06-08"_s);
}

// The bill as it is printed and exported: the header holds the center, the period, the site and
// the totals; page numbers; the group columns in the xlsx. BALANCE_BILL_SHOTS=DIR keeps them.
TEST_F(BillsTest, PrintedAndExportedBill) {
    Tfrm_BalanceQry* f = groupBill();
    QTemporaryDir dir;
    const QString out =
        qEnvironmentVariableIsEmpty("BALANCE_BILL_SHOTS") ? dir.path() : qEnvironmentVariable("BALANCE_BILL_SHOTS");
    platform::DBGridPrinter* printer = f->DataView1->DataViewPrint;
    printer->setPageHeader(f->Caption());
    const QList<platform::DBGridPrintCondition> conditions = printer->conditions();
    auto value = [&](const QString& label) {
        for (const auto& c : conditions)
            if (c.label == label) return c.value;
        return QString();
    };
    EXPECT_EQ(value(u"中心"_s), u"divido"_s);
    EXPECT_EQ(value(u"期间"_s), From + u" 至 "_s + To);
    EXPECT_EQ(value(u"站点"_s), u"全部"_s);
    EXPECT_EQ(value(u"应收"_s), QString::number(sumField(f->cdsSum, u"本期应收"_s), 'f', 2));
    EXPECT_EQ(value(u"欠款"_s).remove(u','), QString::number(sumField(f->cdsSum, u"累积欠款"_s), 'f', 2));
    const QString pdf = out + u"/groupbill.pdf"_s;
    ASSERT_TRUE(printer->printToPdf(pdf));
    QProcess text;
    text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).remove(u' ');
    // The header's last condition is whole (nothing elided), every page is numbered.
    const QStringList pieces = {u"结算账单"_s, u"中心：divido"_s, u"欠款："_s + value(u"欠款"_s),
                                u"第1页/共"_s, u"派件费"_s,       u"本期实收"_s};
    for (const QString& piece : pieces) EXPECT_TRUE(printed.contains(piece)) << piece.toStdString();

    const QString xlsx = out + u"/groupbill.xlsx"_s;
    QString error;
    ASSERT_TRUE(bills::ExportBill(f->DataView1, xlsx, &error)) << error.toStdString();
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, xlsx, u"xl/sharedStrings.xml"_s});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    const QString strings = QString::fromUtf8(unzip.readAllStandardOutput());
    for (const QString& title : {u"派件"_s, u"派件费"_s, u"中转费"_s, u"本期应收"_s, u"本期实收"_s, u"累积欠款"_s})
        EXPECT_TRUE(strings.contains(u'>' + title + u'<')) << title.toStdString();
}

}  // namespace
