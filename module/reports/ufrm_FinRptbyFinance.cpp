/*
 * Builds a settlement report by site, with a column for each fee type, and lists the ledger
 * entries behind a double-clicked amount. btQueryClick stores the chosen dates, center and sites
 * in LastQuery; buildReport then runs four statements, merges their rows by site into the
 * in-memory cdsReport and works out the totals. DrillDown reuses LastQuery, so the details follow
 * the conditions the report was built with even if the controls have changed since. A column name
 * ties the parts together: it is the SQL alias, the cdsReport field and the grid field, and
 * DrillText turns it back into a balance type.
 */
#include "ufrm_FinRptbyFinance.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "ufrm_Progress.h"
#include "usqltext.h"

#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

const QString Money = u"#,##0.00"_s;
// Left open on purpose: the caller appends the where clause and the closing parenthesis. The alias
// a is taken inside it, so the outer statements must not depend on an a of their own. The test
// keeps only entries whose balance type is registered in TAB_BALANCE_TYPE.
const QString ExistsType = u" and exists(select /*+index(a,TAB_BALANCE_TYPE_U)*/ 1 from TAB_BALANCE_TYPE a "_s;
// Sorts by the day as text, so entries of one day are grouped by center, site and type and not by
// their time. It relies on the alias t for tab_balance_detail.
const QString DrillOrder =
    u" order by to_char(t.balance_date, 'yyyy-mm-dd'),t.center_name,t.site_name,t.balance_type"_s;

// One summed column of a statement: the balance type (or sum name) it adds, its service mode
// ("01"/"02", or none) and the name it carries.
struct SumColumn {
    // Compared with t.balance_type, or with y.sum_name when bySumName is set. A sum name can
    // gather several balance types, and it works only in a statement that joins tab_balance_type
    // as y.
    QString source;
    bool bySumName = false;
    // Empty means every service mode counts. A value needs both the waybill table as b and the
    // deleted waybills as c in the statement.
    QString mode;
    // Written into the SQL unquoted as the alias, and used again by buildReport to copy the value
    // into the cdsReport field of the same name.
    QString name;
};

SumColumn plain(const char16_t* type) {
    return {QString::fromUtf16(type), false, {}, QString::fromUtf16(type)};
}
SumColumn bySum(const char16_t* sumName) {
    return {QString::fromUtf16(sumName), true, {}, QString::fromUtf16(sumName)};
}
// The suffix keeps the per-mode columns apart from the column for all modes: 收派件费 with "01"
// becomes 收派件费B, with "02" 收派件费V. DrillText takes the last letter off again to get back to the
// balance type and the mode, so both places must agree on B and V.
SumColumn ofMode(const char16_t* type, const char* mode) {
    const QString t = QString::fromUtf16(type);
    return {t, false, QLatin1String(mode), t + (qstrcmp(mode, "01") == 0 ? u"B"_s : u"V"_s)};
}
// Shows one balance type under another name, for fees booked as income types that the report also
// lists as costs. 收租车费 is summed but the column is called 付租车费. A name added this way also belongs
// in fromIncomeTypes, or its drill-down searches for a balance type that is the column name.
SumColumn renamed(const char16_t* type, const char16_t* name) {
    return {QString::fromUtf16(type), false, {}, QString::fromUtf16(name)};
}

// Decides what IncomeText selects, and by its names what the income pass copies and adds up. The
// plain 收派件费 and 收中转费 entries already contain all modes, so their B and V entries are parts of
// them and not further income. The order here is only that of the SELECT; the grid follows
// IncomeColumns.
const QList<SumColumn>& incomeSums() {
    static const QList<SumColumn> sums = {plain(u"收保价费"),
                                          plain(u"收财付通手续费"),
                                          plain(u"收财务服务费"),
                                          plain(u"收操作费"),
                                          plain(u"收超重费"),
                                          plain(u"收车线费"),
                                          plain(u"收代收货款手续费"),
                                          plain(u"收对赌收入"),
                                          bySum(u"收罚款"),
                                          plain(u"收改单费"),
                                          plain(u"收会务费"),
                                          plain(u"收寄到付款手续费"),
                                          plain(u"收加盟费"),
                                          plain(u"收进仓费"),
                                          plain(u"收进仓回单费"),
                                          plain(u"收派件费"),
                                          ofMode(u"收派件费", "01"),
                                          ofMode(u"收派件费", "02"),
                                          plain(u"收品牌使用费"),
                                          plain(u"收其他费用"),
                                          plain(u"收其他物料款"),
                                          plain(u"收燃油费"),
                                          plain(u"收扫描费"),
                                          plain(u"收上楼费"),
                                          plain(u"收特殊货物上楼费"),
                                          plain(u"收手工充值手续费"),
                                          plain(u"收通讯费"),
                                          plain(u"收网络建设费"),
                                          plain(u"收物料款工服"),
                                          plain(u"收物料款回单"),
                                          plain(u"收物料款交接清单"),
                                          plain(u"收物料款面单"),
                                          plain(u"收物料款设备"),
                                          plain(u"收物料款宣传品"),
                                          plain(u"收物料款子单"),
                                          plain(u"收系统费"),
                                          plain(u"收中转费"),
                                          ofMode(u"收中转费", "01"),
                                          ofMode(u"收中转费", "02"),
                                          bySum(u"收仲裁罚款"),
                                          plain(u"收转运费"),
                                          plain(u"收资金使用费"),
                                          plain(u"收租车费"),
                                          plain(u"收仓储费"),
                                          plain(u"收确认超重费"),
                                          plain(u"收回单袋费"),
                                          plain(u"收特殊区域加收费"),
                                          plain(u"收多次派送费"),
                                          plain(u"收网点协商调账"),
                                          plain(u"收盲区到达货费用加收"),
                                          plain(u"收物料款到付面单"),
                                          plain(u"派到付款"),
                                          plain(u"收资金本金"),
                                          plain(u"收保证金"),
                                          bySum(u"充值"),
                                          plain(u"收清点费"),
                                          plain(u"收转退件或代取件费"),
                                          plain(u"收请车费"),
                                          plain(u"收理事会会费"),
                                          plain(u"收进仓服务费"),
                                          plain(u"收到付操作费")};
    return sums;
}

// These costs are charged to the site that sent the waybill. No entry may use a sum name, because
// SendCostText does not join tab_balance_type outside the exists test.
const QList<SumColumn>& sendCostSums() {
    static const QList<SumColumn> sums = {plain(u"付超重费"),         plain(u"付回单手续费"), plain(u"付进仓费"),
                                          plain(u"付派到付款手续费"), plain(u"付派件费"),     ofMode(u"付派件费", "01"),
                                          ofMode(u"付派件费", "02")};
    return sums;
}

