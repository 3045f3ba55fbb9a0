// The transfer posting through the real voucher on a real database: for every shape of the two
// finance chains, the exact rows written and every account moved by exactly its legs; a refusal
// anywhere, or a failing insert, leaves nothing; the ledger verifies clean after each.
#include "transferfixture.h"

#include "utransferposting.h"

#include <QRegularExpression>

using namespace transfertest;
using Icon = platform::MessageService::Icon;

namespace {

const QString Waybill = QStringLiteral("880000000001");

struct Shape {
    const char* name;
    FormTestEnvironment::Login login;
    QString other;
    QString otherCenter;  // empty: as the voucher chose it
    double amount;
    QString feeType;
    QList<Leg> booked;     // tab_balance_detail
    QList<Leg> queued;     // tab_transfer_detail
    QString queueTargets;  // TARGET_SYSTEM of the queued rows, joined by ','
};
void PrintTo(const Shape& s, std::ostream* out) {
    *out << s.name;
}

QList<Shape> shapes() {
    const QString g = QStringLiteral("庚站"), j = QStringLiteral("己站"), x = QStringLiteral("辛站");
    const QString v = QStringLiteral("voziva"), sh = QStringLiteral("上海"), bj = QStringLiteral("北京"),
                  hd = QStringLiteral("海淀"), revu = QStringLiteral("revu");
    const QString out = QStringLiteral("转出"), in = QStringLiteral("转入"), fee = QStringLiteral("转账手续费"),
                  hqOut = QStringLiteral("中心转出"), hqIn = QStringLiteral("中心转入");
    return {
        // Two sites under one second level: up to the first level and back down, fee on three legs;
        // the second level's own account at the first level is not checked.
        {"one second level, with fee",
         siteLogin(),
         j,
         QString(),
         600,
         QStringLiteral("其他"),
         {{out, v, g, -600, j},
          {fee, v, g, -1, j},
          {out, sh, v, -600, j},
          {fee, sh, v, -1, j},
          {fee, revu, sh, -1, j},
          {in, sh, v, 600, g},
          {in, v, j, 600, g}},
         {},
         QString()},
        // Across headquarters to another first level, both systems the same.
        {"across revu",
         siteLogin(),
         x,
         QString(),
         200,
         QString(),
         {{out, v, g, -200, x},
          {out, sh, v, -200, x},
          {hqOut, revu, sh, -200, x},
          {hqIn, revu, bj, 200, g},
          {in, bj, hd, 200, g},
          {in, hd, x, 200, g}},
         {},
         QString()},
        // The same to a center of another system: the receiving side waits in the queue.
        {"another system",
         siteLogin(),
         x,
         QStringLiteral("北京(08)"),
         200,
         QString(),
         {{out, v, g, -200, x}, {out, sh, v, -200, x}},
         {{hqOut, revu, sh, -200, x}, {hqIn, revu, bj, 200, g}, {in, bj, hd, 200, g}, {in, hd, x, 200, g}},
         QStringLiteral("上海系统,上海系统,08,08")},
        // A second-level finance center sends: no site leg, out of its own account at its first level.
        {"second level sends",
         secondLevelLogin(),
         j,
         QString(),
         50,
         QStringLiteral("其他"),
         {{out, sh, v, -50, j}, {in, sh, v, 50, v}, {in, v, j, 50, v}},
         {},
         QString()},
        // Two finance centers: only the headquarters legs.
        {"two finance centers",
         financeLogin(),
         bj,
         QString(),
         300,
         QString(),
         {{hqOut, revu, sh, -300, bj}, {hqIn, revu, bj, 300, sh}},
         {},
         QString()},
    };
}

class ChainShapes : public TransferTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(ChainShapes, BooksEveryLegAndMovesEachAccountByItsLegs) {
    const Shape& shape = GetParam();
    auto voucher = openVoucher(shape.login);
    const Balances before = balances();
    chooseOtherSite(voucher.get(), shape.other);
    if (!shape.otherCenter.isEmpty()) chooseOtherCenter(voucher.get(), shape.otherCenter);
    voucher->DBNumberEditEh2->setValue(shape.amount);
    voucher->DBEditEh6->setText(Waybill);
    voucher->DBEditEh5->setText(QStringLiteral("六月货款"));
    if (!shape.feeType.isEmpty()) {
        voucher->DBLookupComboboxEh2->setText(shape.feeType);
        voucher->DBLookupComboboxEh2Exit();
    }
    confirmAndProve();
    voucher->Button1->click();

