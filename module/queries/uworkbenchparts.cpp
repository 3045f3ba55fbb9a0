/*
 * Builds the pieces that several settlement query forms share: grid column lists, look-up boxes,
 * SQL fragments and the audit steps on detail rows. The functions keep no state of their own; type
 * and site lists are read from dm_GlobalData, which has to be filled first. The transfer SQL
 * functions return unfinished text for a caller to complete, so their aliases and end spaces
 * matter. AuditAllRows flips the login's marks and posts row by row, while PostAuditColumns
 * carries one row's marks into a second dataset matched by GUID.
 */
#include "uworkbenchparts.h"

#include "uquerycolumns.h"

#include "formscaffold.h"
#include "ucommon.h"
#include "uformservices.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>

#include <tuple>

using namespace querycolumns;
using platform::ClientDataSet;
using platform::DBGridColumn;
using namespace Qt::StringLiterals;

namespace workbench {

// The three grids share one column order and kind only switches single columns. Transfer, for
// instance, skips the hidden BL_CONFIRM and gets it as a check box further on, so the field occurs
// once in each grid.
QList<DBGridColumn> DetailColumns(DetailGrid kind) {
    const bool workbench = kind == DetailGrid::Workbench, distribution = kind == DetailGrid::Distribution,
               transfer = kind == DetailGrid::Transfer;
    QList<DBGridColumn> c = {col("GUID").hidden(), col("balance_order", "序号", 50), col("CENTER_NAME", "结算中心"),
                             col("SITE_NAME", "开户网点")};
    if (!distribution) c << col("SUPERIOR_SITE", "所属中心");
    c << col("BILL_CODE", "运单编号", 110) << col("BALANCE_DATE", "结算/上传日期", 140)
      << col("BALANCE_TYPE", "结算类型") << col("FINANCE_DATE", distribution ? "扫描时间" : "账单日期", 140);
    // Only Distribution shows OPERATA_DATE. There FINANCE_DATE is titled 扫描时间, which leaves 账单日期
    // for this column; in the other two grids FINANCE_DATE bears that title and this column stays
    // hidden.
    DBGridColumn operata = col("OPERATA_DATE", "账单日期", 140);
    c << (distribution ? operata : operata.hidden());
    c << col("BALANCE_PRE_CUR_MONEY").hidden() << col("BALANCE_PRE_CONFIRM_MONEY", "结算|前余额").format(Money)
      << summed(col("BALANCE_CONFIRM_MONEY", "结算|金额").format(Money), "总金额", Money)
      << col("BALANCE_BACK_CONFIRM_MONEY", "结算|后余额").format(Money);
    DBGridColumn relative = col("RELATIVE_SITE", "转帐网点");
    c << (distribution ? relative : relative.hidden());
    // The Workbench remark is REMARK1, the others show REMARK. A caller of PostAuditColumns has to
    // pass the matching name as remarkField; the target there is REMARK in both cases.
    c << col("SOURCE_TYPE", "来源", 50) << col(workbench ? "REMARK1" : "REMARK", "备注", 160)
      << col("BALANCE_CUR_MONEY").hidden() << col("BALANCE_BACK_CUR_MONEY").hidden() << col("BALANCE_ORDER").hidden();
    if (!transfer) c << col("BL_CONFIRM").hidden();
    c << col("BALANCE_SITE", "数据产生来源|网点") << col("BALANCE_MAN", "数据产生来源|姓名")
      << col("BALANCE_MAN_CODE", "数据产生来源|编号") << col("COMPUTER_ID", "数据产生来源|计算机标识");
    if (transfer) c << DBGridColumn::checkColumn(u"BL_CONFIRM"_s, u"结算中心确认|确认"_s, 50).readOnlyColumn();
    c << col("CONFIRM_SITE", "结算中心确认|网点") << col("CONFIRM_MAN", "结算中心确认|姓名")
      << col("CONFIRM_MAN_CODE", "结算中心确认|编号") << col("CONFIRM_COMPUTER_ID", "结算中心确认|计算机标识")
      << col("destination", "目的地") << summed(col("PIECE", "件数", 50), "总件数")
      << summed(col("WEIGHT", "重量", 60), "总重量") << col("CLASS", "班次") << col("GOODS_TYPE", "物品类别")
      << col("FAST_TYPE", "快件类型") << DBGridColumn::checkColumn(u"BL_CENTER"_s, u"中心审核"_s, 60).readOnlyColumn()
      << col("CENTER_MAN", "中心审核人") << col("CENTER_DATE", "中心审核时间", 140)
      << DBGridColumn::checkColumn(u"BL_SITE"_s, u"站点审核"_s, 60).readOnlyColumn() << col("SITE_MAN", "站点审核人")
      << col("SITE_DATE", "站点审核时间", 140);
    if (workbench) c << col("SUM_NAME", "结算大类") << DBGridColumn(u"SERVIC_NAME"_s, u"业务类型"_s, 80);
    return c;
}

QList<DBGridColumn> ScanColumns() {
    return {col("BILL_CODE", "运单编号", 110),
            col("SUB_BILL_CODE", "子单号", 110),
            col("OWNER_BAG_NO", "袋号"),
            col("SCAN_TYPE", "扫描类型"),
            col("SCAN_SITE", "扫描网点"),
            col("SCAN_DATE", "扫描日期", 140),
            col("SCAN_MAN", "扫描人"),
            col("SCAN_MAN_CODE", "扫描人编号"),
            col("REGISTER_DATE", "录入日期", 140),
            col("DISPATCH_OR_SEND_MAN", "收/派件员"),
            col("SEND_SITE", "寄件网点"),
            col("PRE_OR_NEXT_STATION", "上一网点"),
            col("DISPATCH_SITE", "目的网点"),
            summed(col("PIECE", "件数", 50), "总件数"),
            summed(col("WEIGHT", "重量", 60), "总重量"),
            col("CLASS", "班次"),
            col("GOODS_TYPE", "物品类别"),
            col("FAST_TYPE", "快件类型"),
            summed(col("TRANSFER_OR_DISPATCH_FEE", "中转/派件费").format(Money), "总金额", Money),
            summed(col("other_fee", "应收派件费").format(Money), "总金额", Money),
            summed(col("NET_MANAGE_FEE", "扫描费").format(Money), "总金额", Money),
            col("REMARK", "备注", 160)};
}

// daily changes the wording from 网点 to 站点 and leaves out the goods columns added at the end. The
// fields up to CONFIRM_COMPUTER_ID and their order are the same either way.
QList<DBGridColumn> SumDetailColumns(bool daily, const QString& financeDateTitle) {
    QList<DBGridColumn> c = {col("GUID").hidden(),
                             col("CENTER_NAME", "结算中心"),
                             col("SITE_NAME", daily ? "开户站点" : "开户网点"),
                             col("BILL_CODE", "运单编号", 110),
                             col("BALANCE_DATE", "结算/上传日期", 140),
                             col("BALANCE_TYPE", "结算类型"),
                             DBGridColumn(u"FINANCE_DATE"_s, financeDateTitle, 140).readOnlyColumn(),
                             col("BALANCE_PRE_CUR_MONEY").hidden(),
                             col("BALANCE_PRE_CONFIRM_MONEY", "结算|前余额").format(Money),
                             summed(col("BALANCE_CONFIRM_MONEY", "结算|金额").format(Money), "总金额", Money),
                             col("BALANCE_BACK_CONFIRM_MONEY", "结算|后余额").format(Money),
                             col("RELATIVE_SITE", daily ? "转帐站点" : "转帐网点"),
                             col("SOURCE_TYPE", "来源", 50),
                             col("REMARK", "备注", 160),
                             col("BALANCE_CUR_MONEY").hidden(),
                             col("BALANCE_BACK_CUR_MONEY").hidden(),
                             col("BALANCE_ORDER").hidden(),
                             col("BL_CONFIRM").hidden(),
                             col("BALANCE_SITE", daily ? "数据产生来源|站点" : "数据产生来源|网点"),
                             col("BALANCE_MAN", "数据产生来源|姓名"),
                             col("BALANCE_MAN_CODE", "数据产生来源|编号"),
                             col("COMPUTER_ID", "数据产生来源|计算机标识"),
                             col("CONFIRM_SITE", daily ? "结算中心确认|站点" : "结算中心确认|网点"),
                             col("CONFIRM_MAN", "结算中心确认|姓名"),
                             col("CONFIRM_MAN_CODE", "结算中心确认|编号"),
                             col("CONFIRM_COMPUTER_ID", "结算中心确认|计算机标识")};
    if (!daily)
        c << col("DISPATCH_SITE", "目的网点") << summed(col("PIECE", "件数", 50), "总件数")
          << summed(col("WEIGHT", "重量", 60), "总重量") << col("CLASS", "班次") << col("GOODS_TYPE", "物品类别")
          << col("FAST_TYPE", "快件类型");
    return c;
}

platform::DBLookupComboboxEh* SiteBox(QWidget* panel, const char* name) {
    auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {u"网点编号"_s, 70}, {u"网点名称"_s, 100},
                              {u"所属网点"_s, 100});
    box->setMinimumWidth(120);
    return box;
}