// These costs are charged to the site named on the ledger entry itself. No entry may have a
// service mode, because SiteCostText joins neither of the waybill tables.
const QList<SumColumn>& siteCostSums() {
    static const QList<SumColumn> sums = {renamed(u"收租车费", u"付租车费"),
                                          renamed(u"收上楼费", u"付上楼费"),
                                          renamed(u"收特殊货物上楼费", u"付特殊货物上楼费"),
                                          renamed(u"收仓储费", u"付仓储费"),
                                          renamed(u"收确认超重费", u"付确认超重费"),
                                          renamed(u"收回单袋费", u"付回单袋费"),
                                          renamed(u"收特殊区域加收费", u"付特殊区域加收费"),
                                          renamed(u"收多次派送费", u"付多次派送费"),
                                          renamed(u"收网点协商调账", u"付网点协商调账"),
                                          renamed(u"收请车费", u"付请车费"),
                                          renamed(u"收转退件或代取件费", u"付转退件或代取件费"),
                                          renamed(u"收清点费", u"付清点费"),
                                          renamed(u"收进仓服务费", u"付进仓服务费"),
                                          plain(u"收到付操作费"),
                                          plain(u"付操作费"),
                                          plain(u"付车线费"),
                                          plain(u"付代收货款手续费"),
                                          plain(u"付对赌奖励"),
                                          bySum(u"付罚款取消"),
                                          plain(u"付奖励"),
                                          plain(u"付派件费"),
                                          bySum(u"付赔偿款"),
                                          plain(u"付其他费用"),
                                          plain(u"付网络补贴"),
                                          plain(u"付转运费"),
                                          plain(u"付电商奖励"),
                                          plain(u"寄到付款"),
                                          plain(u"罚款支出"),
                                          plain(u"提现"),
                                          plain(u"付盲区到达货费用加收"),
                                          plain(u"付保价费")};
    return sums;
}

// Writes the comma-separated sums of a SELECT list, without a comma before the first or after the
// last, so the caller supplies both ends. For 收派件费B the result adds BALANCE_CONFIRM_MONEY where
// the type is 收派件费 and the mode is 01, and 0 for every other entry. A group without such entries
// therefore gives 0 and not null.
void addSums(SqlText& sql, const QList<SumColumn>& sums) {
    bool first = true;
    for (const SumColumn& c : sums) {
        sql.addIf(!first, u",");
        first = false;
        sql.add(c.bySumName ? u"sum(case when y.sum_name=" : u"sum(case when t.balance_type=").text(c.source);
        // The mode is read from the live waybill first and from the deleted one when that gives
        // null, so entries of a deleted waybill keep their place in the B or V column. An entry
        // with neither counts only in the column for all modes.
        sql.when(!c.mode.isEmpty(), [&](SqlText& s) { s.add(u" and nvl(b.SERVICMODE,c.SERVICMODE)=").text(c.mode); });
        sql.add(u" then t.BALANCE_CONFIRM_MONEY else 0 end) as ").add(c.name);
    }
}

QStringList names(const QList<SumColumn>& sums) {
    QStringList out;
    for (const SumColumn& c : sums) out << c.name;
    return out;
}

// Cost columns filled from income types: their details are of the income type.
const QStringList& fromIncomeTypes() {
    // Must hold the same names as the renamed entries of siteCostSums. DrillText looks a clicked
    // column up here to swap its first character.
    static const QStringList n = {
        u"付上楼费"_s,           u"付特殊货物上楼费"_s, u"付租车费"_s,     u"付仓储费"_s,       u"付确认超重费"_s,
        u"付回单袋费"_s,         u"付特殊区域加收费"_s, u"付多次派送费"_s, u"付网点协商调账"_s, u"付请车费"_s,
        u"付转退件或代取件费"_s, u"付清点费"_s,         u"付进仓服务费"_s};
    return n;
}

double roundCents(double v) {
    // Halves to the even cent; the amount is first brought to its decimal cents.
    const double cents = std::round(v * 1e6) / 1e4;
    // The first step removes binary noise: 1.005 is held slightly below its value, but times 1e6
    // it rounds to 1005000, which is 100.5 cents. The half then goes to the even cent, giving
    // 1.00, while 1.015 gives 101.5 and so 1.02. nearbyint follows the current rounding mode, so
    // this depends on the default of nearest even.
    return std::nearbyint(cents) / 100.0;
}

}  // namespace

// Returns the text from "where" on, so a statement can hold it only once, after its joins, and
// adds further tests with "and". It needs the aliases t for the ledger and s for tab_site; what s
// is joined on decides whose superior site is compared. Only confirmed entries pass.
QString FinReportQuery::Condition(const QString& siteColumn) const {
    // The site column matters only when a site is chosen. Without one, the 'raruvu' test below
    // stays on t.site_name, whatever column the caller names.
    const bool rewrite = !site.isEmpty() && siteColumn != u"t.site_name"_s;
    const QString raruvuColumn = rewrite ? siteColumn : u"t.site_name"_s;
    // The same pair of dates is applied to finance_date or balance_date, depending on the choice
    // on the form. between includes both ends, so the end value has to carry its time of day.
    SqlText sql(billDate ? u" where t.finance_date between " : u" where t.balance_date between ");
    sql.date(start).add(u" and ").date(end).add(u"and (t.center_name=").text(center);
    // Entries of center 'revu' also count when their site is 'raruvu', whichever center was asked
    // for. The outer parentheses hold the two alternatives together; without them the "or" would
    // let entries past the date and confirmation tests.
    sql.add(billDate ? u" or ((t.CENTER_NAME='revu' and " : u"  or ((t.CENTER_NAME='revu' and ")
        .add(raruvuColumn)
        .add(u"='raruvu') )) and t.bl_confirm=1");
    sql.when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and ").add(siteColumn).add(u"=").text(site); });
    sql.when(!superior.isEmpty(), [&](SqlText& s) { s.add(u" and s.SUPERIOR_SITE=").text(superior); });
    return sql;
}