    ASSERT_EQ(env.lastMessage(), QStringLiteral("详细：转帐已成功！")) << env.messageTexts().join('\n').toStdString();
    EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
    EXPECT_EQ(legs(), shape.booked);
    EXPECT_EQ(legs(QStringLiteral("tab_transfer_detail")), shape.queued);
    expectMovedByLegs(before, shape.booked);

    // Every booked row: confirmed, the clerk's names, the remark with its tail, the waybill.
    QString tail = QStringLiteral("六月货款(") + shape.login.site + QLatin1Char('-') + shape.other + QLatin1Char(')');
    if (!shape.feeType.isEmpty()) tail += QLatin1Char('[') + shape.feeType + QLatin1Char(']');
    const platform::RowSet rows = env.query(QStringLiteral(
        "select BL_CONFIRM, REMARK, BILL_CODE, BALANCE_MAN, BALANCE_MAN_CODE, BALANCE_SITE, SOURCE_TYPE, "
        "BALANCE_CUR_MONEY - BALANCE_CONFIRM_MONEY from tab_balance_detail where BALANCE_TYPE in "
        "('转出','转入','转账手续费','中心转出','中心转入')"));
    ASSERT_EQ(rows.rows.size(), shape.booked.size());
    for (const auto& r : rows.rows) {
        EXPECT_EQ(r.value(0).toInt(), 1);
        EXPECT_EQ(r.value(1).toString(), tail);
        EXPECT_EQ(r.value(2).toString(), Waybill);
        EXPECT_EQ(r.value(3).toString(), shape.login.employeeName);
        EXPECT_EQ(r.value(4).toString(), shape.login.employeeCode);
        EXPECT_EQ(r.value(5).toString(), shape.login.site);
        EXPECT_EQ(r.value(6).toString(), QStringLiteral("用户"));
        EXPECT_EQ(r.value(7).toDouble(), 0.0);
    }
    if (!shape.queued.isEmpty()) {
        const platform::RowSet queue = env.query(QStringLiteral(
            "select TRANSFER_AREA, TRANSFER_CODE, CHECK_COUNT, TARGET_SYSTEM, TRANSFER_ORDER, BL_SEND from "
            "tab_transfer_detail order by TRANSFER_ORDER"));
        QStringList targets;
        QSet<qint64> orders;
        for (const auto& r : queue.rows) {
            EXPECT_EQ(r.value(0).toString(), QStringLiteral("广东"));
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{20}$")).match(r.value(1).toString()).hasMatch());
            EXPECT_EQ(r.value(2).toInt(), 6);  // every account check ran and passed
            targets << r.value(3).toString();
            orders.insert(r.value(4).toLongLong());
            EXPECT_EQ(r.value(5).toInt(), 0);
        }
        EXPECT_EQ(targets.join(','), shape.queueTargets);
        EXPECT_EQ(orders.size(), queue.rows.size()) << "each queued row its own transfer_order";
    }
    EXPECT_EQ(verify(), "");
    // The voucher empties for the next transfer and stays open.
    EXPECT_TRUE(voucher->DBNumberEditEh2->isEmpty());
    EXPECT_EQ(voucher->DBEditEh5->text(), QString());
    EXPECT_EQ(voucher->DBEditEh6->text(), QString());
    EXPECT_EQ(voucher->DBLookupComboboxEh1->text(), QString());
    EXPECT_EQ(voucher->InChain(), TFinanceChain{});
    EXPECT_TRUE(voucher->isVisible());
    expectNoFailures();
}

INSTANTIATE_TEST_SUITE_P(Transfers, ChainShapes, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& p) { return "shape" + std::to_string(p.index); });