namespace {
// Appends an Oracle tree walk from root down to the sites below it. For the root row the case
// gives '', which Oracle treats as NULL, so root never matches as a child. Without that, a site
// entered as its own superior would close a loop and the query would fail.
void Subtree(SqlText& s, const QString& root) {
    s.add(u" start with SITE_NAME = ").text(root).add(u" connect by prior  SITE_NAME =(case SITE_NAME when ");
    s.text(root).add(u" then '' else SUPERIOR_SITE end) ");
}
}  // namespace

void ListCategoryTypes(QWidget* form, const QString& category, platform::DBComboBoxEh* types, const QString& all) {
    GuardedQuiet(form, [&] {
        const QString filter = category == all ? QString() : SqlText(u"SUM_NAME=").text(category).add(u" ").str();
        const QStringList list =
            QStringList{all} + FilteredValues(*dm_GlobalData->BalanceType, u"BALANCE_TYPE"_s, filter);
        types->setItems(list);
        types->setKeyItems(list);
        types->setItemIndex(0);
    });
}

// A site F whose finance center is F and whose superior site is G gets G's
// SUPERIOR_FINANCE_CENTER. When the look-up yields NULL, the value passed in is returned
// unchanged.
QString SuperiorFinanceCenterOf(const QString& site, const QString& superiorFinanceCenter,
                                const QString& superiorSite) {
    if (site == superiorFinanceCenter && site != u"revu"_s)
        if (const QVariant v =
                dm_GlobalData->AllSite->lookup(u"SITE_NAME"_s, {superiorSite}, u"SUPERIOR_FINANCE_CENTER"_s);
            !v.isNull())
            return v.toString();
    return superiorFinanceCenter;
}