// Groups by site and center, so a site with entries at two centers gives two rows. Every sum needs
// a join: y supplies the sum names, b and c the service mode. They are left joins, so entries
// without a waybill still count.
QString FinReportQuery::IncomeText() const {
    SqlText sql(u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ t.site_name,s.SUPERIOR_SITE as site_name1,t.center_name,");
    addSums(sql, incomeSums());
    sql.add(
        u" from tab_balance_detail t left join tab_site s on t.site_name=s.site_name left join tab_balance_type y on "
        u"y.BALANCE_TYPE=t.balance_type  left join tab_bill b on t.bill_code=b.bill_code   left join tab_bill_del c on "
        u"t.bill_code=c.bill_code  ");
    // The leading space of the shared fragment is cut off here; the where clause and the closing
    // parenthesis complete it.
    sql.add(Condition()).add(ExistsType.mid(1)).add(u"where a.balance_type=t.BALANCE_TYPE) ");
    return sql.add(u"group by t.SITE_NAME,s.SUPERIOR_SITE,t.center_name  order by t.site_name");
}

// Groups by the sending site of the waybill and not by the site on the entry. Entries with no row
// in tab_bill fall into a group whose site is null, which buildReport shows under NoWaybillSite.
// tab_site is joined on the sending site too, so the superior site is that of the sender.
QString FinReportQuery::SendCostText() const {
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ b.send_site as site_name,s.SUPERIOR_SITE as "
        u"site_name1,t.center_name,");
    addSums(sql, sendCostSums());
    sql.add(
        u" from tab_balance_detail t left join tab_bill b on t.bill_code=b.bill_code  left join tab_site s on "
        u"b.send_site=s.site_name  left join tab_bill_del c on t.bill_code=c.bill_code  ");
    // A chosen site is compared as the waybill's sending site here.
    sql.add(Condition(u"b.send_site"_s)).add(ExistsType).add(u" where a.balance_type=t.BALANCE_TYPE) ");
    return sql.add(u" group by  b.send_site,s.SUPERIOR_SITE,t.center_name order by  b.send_site ");
}

