/*
 * Keeps the module's menu as one constant table and derives the list of subsystems from it. The
 * order of the rows is the order of both the entries and the groups, so moving a row can change
 * the menu, and a new form needs only a new row.
 */
#include "modulemenu.h"

const QList<ModuleMenuEntry>& ModuleMenu::entries() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QList<ModuleMenuEntry> list = [] {
        // Each group name is written once and shared by its rows, because subsystems() groups by
        // exact text and a differing character would open another group.
        const QString accounts = QStringLiteral("帐户与设置");
        const QString deposits = QStringLiteral("存款与充值");
        const QString transfers = QStringLiteral("转帐");
        const QString entry = QStringLiteral("结算录入与审核");
        const QString queries = QStringLiteral("结算查询与帐单");
        const QString reports = QStringLiteral("报表");
        // Tell entries apart by form name: each occurs once, while two captions differ only in 帐
        // against 账.
        return QList<ModuleMenuEntry>{
            {accounts, QStringLiteral("frm_OpenAccount"), QStringLiteral("帐户管理")},
            {accounts, QStringLiteral("frm_TransType"), QStringLiteral("转账费用类型维护")},
            {accounts, QStringLiteral("frm_BalanceFeeSet"), QStringLiteral("结算费用设置")},
            {deposits, QStringLiteral("frm_BalanceDeposit"), QStringLiteral("开户网点存款单")},
            {deposits, QStringLiteral("frm_DepositConfirm"), QStringLiteral("存款确认")},
            {deposits, QStringLiteral("frm_SiteDepositQuery"), QStringLiteral("未确认存款查询")},
            {deposits, QStringLiteral("frm_BalanceDeposit1"), QStringLiteral("财付通充值")},
            {deposits, QStringLiteral("frm_BalanceDeposit2"), QStringLiteral("财付通充值（余额低于停机金额）")},
            {deposits, QStringLiteral("frm_SiteDepositQuery1"), QStringLiteral("财付通存款查询")},
            {deposits, QStringLiteral("frm_BankRecharge_OL"), QStringLiteral("银联充值")},
            {transfers, QStringLiteral("frm_BalanceTransfer"), QStringLiteral("开户站点转帐单")},
            {transfers, QStringLiteral("frm_SiteBalanceTran"), QStringLiteral("二级网点预付款调整")},
            {entry, QStringLiteral("frm_InputBalanceDetail"), QStringLiteral("结算明细录入")},
            {entry, QStringLiteral("frm_InputBalanceDetail2"), QStringLiteral("结算充值录入")},
            {entry, QStringLiteral("frm_InputBalanceDetail3"), QStringLiteral("结算充值录入(站点)")},
            {entry, QStringLiteral("frm_InputBalanceDetail1"), QStringLiteral("结算罚款录入")},
            {entry, QStringLiteral("frm_ExcelBalanceDetail"), QStringLiteral("结算明细导入")},
            {entry, QStringLiteral("frm_BalanceFee"), QStringLiteral("审核结算费用")},
            {queries, QStringLiteral("frm_BalanceQuery"), QStringLiteral("结算查询")},
            {queries, QStringLiteral("frm_BalanceQuery2"), QStringLiteral("分拨中心结算查询")},
            {queries, QStringLiteral("frm_BalanceTranQry"), QStringLiteral("转入转出查询")},
            {queries, QStringLiteral("frm_BalanceTranQry1"), QStringLiteral("转入转出确认")},
            {queries, QStringLiteral("frm_BalanceQuery1"), QStringLiteral("结算帐单")},
            {queries, QStringLiteral("frm_BalanceQry"), QStringLiteral("结算账单")},
            {queries, QStringLiteral("frm_Balance_Radio"), QStringLiteral("结算汇总帐单")},
            {queries, QStringLiteral("frm_SiteBalanceQry"), QStringLiteral("结算余额查询")},
            {reports, QStringLiteral("frm_CenterQuey"), QStringLiteral("中心营业报表")},
            {reports, QStringLiteral("frm_FinRptbyFinance"), QStringLiteral("结算帐单查询")},
        };
    }();
    return list;
}

// A name is added the first time a row carries it. The three rows of 帐户与设置 give one name, and the
// whole table gives six. Rows of one group that are not adjacent would still give a single name,
// at the place of the first.
QList<QString> ModuleMenu::subsystems() {
    QList<QString> names;
    for (const ModuleMenuEntry& e : entries())
        if (!names.contains(e.subsystem)) names.append(e.subsystem);
    return names;
}