// The type test is applied after the tree is walked, so a center below a site that is no center is
// still found. instr also accepts longer types that contain 中心, such as 财务中心.
QString SiteCentersSql(const QString& loginSite) {
    SqlText centers(u"select /*+index(a,TAB_SITE_I3)*/a.* from tab_site a where instr(a.type, '中心') > 0 ");
    Subtree(centers, loginSite);
    return centers;
}

// Joins four lists with union all, which keeps duplicates. The first holds the finance centers in
// the login's subtree. The others depend on the login's own type, so they do not overlap: a 财务中心
// other than revu gets its superior site, a 二级财务中心 the finance center of its superior center, and
// a site that is no finance center its own superior_finance_center.
QString FinanceCentersSql(const QString& loginSite) {
    SqlText finance(u"select /*+index(a,TAB_SITE_I3)*/a.* from tab_site a where instr(a.type, '财务中心') > 0 ");
    Subtree(finance, loginSite);
    finance
        .add(
            u" union all  select /*+index(a,TAB_SITE_I3)*/a.* from tab_site a where instr(a.type, '财务中心') > 0    "
            u"and a.site_name in (select a.SUPERIOR_SITE from tab_site a where a.site_name=")
        .text(loginSite)
        .add(
            u" and a.Type='财务中心' and a.site_name<>'revu')  union all  select /*+index(a,TAB_SITE_I3)*/a.* from "
            u"tab_site a where instr(a.type, '财务中心') > 0   and a.site_name in (    select "
            u"/*+index(a,TAB_SITE_I3)*/a.superior_finance_center from tab_site a where instr(a.type, '中心') > 0    "
            u"and a.site_name in (select a.SUPERIOR_SITE from tab_site a where a.site_name=")
        .text(loginSite)
        .add(
            u" and a.Type='二级财务中心')  ) union all  select /*+index(a,TAB_SITE_I3)*/a.* from tab_site a where  "
            u"instr(a.type, '财务中心') > 0  and a.site_name in (select a.superior_finance_center from tab_site a "
            u"where a.site_name=")
        .text(loginSite)
        .add(u" and instr(a.type, '财务中心') = 0 ) ");
    return finance;
}

// Starts at 1 because item 0 is the entry for all types, as ListCategoryTypes and TransferTypes
// place it; as a value it would match no real type.
void AddTypeList(SqlText& sql, const platform::DBComboBoxEh* types) {
    sql.add(u" and t.BALANCE_TYPE in (");
    for (int i = 1; i < types->count(); ++i) sql.add(i == 1 ? u" " : u", ").text(types->itemText(i));
    sql.add(u") ");
}