QString FinReportQuery::SiteCostText() const {
    SqlText sql(u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ t.site_name,s.SUPERIOR_SITE as site_name1,t.center_name,");
    addSums(sql, siteCostSums());
    sql.add(
        u" from tab_balance_detail t left join tab_site s on t.site_name=s.site_name left join tab_balance_type y on "
        u"y.BALANCE_TYPE=t.balance_type");
    sql.add(Condition()).add(ExistsType).add(u" where a.balance_type=t.BALANCE_TYPE) ");
    return sql.add(u"group by t.SITE_NAME,s.SUPERIOR_SITE,t.center_name order by t.site_name ");
}

// Lists the open accounts with the center name the report matches on. tab_site is joined on the
// center, not on the account's site. For a center of type 二级财务中心 the name is replaced by its
// superior finance center, with 'raruvu' turned into 'revu'; when that field is null neither
// comparison holds and the account's own center name stays.
QString FinReportQuery::AccountsText() {
    return u" Select /*+index(t,TAB_BALANCE_ACCOUNT_I)*/ t.site_name,t.CONFIRM_MONEY,t.WATCH_MONEY,case when "
           u"(s.type='二级财务中心' and s.SUPERIOR_TWO_FINANCE_CENTER<>'raruvu') then  s.SUPERIOR_TWO_FINANCE_CENTER "
           u"when "
           u"(s.type='二级财务中心' and s.SUPERIOR_TWO_FINANCE_CENTER='raruvu') then 'revu' else t.center_name end as "
           u"center_name    from TAB_BALANCE_ACCOUNT t left join tab_site s on t.CENTER_NAME=s.site_name where t.BL_OPEN=1  "_s;
}

// Chooses one of three statements from the clicked column: by sum name, by type and service mode,
// or by type alone. Each one filters by the site in the way the sum behind the cell was grouped,
// so that the listed entries belong to that cell. A column that is no fee, such as SITE_NAME or
// total, gives an empty string.
QString FinReportQuery::DrillText(const QString& field, const QString& rowSite, const QString& rowCenter,
                                  const QString& hint) const {
    QString name = field;
    // The ledger holds the income type, so 付租车费 loses its first character and is searched as 收租车费.
    // From here on the column is treated as income and filtered by t.site_name, which is also how
    // SiteCostText grouped it.
    if (fromIncomeTypes().contains(name)) name = u"收"_s + name.mid(1);
    const QString head = u"Select "_s + hint;
    // A sending-site column drops the chosen site from the condition: the row's site is the sender.
    FinReportQuery unsited = *this;
    unsited.site.clear();
    // Shared by the two forms that filter by sender. NoWaybillSite is a label made up for the
    // report and not a stored site, so it has to be turned back into a null test; an equality test
    // would find nothing.
    const auto sendSite = [&](SqlText& s) {
        if (rowSite == Tfrm_FinRptbyFinance::NoWaybillSite)
            s.add(u" and b.send_site is null");
        else
            s.add(u" and b.send_site=").text(rowSite);
        // The condition can admit entries of center 'revu' next to those of the chosen center, so
        // the row's own center narrows the list to this row.
        s.add(u" and t.CENTER_NAME=").text(rowCenter);
    };
    // Must hold the names made with bySum in the sum lists. It is tested first because 充值 contains
    // neither 付 nor 收 and would otherwise end in the empty result below.
    static const QStringList bySumName = {u"充值"_s, u"付赔偿款"_s, u"收仲裁罚款"_s, u"收罚款"_s, u"付罚款取消"_s};
    if (bySumName.contains(name)) {
        SqlText sql(head);
        sql.add(
            u" t.*,c.SERVIC_NAME  from tab_balance_detail t left join tab_balance_type y on "
            u"t.balance_type=y.balance_type "
            u"  left join tab_bill b on t.bill_code=b.bill_code left join TAB_SERVICMODE c on "
            u"b.SERVICMODE=c.SERVIC_CODE "
            u" left join tab_site s on t.site_name=s.site_name ");
        sql.add(Condition()).add(u" and y.sum_name=").text(name).add(ExistsType);
        sql.add(u" where a.balance_type=t.BALANCE_TYPE) and t.site_name=").text(rowSite).add(u" ");
        return sql.add(DrillOrder);
    }
    // Recognizes the columns made by ofMode. The suffix alone is not enough, so the fee name is
    // tested as well; a new fee split by mode has to be added here.
    const bool modeColumn =
        (name.startsWith(u"收中转费"_s) || name.startsWith(u"收派件费"_s) || name.startsWith(u"付派件费"_s)) &&
        (name.endsWith(u'B') || name.endsWith(u'V'));
    if (modeColumn) {
        const bool bySender = name.startsWith(u"付"_s);
        SqlText sql(head);
        // The aliases differ from those of the summing statements: here c and e are the service
        // mode names, and d is the deleted waybill. The name comes from the live waybill first and
        // from the deleted one otherwise, in line with the mode test below.
        sql.add(
            u" t.*,nvl(c.SERVIC_NAME,e.SERVIC_NAME) as SERVIC_NAME from tab_balance_detail t  left join tab_bill b on "
            u"t.bill_code=b.bill_code left join tab_bill_del d on t.bill_code=d.bill_code  left join TAB_SERVICMODE c "
            u"on "
            u"b.SERVICMODE=c.SERVIC_CODE left join TAB_SERVICMODE e on d.SERVICMODE=e.SERVIC_CODE ");
        sql.add(bySender ? u" left join tab_site s on b.send_site=s.site_name "
                         : u" left join tab_site s on t.site_name=s.site_name ");
        sql.add(bySender ? unsited.Condition() : Condition());
        // Undoes ofMode: 付派件费V is searched as type 付派件费 with mode 02.
        sql.add(u" and t.balance_type=").text(name.chopped(1));
        sql.add(u" and nvl(b.SERVICMODE,d.SERVICMODE)=").text(name.endsWith(u'B') ? u"01"_s : u"02"_s);
        sql.add(ExistsType.chopped(1)).add(u" where a.balance_type=t.BALANCE_TYPE)");
        if (bySender)
            sql.when(true, sendSite);
        else
            sql.add(u" and t.site_name=").text(rowSite);
        return sql.add(DrillOrder);
    }
    // 提现 and 罚款支出 contain neither 付 nor 收, so they are recognized as costs only through this list.
    static const QStringList costWords = {u"寄到付款"_s, u"提现"_s, u"罚款支出"_s};
    // The columns without a mode that SendCostText fills. Their rows were grouped by b.send_site,
    // so the details must be filtered by it as well. A fee added to sendCostSums belongs here too,
    // or its details are looked up by the site on the entry.
    static const QStringList bySenderTypes = {u"付派件费"_s, u"付超重费"_s, u"付回单手续费"_s, u"付进仓费"_s,
                                              u"付派到付款手续费"_s};
    const bool cost = name.contains(u"付"_s) || costWords.contains(name);
    const bool income = name.contains(u"收"_s) || name == u"派到付款"_s;
    // DrillDown takes the empty string as a sign that the column has no details of its own.
    if (!cost && !income) return QString();
    const bool bySender = cost && bySenderTypes.contains(name);
    SqlText sql(head);
    sql.add(
        u" t.*,c.SERVIC_NAME from tab_balance_detail t  "
        u"  left join tab_bill b on t.bill_code=b.bill_code left join TAB_SERVICMODE c on b.SERVICMODE=c.SERVIC_CODE ");
    // The site joined as s must be the one the summing statement used, because the superior site
    // in the condition is tested on it. Joining on the other site would list entries the cell does
    // not contain.
    sql.add(bySender ? u" left join tab_site s on b.send_site=s.site_name "
                     : u" left join tab_site s on t.site_name=s.site_name ");
    sql.add(bySender ? unsited.Condition() : Condition());
    sql.add(u" and t.balance_type=").text(name).add(u" ").add(ExistsType).add(u"where a.balance_type=t.BALANCE_TYPE)");
    if (bySender)
        sql.when(true, sendSite);
    else
        sql.add(u" and t.site_name=").text(rowSite);
    return sql.add(DrillOrder);
}

// The order of the income columns on screen. Each name must be an alias of incomeSums, because
// FormCreate makes the cdsReport fields from there.
QStringList Tfrm_FinRptbyFinance::IncomeColumns() {
    return {u"收保价费"_s,
            u"收财付通手续费"_s,
            u"收财务服务费"_s,
            u"收操作费"_s,
            u"收超重费"_s,
            u"收车线费"_s,
            u"收代收货款手续费"_s,
            u"收对赌收入"_s,
            u"收罚款"_s,
            u"收改单费"_s,
            u"收会务费"_s,
            u"收寄到付款手续费"_s,
            u"收加盟费"_s,
            u"收进仓费"_s,
            u"收进仓回单费"_s,
            u"收派件费"_s,
            u"收派件费B"_s,
            u"收派件费V"_s,
            u"收其他费用"_s,
            u"收品牌使用费"_s,
            u"收其他物料款"_s,
            u"收燃油费"_s,
            u"收扫描费"_s,
            u"收上楼费"_s,
            u"收特殊货物上楼费"_s,
            u"收手工充值手续费"_s,
            u"收通讯费"_s,
            u"收网络建设费"_s,
            u"收物料款工服"_s,
            u"收物料款回单"_s,
            u"收物料款交接清单"_s,
            u"收物料款面单"_s,
            u"收物料款宣传品"_s,
            u"收物料款设备"_s,
            u"收物料款子单"_s,
            u"收系统费"_s,
            u"收中转费"_s,
            u"收中转费B"_s,
            u"收中转费V"_s,
            u"收仲裁罚款"_s,
            u"收转运费"_s,
            u"收资金使用费"_s,
            u"收确认超重费"_s,
            u"收回单袋费"_s,
            u"收特殊区域加收费"_s,
            u"收多次派送费"_s,
            u"收网点协商调账"_s,
            u"派到付款"_s,
            u"收资金本金"_s,
            u"收保证金"_s,
            u"充值"_s,
            u"收物料款到付面单"_s,
            u"收清点费"_s,
            u"收仓储费"_s,
            u"收转退件或代取件费"_s,
            u"收理事会会费"_s,
            u"收进仓服务费"_s,
            u"收到付操作费"_s,
            u"收盲区到达货费用加收"_s,
            u"收请车费"_s};
}

// The order of the cost columns on screen, drawn from both cost lists. FormCreate also makes
// fields from this list, so a new cost needs its name here even though its sum is defined
// elsewhere.
QStringList Tfrm_FinRptbyFinance::CostColumns() {
    return {u"付操作费"_s,
            u"付超重费"_s,
            u"付车线费"_s,
            u"付代收货款手续费"_s,
            u"付对赌奖励"_s,
            u"付罚款取消"_s,
            u"付回单手续费"_s,
            u"付奖励"_s,
            u"付进仓费"_s,
            u"付派到付款手续费"_s,
            u"付派件费"_s,
            u"付派件费B"_s,
            u"付派件费V"_s,
            u"付赔偿款"_s,
            u"付其他费用"_s,
            u"付上楼费"_s,
            u"付特殊货物上楼费"_s,
            u"付网络补贴"_s,
            u"付转运费"_s,
            u"付仓储费"_s,
            u"付确认超重费"_s,
            u"付回单袋费"_s,
            u"付特殊区域加收费"_s,
            u"付多次派送费"_s,
            u"付网点协商调账"_s,
            u"寄到付款"_s,
            u"提现"_s,
            u"付转退件或代取件费"_s,
            u"付请车费"_s,
            u"付进仓服务费"_s,
            u"付电商奖励"_s,
            u"付清点费"_s,
            u"付保价费"_s,
            u"罚款支出"_s,
            u"付盲区到达货费用加收"_s};
}

namespace {

// The bars separate heading levels. Most columns get two, such as 收入|收保价费; the fees split by
// service mode get a third, so that the total, B and V columns stand together under one fee
// heading.
QString titleOf(const QString& group, const QString& name) {
    static const QHash<QString, QString> split = {
        {u"收派件费"_s, u"收入|收派件费|全部"_s},      {u"收派件费B"_s, u"收入|收派件费|标准快运"_s},
        {u"收派件费V"_s, u"收入|收派件费|定时达"_s},   {u"收中转费"_s, u"收入|收中转费|全部"_s},
        {u"收中转费B"_s, u"收入|收中转费|标准快运"_s}, {u"收中转费V"_s, u"收入|收中转费|定时达"_s},
        {u"付派件费"_s, u"支出|付派件费|全部"_s},      {u"付派件费B"_s, u"支出|付派件费|标准快运"_s},
        {u"付派件费V"_s, u"支出|付派件费|定时达"_s}};
    return split.value(name, group + u'|' + name);
}

// Two footers are given, a caption and the sum, so the grid needs two footer rows. The field name
// must also exist in cdsReport.
DBGridColumn summed(const QString& field, const QString& title, int width = 80) {
    return DBGridColumn(field, title, width)
        .format(Money)
        .readOnlyColumn()
        .withFooters({DBGridFooter::staticText(u"总金额"_s), DBGridFooter::sum(Money)});
}

DBGridColumn col(const char* field, const char16_t* title, int width) {
    return DBGridColumn(QString::fromLatin1(field), QString::fromUtf16(title), width).readOnlyColumn();
}

}  // namespace

// The order matters: buildLayout hands cdsReport and cdsDetail to the pages, so the datasets come
// first, and FormCreate fills the controls that buildLayout has made.
Tfrm_FinRptbyFinance::Tfrm_FinRptbyFinance(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_FinRptbyFinance"_s);
    SetCaption(FormCaption);
    CdsTemp1 = NewDataSet(this, u"CdsTemp1"_s, true);
    cdstemp2 = NewDataSet(this, u"cdstemp2"_s, true);
    cdsTemp3 = NewDataSet(this, u"cdsTemp3"_s, true);
    cdsAccount = NewDataSet(this, u"cdsAccount"_s, true);
    cdsDetail = NewDataSet(this, u"cdsDetail"_s, true);
    cdsReport = NewDataSet(this, u"cdsReport"_s);
    cdsCenters = NewDataSet(this, u"cdsCenters"_s, true);
    buildLayout();
    InitializeForm();
    FormCreate();
}

// Only these two datasets have a data view tied to them. They are unhooked here, while this
// class's part of the form still exists.
Tfrm_FinRptbyFinance::~Tfrm_FinRptbyFinance() {
    UnhookHandlers(cdsReport, DataView1);
    UnhookHandlers(cdsDetail, DataView2);
}

void Tfrm_FinRptbyFinance::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    QGroupBox* dates = nullptr;
    std::tie(dates, dtkDate, dtpDateE) =
        NewDateRangeBox(Panel1, u"GroupBox1"_s, u"查询日期范围(32天以内)"_s, u"dtkDate"_s, u"dtpDateE"_s);
    RadioButton1 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton1->setObjectName(u"RadioButton1"_s);
    RadioButton2 = new QRadioButton(u"帐单日期"_s, dates);
    RadioButton2->setObjectName(u"RadioButton2"_s);
    RadioButton1->setChecked(true);
    // Both go in at index 0, so the one inserted last ends up leftmost: RadioButton1,
    // RadioButton2, then the dates. The cast takes for granted that NewDateRangeBox gives its box
    // a horizontal layout; another layout type would be undefined behavior.
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton2);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton1);
    DBLookupComboboxEh1 = NewSiteLookup(Panel1, u"DBLookupComboboxEh1"_s, {u"网点编号"_s, 80}, {u"网点名称"_s, 120},
                                        {u"所属网点"_s, 120});
    DBLookupComboboxEh2 = NewSiteLookup(Panel1, u"DBLookupComboboxEh2"_s, {u"网点编号"_s, 80}, {u"网点名称"_s, 120},
                                        {u"所属网点"_s, 120});
    DBLookupComboboxEh1->setMinimumWidth(140);
    DBLookupComboboxEh2->setMinimumWidth(140);
    // With Qt::NoFocus a click leaves the focus in the field being edited, which is why
    // btQueryClick moves the focus itself before it reads the fields.
    btQuery = NewButton(
        Panel1, u"btQuery"_s, u"查询"_s, Qt::NoFocus, [this] { btQueryClick(); }, true);
    top->addWidget(dates, 0, 0, 2, 1);
    AddCaptioned(top, 0, 1, u"开户网点"_s, DBLookupComboboxEh1);
    AddCaptioned(top, 1, 1, u"所属中心"_s, DBLookupComboboxEh2);
    top->setColumnStretch(3, 1);

    pgc1 = NewPageControl(this, u"pgc1"_s);
    form->addWidget(pgc1, 1);
    std::tie(TabSheet1, DataView1) = NewDataViewPage(pgc1, u"TabSheet1"_s, u"汇总统计"_s, u"DataView1"_s, cdsReport);
    std::tie(TabSheet2, DataView2) = NewDataViewPage(pgc1, u"TabSheet2"_s, u"明细数据"_s, u"DataView2"_s, cdsDetail);

    QList<DBGridColumn> report = {col("CENTER_NAME", u"结算中心", 80), col("SITE_NAME1", u"分拨中心", 80),
                                  col("SITE_NAME", u"站点", 80), summed(u"CONFIRM_MONEY"_s, u"当前余额"_s),
                                  summed(u"WATCH_MONEY"_s, u"警戒金额"_s)};
    // The columns come from the same lists that DrillText understands by name, so a double-click
    // can pass on the field name as it is.
    for (const QString& n : IncomeColumns()) report << summed(n, titleOf(u"收入"_s, n));
    report << summed(u"IN_All_Fee"_s, u"收入|小计"_s);
    for (const QString& n : CostColumns()) report << summed(n, titleOf(u"支出"_s, n));
    report << summed(u"OUT_All_Fee"_s, u"支出|小计"_s) << summed(u"total"_s, u"小计"_s, 80)
           << summed(u"ALL_FEE"_s, u"累计欠款"_s, 100);
    DataView1->DataViewGrid->setColumns(report);
    DataView1->DataViewGrid->setFooterRowCount(2);
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView1DataViewGridDblClick(); });

    const auto detail = [](const char* field, const char16_t* title, int width) { return col(field, title, width); };
    // The fields come from t.* of the drill statements, except SERVIC_NAME, which each of the
    // three forms of DrillText has to select under exactly this name.
    DataView2->DataViewGrid->setColumns(
        {detail("CENTER_NAME", u"结算中心", 70),
         detail("SITE_NAME", u"开户站点", 70),
         detail("BILL_CODE", u"运单编号", 80),
         detail("BALANCE_DATE", u"结算/上传日期", 100),
         detail("BALANCE_TYPE", u"结算类型", 80),
         detail("FINANCE_DATE", u"扫描时间", 100),
         detail("BALANCE_PRE_CONFIRM_MONEY", u"结算|前余额", 60).format(Money),
         detail("BALANCE_CONFIRM_MONEY", u"结算|金额", 60)
             .format(Money)
             .withFooters({DBGridFooter::staticText(u"总金额"_s), DBGridFooter::sum(Money)}),
         detail("BALANCE_BACK_CONFIRM_MONEY", u"结算|后余额", 60).format(Money),
         detail("RELATIVE_SITE", u"转帐站点", 70),
         detail("SOURCE_TYPE", u"来源", 38),
         detail("REMARK", u"备注", 200),
         detail("BALANCE_SITE", u"数据产生来源|站点", 70),
         detail("BALANCE_MAN", u"数据产生来源|姓名", 70),
         detail("BALANCE_MAN_CODE", u"数据产生来源|编号", 60),
         detail("COMPUTER_ID", u"数据产生来源|计算机标识", 120),
         detail("CONFIRM_SITE", u"结算中心确认|站点", 70),
         detail("CONFIRM_MAN", u"结算中心确认|姓名", 70),
         detail("CONFIRM_MAN_CODE", u"结算中心确认|编号", 60),
         detail("CONFIRM_COMPUTER_ID", u"结算中心确认|计算机标识", 120),
         detail("SERVIC_NAME", u"业务类型", 100)});
    // Center, site and waybill number stay in view while the many other columns scroll.
    DataView2->DataViewGrid->setFrozenCols(3);
    DataView2->DataViewGrid->setFooterRowCount(2);
    BindPage(this, pgc1, TabSheet1, DataView1, cdsReport, btQuery, nullptr);
    BindPage(this, pgc1, TabSheet2, DataView2, cdsDetail, btQuery, nullptr);
}