// A check that refuses, wherever in the chains, writes nothing and names the account.
struct Refusal {
    const char* name;
    QString sql;  // run by another workstation after the voucher opened
    QString message;
};
void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

class Refusals : public TransferTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveNothingAndKeepTheInputs) {
    auto voucher = openVoucher(siteLogin());
    env.otherWorkstation().execute(GetParam().sql, 0);
    const Balances before = balances();
    chooseOtherSite(voucher.get(), QStringLiteral("辛站"));
    voucher->DBNumberEditEh2->setValue(200);
    voucher->DBEditEh6->setText(Waybill);
    confirmAndProve();
    voucher->Button1->click();
    EXPECT_EQ(env.lastMessage(), GetParam().message);
    EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
    EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("开户站点转帐单"));
    EXPECT_EQ(legs(), QList<Leg>{});
    EXPECT_EQ(count(QStringLiteral("tab_transfer_detail")), 0);
    EXPECT_EQ(balances(), before);
    EXPECT_EQ(voucher->DBNumberEditEh2->value(), 200);
    EXPECT_EQ(voucher->DBLookupComboboxEh1->text(), QStringLiteral("辛站"));
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

QString closed(const char* center, const char* site) {
    return QStringLiteral("update tab_balance_account set BL_OPEN=0 where center_name='%1' and site_name='%2'")
        .arg(QString::fromUtf8(center), QString::fromUtf8(site));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Refusals,
    ::testing::Values(
        Refusal{"sender first level at revu", closed("revu", "上海"),
                TTransferPosting::NoAccountMessage("上海", "revu")},
        Refusal{"headquarters warning level",
                QStringLiteral(
                    "update tab_balance_account set WATCH_MONEY=49800 where center_name='revu' and site_name='上海'"),
                TTransferPosting::WarningMessage("上海", "revu")},
        Refusal{"receiver first level at revu", closed("revu", "北京"),
                TTransferPosting::NoAccountMessage("北京", "revu")},
        Refusal{"sender second level", closed("上海", "voziva"), TTransferPosting::NoAccountMessage("voziva", "上海")},
        Refusal{"receiver second level", closed("北京", "海淀"), TTransferPosting::NoAccountMessage("海淀", "北京")},
        Refusal{"sender site", closed("voziva", "庚站"), TTransferPosting::NoAccountMessage("庚站", "voziva")},
        Refusal{"sender warning level",
                QStringLiteral(
                    "update tab_balance_account set WATCH_MONEY=4800 where center_name='voziva' and site_name='庚站'"),
                TTransferPosting::WarningMessage("庚站", "voziva")},
        Refusal{"receiver site, the last check", closed("海淀", "辛站"),
                TTransferPosting::NoAccountMessage("辛站", "海淀")}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return "refusal" + std::to_string(p.index); });