// Returns false before changing anything when temp is closed or has no row with this GUID. After a
// hit this function calls no post on temp, so that is left to the caller. detail must accept
// writes, as auditor and time are set there too.
bool PostAuditColumns(ClientDataSet& detail, ClientDataSet& temp, const QString& remarkField, const QString& employee,
                      const QDateTime& stamp) {
    if (!temp.active() || !temp.locate(u"GUID"_s, detail.value(u"GUID"_s))) return false;
    if (temp.state() != platform::DataSetState::Edit) temp.edit();
    // An empty remark stays as it is held ('' and NULL are the same remark, and rewriting one as
    // the other would only make the save's check against what was read miss the row).
    const QVariant remark = detail.value(remarkField);
    // Copied when either side has text, so a remark the user has emptied still replaces a held
    // one, while NULL against '' is skipped.
    if (!remark.toString().isEmpty() || !temp.value(u"REMARK"_s).toString().isEmpty())
        temp.setValue(u"REMARK"_s, remark);
    temp.setValue(u"BL_CENTER"_s, detail.asInteger(u"BL_CENTER"_s));
    temp.setValue(u"BL_SITE"_s, detail.asInteger(u"BL_SITE"_s));
    // Clearing a mark leaves its auditor and time as they were.
    for (const auto& [mark, man, date] :
         {std::tuple{"BL_CENTER", "CENTER_MAN", "CENTER_DATE"}, {"BL_SITE", "SITE_MAN", "SITE_DATE"}}) {
        // With BL_CENTER 1 and BL_SITE 0, just CENTER_MAN and CENTER_DATE are set. The former mark
        // is not looked at, so one that was already 1 is stamped again.
        if (detail.asInteger(QLatin1String(mark)) != 1) continue;
        SetFields(&detail, {{man, employee}, {date, stamp}});
        SetFields(&temp, {{man, employee}, {date, stamp}});
    }
    return true;
}

void AuditAllRows(QWidget* form, ClientDataSet& detail, const QString& loginSite, bool audit, QDateTime& batchTime) {
    if (!detail.active() || detail.isEmpty()) return;
    // from is the mark a row must have to be changed and 1 - from the new one: auditing takes 0 to
    // 1, cancelling 1 to 0. Sides already at the target are left alone.
    const int from = audit ? 0 : 1;
    Guarded(form, [&] {
        if (audit) batchTime = GetServerDateTime();  // one audit time for the whole batch
        RowWalker(detail, audit ? u"审核结算费用"_s : u"审核取消结算费用"_s).Run([&](ClientDataSet& ds) {
            // Each side is judged on its own. A login that is both center and site of a row can
            // change both marks in one post; if it is neither, the row is passed over.
            const bool center = ds.asString(u"CENTER_NAME"_s) == loginSite && ds.asInteger(u"BL_CENTER"_s) == from;
            const bool site = ds.asString(u"SITE_NAME"_s) == loginSite && ds.asInteger(u"BL_SITE"_s) == from;
            if (center || site) {
                ds.edit();
                if (center) ds.setValue(u"BL_CENTER"_s, 1 - from);
                if (site) ds.setValue(u"BL_SITE"_s, 1 - from);
                ds.post();
            }
            return true;
        });
    });
    batchTime = QDateTime();
}

// Name and mark must agree on the same side: for a login that is just the center, BL_SITE 1 with
// BL_CENTER 0 gives false.
bool AuditedBy(const platform::DBGridCellParams& p, const QString& loginSite) {
    return (p.value(u"CENTER_NAME"_s).toString() == loginSite && p.value(u"BL_CENTER"_s).toInt() == 1) ||
           (p.value(u"SITE_NAME"_s).toString() == loginSite && p.value(u"BL_SITE"_s).toInt() == 1);
}

QString AuditedScansSql(const QString& remark, const QString& site, const QString& bill) {
    if (!remark.startsWith(FeeAuditPrefix)) return QString();
    // Each search starts at the previous hit, so the marks must come in this order. A miss gives
    // -1, and all three are tested before any text is cut.
    const qsizetype open = remark.indexOf(u'['), to = remark.indexOf(u" 至 "_s, open), close = remark.indexOf(u']', to);
    if (open < 0 || to < 0 || close < 0) return QString();
    // For 审核结算费用：甲[2014-06-01 至 2014-06-02] the prefix has 7 characters, open is 8, to is 19 and
    // close is 32. The site is 1 character from 7, start 10 from 9 and end 10 from 22; the 3 is
    // the separator with its two spaces.
    const QString scanSite = remark.mid(FeeAuditPrefix.size(), open - FeeAuditPrefix.size());
    const QString start = remark.mid(open + 1, to - open - 1), end = remark.mid(to + 3, close - to - 3);
    SqlText sql(u"select /*+index(a,TAB_SCAN_COME_I3)*/ a.* from tab_scan_come a where a.scan_date between ");
    sql.date(start).add(u" and ").date(end).add(u" and a.scan_site=").text(scanSite);
    sql.add(u" and a.PRE_OR_NEXT_STATION=").text(site);
    sql.add(u" and a.LISTING_CODE=").text(bill);
    return sql;
}