void Tfrm_FinRptbyFinance::FormCreate() {
    CurrentSite = GetGlobalValue(u"site"_s);
    FinanceCenter = GetGlobalValue(u"FinanceCenter"_s);
    // The four summing queries go to the report server and the details to the bill server. If a
    // server is not set, the dataset keeps the connection it was created with. cdsReport gets
    // none, because its rows are built in memory.
    for (ClientDataSet* ds : {CdsTemp1, cdstemp2, cdsTemp3, cdsAccount})
        if (dm_GlobalData->ReportServer) ds->setRemoteServer(dm_GlobalData->ReportServer);
    if (dm_GlobalData->BillServer) cdsDetail->setRemoteServer(dm_GlobalData->BillServer);
    QList<platform::FieldDef> fields = {{u"CENTER_NAME"_s}, {u"SITE_NAME"_s}, {u"SITE_NAME1"_s}};
    for (const char* money : {"CONFIRM_MONEY", "WATCH_MONEY", "total", "All_Fee", "IN_All_Fee", "OUT_All_Fee"})
        fields.append({QString::fromLatin1(money), platform::FieldType::Float});
    // Every name buildReport copies needs a field here. 付租车费 is added by hand because siteCostSums
    // produces it although CostColumns does not show it. The search before each append keeps a
    // name from being defined twice.
    for (const QString& n : names(incomeSums()) + CostColumns() + QStringList{u"付租车费"_s})
        if (!std::any_of(fields.cbegin(), fields.cend(), [&](const platform::FieldDef& f) { return f.name == n; }))
            fields.append({n, platform::FieldType::Float});
    cdsReport->createDataSet(fields);
    ClientDataSet* allSite = dm_GlobalData->AllSite;
    // The filter for centers is set on a dataset of this form, because AllSite is shared and
    // buildReport must find sites of every type in it.
    cdsCenters->setData(allSite->data(false));
    cdsCenters->setFilter(SqlText(u"type=").text(u"中心"_s));
    cdsCenters->setFiltered(true);
    DBLookupComboboxEh1->setListSource(dm_GlobalData->site);
    DBLookupComboboxEh2->setListSource(cdsCenters);
    const QDate today = QDate::currentDate();
    // Together the two values cover exactly one day, from yesterday 09:00:00 up to and including
    // today 08:59:59, so consecutive days neither overlap nor leave a second out.
    dtkDate->setText(today.addDays(-1).toString(u"yyyy-MM-dd"_s) + u" 09:00:00"_s);
    dtpDateE->setText(today.toString(u"yyyy-MM-dd"_s) + u" 08:59:59"_s);
    pgc1->setCurrentWidget(TabSheet1);
}