// A site whose warning level is not checked can send its whole balance, not a cent more; with
// the check, the whole balance is refused by the warning level (0 is not above 0).
TEST_F(TransferTest, TheWholeBalanceButNotACentMore) {
    auto voucher = openVoucher(siteLogin());
    env.otherWorkstation().execute(
        QStringLiteral(
            "update tab_balance_account set BL_JUDGE_WATCH=0 where center_name='voziva' and site_name='庚站'"),
        0);
    auto send = [&](double amount) {
        chooseOtherSite(voucher.get(), QStringLiteral("己站"));
        voucher->DBNumberEditEh2->setValue(amount);
        voucher->DBEditEh6->setText(Waybill);
        confirmAndProve();
        voucher->Button1->click();
        return env.lastMessage();
    };
    ASSERT_EQ(send(4900), QStringLiteral("详细：转帐已成功！"));
    EXPECT_EQ(balances().at({QStringLiteral("voziva"), QStringLiteral("庚站")}), 100);
    EXPECT_EQ(send(100.01), TTransferPosting::BelowZeroMessage(QStringLiteral("庚站"), QStringLiteral("voziva")));
    env.otherWorkstation().execute(
        QStringLiteral(
            "update tab_balance_account set BL_JUDGE_WATCH=1 where center_name='voziva' and site_name='庚站'"),
        0);
    EXPECT_EQ(send(100), TTransferPosting::WarningMessage(QStringLiteral("庚站"), QStringLiteral("voziva")));
    env.otherWorkstation().execute(
        QStringLiteral(
            "update tab_balance_account set BL_JUDGE_WATCH=0 where center_name='voziva' and site_name='庚站'"),
        0);
    EXPECT_EQ(send(100), QStringLiteral("详细：转帐已成功！"));
    EXPECT_EQ(balances().at({QStringLiteral("voziva"), QStringLiteral("庚站")}), 0);
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

// A site added after the login is offered (the voucher reads the site list itself) but is not in
// the login's site list: its chain is empty and the first check that needs it names an empty site.
TEST_F(TransferTest, SiteMissingFromTheLoginsListFailsAtItsFirstAccount) {
    env.login(siteLogin());
    env.execute(
        QStringLiteral("insert into tab_site (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER)"
                       " values ('癸站', '200009', '网点', '北京', '北京')"));
    env.execute(
        QStringLiteral("insert into tab_balance_at (CENTER_NAME, SITE_NAME, CENTER_POS, BL_OPEN) values "
                       "('北京', '癸站', '上海系统', 1)"));
    auto voucher = openVoucher(siteLogin(), QStringLiteral("0;0;0"), false);
    chooseOtherSite(voucher.get(), QStringLiteral("癸站"));
    EXPECT_EQ(voucher->InChain(), TFinanceChain{});
    voucher->DBNumberEditEh2->setValue(200);
    voucher->DBEditEh6->setText(Waybill);
    confirmAndProve();
    voucher->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：网点\"\"在结算中心\"revu\"中不存在已启用帐号！"));
    EXPECT_EQ(legs(), QList<Leg>{});
    expectNoFailures();
}

// The server refuses the last insert: the rows before it go too, the message follows the
// standard words, the inputs stay and the other-site box has the focus.
TEST_F(TransferTest, AFailingInsertRollsBackTheLegsBeforeIt) {
    {
        // The server side refuses the last leg (a rule of this test's own database).
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        ASSERT_EQ(sqlite3_exec(db.handle(),
                               "create trigger test_refuse_last_leg before insert on tab_balance_detail "
                               "when new.SITE_NAME='辛站' begin select raise(abort, '服务器拒绝了这一行'); end",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    auto voucher = openVoucher(siteLogin());
    const Balances before = balances();
    chooseOtherSite(voucher.get(), QStringLiteral("辛站"));
    voucher->DBNumberEditEh2->setValue(200);
    voucher->DBEditEh6->setText(Waybill);
    voucher->DBEditEh5->setText(QStringLiteral("货款"));
    confirmAndProve();
    voucher->Button1->click();
    EXPECT_TRUE(env.lastMessage().startsWith(QStringLiteral("详细：(转帐失败)"))) << env.lastMessage().toStdString();
    EXPECT_TRUE(env.lastMessage().contains(QStringLiteral("服务器拒绝了这一行")));
    EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
    EXPECT_EQ(legs(), QList<Leg>{});
    EXPECT_EQ(balances(), before);
    EXPECT_EQ(voucher->DBNumberEditEh2->value(), 200);
    EXPECT_EQ(voucher->DBEditEh5->text(), QStringLiteral("货款"));
    EXPECT_EQ(voucher->DBLookupComboboxEh1->text(), QStringLiteral("辛站"));
    EXPECT_EQ(voucher->focusWidget(), voucher->DBLookupComboboxEh1);
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

}  // namespace