// Begins with a comma and ends after the last join, so it goes between a select list and the where
// clause. The left joins keep a detail without an account or site row; its joined columns are
// NULL.
QString TransferFieldList() {
    return uR"( ,a.destination, a.DISPATCH_SITE,a.PIECE_NUMBER as PIECE,a.SETTLEMENT_WEIGHT as WEIGHT,a.CLASS,)"
           uR"(a.GOODS_TYPE,a.SOON_PIECE_TYPE as FAST_TYPE from  tab_balance_detail t left join tab_account_list a on )"
           uR"(t.bill_code=a.bill_code  and t.center_name=a.scan_site left join tab_site b on )"
           uR"(t.site_name=b.site_name )"_s;
}

// Index hint and date column hang on the same flag and have to stay a pair. TransferDateHead(true,
// false), for instance, ends in "where t.finance_date ", and the caller adds the range.
QString TransferDateHead(bool billDate, bool audit) {
    const QString hint = billDate ? u"/*+index(t,TAB_BALANCE_DETAIL_I1)*/"_s : u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
    const QString column = billDate ? u"t.finance_date "_s : u"t.balance_date "_s;
    if (audit)
        return u" select "_s + hint +
               u" t.GUID,t.BL_CONFIRM,t.CONFIRM_SITE,t.CONFIRM_MAN,t.CONFIRM_MAN_CODE,t.BL_CENTER, t.CENTER_MAN,"
               u"t.CENTER_DATE,t.BL_SITE,t.SITE_MAN,t.SITE_DATE,t.REMARK   from  tab_balance_detail t  where "_s +
               column;
    return u"select "_s + hint + u"b.SUPERIOR_SITE,t.*"_s + TransferFieldList() + u" where "_s + column;
}

QString TransferBillAuditHead() {
    return u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/ t.GUID,t.BL_CONFIRM,t.CONFIRM_SITE,t.CONFIRM_MAN,"
           u"t.CONFIRM_MAN_CODE,t.BL_CENTER,t.CENTER_MAN,t.CENTER_DATE,t.BL_SITE,t.SITE_MAN,t.SITE_DATE,t.REMARK  "
           u"from tab_balance_detail t where t.bill_code in "_s;
}

QStringList TransferCategories() {
    QStringList out{u"全部"_s};
    for (const QString& name : DistinctValues(*dm_GlobalData->BalanceType, u"Sum_Name"_s, u"全部"_s).mid(1))
        if (name == u"转入"_s || name == u"转出"_s) out << name;
    return out;
}

// For 全部 the filter names both transfer categories. An empty filter, as ListCategoryTypes uses for
// its first item, would let in the types of other categories.
QStringList TransferTypes(const QString& category) {
    const QString filter = category == u"全部"_s ? u"SUM_NAME='转入' or SUM_NAME='转出' "_s
                                                 : SqlText(u"SUM_NAME=").text(category).add(u" ").str();
    return QStringList{u"全部"_s} + FilteredValues(*dm_GlobalData->BalanceType, u"BALANCE_TYPE"_s, filter);
}

QColor TransferColour(const platform::DBGridCellParams& p, const QString& loginSite) {
    if (AuditedBy(p, loginSite)) return QColor(Qt::blue);
    return p.value(u"BL_CONFIRM"_s).toInt() == 1 ? QColor(Qt::red) : QColor(Qt::green);
}

QStringList ConfirmChoices() {
    return {u"全部"_s, u"确认"_s, u"未确认"_s};
}

// choice is an index into ConfirmChoices, so the order there cannot change alone; 0 adds no
// condition. The test for 0 does not match rows where bl_confirm is NULL.
void AddConfirmCondition(SqlText& sql, int choice, bool blank) {
    if (choice == 1) sql.add(blank ? u" and t.bl_confirm= 1" : u" and t.bl_confirm=1");
    if (choice == 2) sql.add(blank ? u" and t.bl_confirm= 0" : u" and t.bl_confirm=0");
}

}  // namespace workbench