void Tfrm_FinRptbyFinance::btQueryClick() {
    WorkPanel1->setFocus(Qt::OtherFocusReason);  // a look-up being typed commits
    // A true result ends the query before anything is touched, so the previous report and
    // LastQuery stay as they were.
    if (CheckDateRange(dtkDate->text(), dtpDateE->text(), 32, true)) return;
    if (FinanceCenter.isEmpty()) {
        platform::MessageService::instance().warning(u"详细：\"结算中心\"必须选择！"_s, Caption());
        return;
    }
    FinReportQuery q;
    q.start = dtkDate->text();
    q.end = dtpDateE->text();
    q.billDate = RadioButton2->isChecked();
    // The center compared in the statements is the global site value; FinanceCenter only decides
    // whether a query may run at all.
    q.center = CurrentSite;
    q.site = DBLookupComboboxEh1->text();
    q.superior = DBLookupComboboxEh2->text();
    // Kept for the later drill-down, which must use these conditions and not whatever the controls
    // show by then.
    LastQuery = q;
    if (!q.billDate) LastHint = u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
    Queried = true;
    Guarded(this, [&] {
        // The previous report left its filter on, which hides the rows of CurrentSite. It has to
        // go before buildReport, or those rows would survive the clearing loop and shift the
        // record numbers the merge relies on.
        cdsReport->setFiltered(false);
        cdsReport->disableControls();
        // The destructor runs when buildReport returns and also when it throws, so a failed query
        // cannot leave the grid disabled. A row still being edited is cancelled before the change
        // log is merged.
        struct Restore {
            Tfrm_FinRptbyFinance* f;
            ~Restore() {
                if (f->cdsReport->isEditing()) f->cdsReport->cancel();
                f->cdsReport->mergeChangeLog();
                f->cdsReport->enableControls();
                f->DataView1->DataViewGrid->invalidateFooters();
                StepProgress(QString(), -2);
            }
        } restore{this};
        buildReport();
    });
    // What the printed pages say the report was built from.
    const QList<platform::DBGridPrintCondition> conditions = {
        {q.billDate ? u"帐单日期"_s : u"结算/上传日期"_s, q.start + u" 至 "_s + q.end},
        {u"结算中心"_s, q.center},
        {u"开户网点"_s, q.site},
        {u"所属中心"_s, q.superior}};
    DataView1->DataViewPrint->setConditions(conditions);
    DataView2->DataViewPrint->setConditions(conditions);
}

// Opens the four result sets, then merges them in a fixed order: income, sending-site costs, site
// costs, totals. Later passes write into rows made by earlier ones, and the totals need all three
// passes. The caller must have switched off the filter and the controls.
void Tfrm_FinRptbyFinance::buildReport() {
    while (!cdsReport->isEmpty()) {
        cdsReport->first();
        cdsReport->deleteRecord();
    }
    ShowProgress(this, u"产生结算-业务分类样表报表数据."_s, u"数据产生准备中..."_s, 8);
    StepProgress(u"数据产生准备中..."_s, -1);
    const auto open = [](ClientDataSet* ds, const QString& sql, const QString& done) {
        ds->close();
        ds->setCommandText(sql);
        ds->open();
        StepProgress(done, -1);
    };
    open(CdsTemp1, LastQuery.IncomeText(), u"收入产生完毕."_s);
    open(cdstemp2, LastQuery.SendCostText(), u"成本产生完毕."_s);
    open(cdsTemp3, LastQuery.SiteCostText(), u"往来产生完毕."_s);
    open(cdsAccount, FinReportQuery::AccountsText(), u"账户数据产生完毕."_s);

    // Key look-ups over the result sets, built once.
    QHash<QString, int> accountOf, firstAccountOf;
    for (int r = 0; r < cdsAccount->recordCount(); ++r) {
        const QString site = cdsAccount->valueAt(r, cdsAccount->fieldIndex(u"SITE_NAME"_s)).toString();
        const QString center = cdsAccount->valueAt(r, cdsAccount->fieldIndex(u"CENTER_NAME"_s)).toString();
        // The zero character keeps the two parts of the key apart; without it center "AB" with
        // site "C" and center "A" with site "BC" would share a key. If a pair occurs twice the
        // last account wins, while firstAccountOf keeps the first account of a site under any
        // center.
        accountOf.insert(center + QChar(0) + site, r);
        if (!firstAccountOf.contains(site)) firstAccountOf.insert(site, r);
    }
    // Holds zero-based positions, while recNo counts from one, hence the -1 and +1 around it. The
    // positions stay valid only because no row is deleted or filtered while the report is built.
    QHash<QString, int> reportRow;  // site -> first report row
    ClientDataSet* allSite = dm_GlobalData->AllSite;
    const auto inAllSite = [&](const QString& site) {
        return !allSite->lookup(u"SITE_NAME"_s, {site}, u"SITE_NAME"_s).isNull();
    };
    // Source alias and report field share one name, so a single list of columns serves both sides.
    const auto copy = [&](ClientDataSet* src, int r, const QStringList& cols) {
        for (const QString& c : cols) cdsReport->setValue(c, src->valueAt(r, src->fieldIndex(c)));
    };
    const auto setAccount = [&](int a) {
        cdsReport->setValue(u"CONFIRM_MONEY"_s, cdsAccount->valueAt(a, cdsAccount->fieldIndex(u"CONFIRM_MONEY"_s)));
        cdsReport->setValue(u"WATCH_MONEY"_s, cdsAccount->valueAt(a, cdsAccount->fieldIndex(u"WATCH_MONEY"_s)));
    };
    const auto appendRow = [&](const QString& site) {
        cdsReport->append();
        cdsReport->setValue(u"SITE_NAME"_s, site);
    };
    // The source row each report row shows, per result set: its subtotals add what it shows.
    QHash<int, int> shownIncome, shownSendCost, shownSiteCost;
    const auto postRow = [&](QHash<int, int>& shown, int sourceRow) {
        cdsReport->post();
        const QString site = cdsReport->asString(u"SITE_NAME"_s);
        // Only the first row of a site is remembered. A further row appended for the same site
        // does not change where later passes write.
        if (!reportRow.contains(site)) reportRow.insert(site, cdsReport->recNo() - 1);
        // When two source rows land on the same report row, the later one overwrites the cells and
        // also this entry, so the totals are read from the row whose values are displayed.
        shown.insert(cdsReport->recNo() - 1, sourceRow);
    };
    const auto gotoReport = [&](const QString& site) {
        cdsReport->setRecNo(reportRow.value(site) + 1);
        cdsReport->edit();
    };
    // Income and site cost passes: the same rule over their own columns.
    const auto sitePass = [&](ClientDataSet* src, const QStringList& cols, QHash<int, int>& shown) {
        const int fSite = src->fieldIndex(u"SITE_NAME"_s), fCenter = src->fieldIndex(u"CENTER_NAME"_s),
                  fSuperior = src->fieldIndex(u"SITE_NAME1"_s);
        for (int r = 0; r < src->recordCount(); ++r) {
            const QString site = src->valueAt(r, fSite).toString(), center = src->valueAt(r, fCenter).toString();
            const auto account = accountOf.constFind(center + QChar(0) + site);
            if (account == accountOf.cend()) continue;
            if (reportRow.contains(site)) {
                gotoReport(site);
            } else {
                if (!inAllSite(site)) continue;
                appendRow(site);
                cdsReport->setValue(u"SITE_NAME1"_s, src->valueAt(r, fSuperior));
            }
            setAccount(*account);
            cdsReport->setValue(u"CENTER_NAME"_s, center);
            copy(src, r, cols);
            postRow(shown, r);
        }
    };
    sitePass(CdsTemp1, names(incomeSums()), shownIncome);

    const QStringList sendCols = names(sendCostSums());
    {
        const int fSite = cdstemp2->fieldIndex(u"SITE_NAME"_s), fCenter = cdstemp2->fieldIndex(u"CENTER_NAME"_s),
                  fSuperior = cdstemp2->fieldIndex(u"SITE_NAME1"_s);
        for (int r = 0; r < cdstemp2->recordCount(); ++r) {
            // Null has to be tested before the conversion to text, which would turn it into an
            // empty string and lose the difference from a real name.
            const bool noWaybill = cdstemp2->isNullAt(r, fSite);
            const QString site = noWaybill ? NoWaybillSite : cdstemp2->valueAt(r, fSite).toString();
            const QString center = cdstemp2->valueAt(r, fCenter).toString();
            const auto account = accountOf.constFind(center + QChar(0) + site);
            // Values go into the existing row only if this center has an account for the site.
            // Suppose site A has a row and a cost arrives from center Y, where A has no account:
            // the cost then gets a second row for A under Y and leaves the first row alone.
            if (reportRow.contains(site) && account != accountOf.cend()) {
                gotoReport(site);
                setAccount(*account);
                cdsReport->setValue(u"CENTER_NAME"_s, center);
            } else {
                // Costs whose waybill is gone still count: they get a row of their own.
                if (!reportRow.contains(site) && !noWaybill && (!inAllSite(site) || !firstAccountOf.contains(site)))
                    continue;
                appendRow(site);
                cdsReport->setValue(u"CENTER_NAME"_s, center);
                cdsReport->setValue(u"SITE_NAME1"_s, cdstemp2->valueAt(r, fSuperior));
                // Takes the site's first account under any center. A site without one keeps both
                // money fields unset.
                if (const auto first = firstAccountOf.constFind(site); first != firstAccountOf.cend())
                    setAccount(*first);
            }
            copy(cdstemp2, r, sendCols);
            postRow(shownSendCost, r);
        }
    }
    QStringList siteCols = names(siteCostSums());
    // Both names are already filled by earlier passes, 付派件费 from the sending-site costs and 收到付操作费
    // from the income. Copying them here would overwrite those cells.
    siteCols.removeAll(u"付派件费"_s);
    siteCols.removeAll(u"收到付操作费"_s);
    sitePass(cdsTemp3, siteCols, shownSiteCost);

    // Totals.
    const auto rowSum = [](ClientDataSet* ds, int r, const QStringList& cols) {
        double sum = 0;
        for (const QString& c : cols) sum += ds->valueAt(r, ds->fieldIndex(c)).toDouble();
        return sum;
    };
    QStringList incomeCols = names(incomeSums());
    // The B and V columns are parts of the column for all modes. With B 30 and V 50 that column
    // already holds 80, and adding all three would give 160. The sending-site costs leave them out
    // for the same reason.
    for (const QString& n : {u"收中转费B"_s, u"收中转费V"_s, u"收派件费B"_s, u"收派件费V"_s}) incomeCols.removeAll(n);
    QStringList sendSumCols = sendCols;
    sendSumCols.removeAll(u"付派件费B"_s);
    sendSumCols.removeAll(u"付派件费V"_s);
    const QStringList siteSumCols = names(siteCostSums());
    // The shown maps count from zero and record numbers from one. A row that a pass did not touch
    // has no entry in its map and gets 0 from it.
    for (int row = 1; row <= cdsReport->recordCount(); ++row) {
        cdsReport->setRecNo(row);
        double in = 0, out = 0;
        if (const auto r = shownIncome.constFind(row - 1); r != shownIncome.cend())
            in = rowSum(CdsTemp1, *r, incomeCols);
        if (const auto r = shownSendCost.constFind(row - 1); r != shownSendCost.cend())
            out += rowSum(cdstemp2, *r, sendSumCols);
        if (const auto r = shownSiteCost.constFind(row - 1); r != shownSiteCost.cend())
            out += rowSum(cdsTemp3, *r, siteSumCols);
        const double balance = cdsReport->asFloat(u"CONFIRM_MONEY"_s), watch = cdsReport->asFloat(u"WATCH_MONEY"_s);
        cdsReport->edit();
        cdsReport->setValue(u"IN_All_Fee"_s, roundCents(in));
        cdsReport->setValue(u"OUT_All_Fee"_s, roundCents(out));
        // The two sums are added, so a cost lowers the total only if it is booked as a negative
        // amount. The unrounded sums are used, so the result can differ by a cent from the two
        // subtotals: 1.004 and 1.004 show as 1.00 each but total 2.01.
        cdsReport->setValue(u"total"_s, roundCents(in + out));
        // Shows only what is owed beyond the warning amount, as a negative number. With a warning
        // amount of 200, a balance of -500 gives -300, and balances of -150 or 50 give 0. The sign
        // of the warning amount does not matter.
        cdsReport->setValue(u"All_Fee"_s, balance > 0 || std::fabs(balance) <= std::fabs(watch)
                                              ? 0.0
                                              : roundCents(balance + std::fabs(watch)));
        cdsReport->post();
    }
    StepProgress(u"结算-业务分类样表报表数据产生完毕."_s, -1);
    pgc1->setCurrentWidget(TabSheet1);
    // The filter comes last, because the loops above address rows by record number and need every
    // row visible. It hides the row of the settling site itself.
    cdsReport->setFilter(SqlText(u"  SITE_NAME<>").text(CurrentSite));
    cdsReport->setFiltered(true);
    cdsReport->first();
}

void Tfrm_FinRptbyFinance::DataView1DataViewGridDblClick() {
    if (!cdsReport->active() || cdsReport->isEmpty()) return;
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    // Without a current cell there is no column to look up, and the double-click does nothing.
    const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : -1;
    if (column < 0) return;
    DrillDown(grid->column(column).fieldName);
}

// Reads site and center from the current report row and the conditions from LastQuery. The detail
// page comes to the front only after its query has opened, so a failure leaves the user on the
// page they were on.
void Tfrm_FinRptbyFinance::DrillDown(const QString& field) {
    if (!Queried || !cdsReport->active() || cdsReport->isEmpty()) return;
    const QString site = cdsReport->asString(u"SITE_NAME"_s), center = cdsReport->asString(u"CENTER_NAME"_s);
    Guarded(this, [&] {
        cdsDetail->close();
        const QString sql = LastQuery.DrillText(field, site, center, LastHint);
        // An empty statement leaves the previous command text in place, so a double-click on a
        // column that is no fee opens the last details again. Only when there is no earlier text
        // does the method stop, with cdsDetail closed.
        if (!sql.isEmpty()) cdsDetail->setCommandText(sql);
        if (cdsDetail->commandText().isEmpty()) return;
        cdsDetail->open();
        pgc1->setCurrentWidget(TabSheet2);
    });
}
