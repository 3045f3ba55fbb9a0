/*
 * Turns the settlement type table into the SQL text of two bills, and supplies the grid columns,
 * printed header, export and deposit dialog that go with them. Type rows are first collected into
 * a GroupColumns, whose string pieces GroupBillText or SummaryBillText then nest: sums per site,
 * the remainder as 其它费, the accounts left joined to those figures, and the derived received and
 * debt columns outermost. The pieces depend on each other's aliases (t, b, a) and on their leading
 * or trailing commas, so a change in one builder has to be matched in the statement that uses it.
 * The statement builders only return text; the one query run here is in KeepsAccounts, on the
 * shared comm2 dataset.
 */
#include "ubillcommon.h"

#include "uquerycolumns.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "ufrm_Basic.h"
#include "ufrm_CenterDeposit.h"
#include "udm_BasicData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <companions/gridexport.h>

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbgridprinter.h>
#include <platform/messageservice.h>

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QPageLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bills {

// An empty name is refused too, so type rows without a group name get no column of their own. A
// double quote is refused because it would end the quoted identifier that ColumnName writes.
bool Writable(const QString& name) {
    return !name.isEmpty() && !name.contains(u'"') &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString ColumnName(const QString& name) {
    // isLetterOrNumber accepts Chinese characters, so 中心代存款 stays bare while 其它|其它费 gets quotes
    // because of the bar. Each place that writes or reads a group column goes through here, which
    // keeps both spellings the same.
    const bool word = std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
    return word ? name : u'"' + name + u'"';
}

// 其它费 is 小计 less all the groups, so this sum comes to 小计 less the center deposits. With one group
// at -300, deposits of 500 and 小计 150, 其它费 is 150+300-500 = -50 and the receivable -300-50 = -350,
// which is 150-500.
QString GroupColumns::receivableTerms() const {
    QStringList terms;
    // The nvl is needed because b is the right side of a left join: an account without details has
    // null in each of these columns, and one null would make the whole sum null.
    for (const QString& name : names)
        if (name != Deposit) terms << u"nvl(b."_s + ColumnName(name) + u",0)"_s;
    // Added unconditionally, so the parentheses are never empty even when no group was collected.
    terms << u"nvl(b.其它费,0)"_s;
    return u",("_s + terms.join(u'+') + u") as 本期应收 "_s;
}

namespace {

// Consecutive rows with the same group name make one group; a name that cannot be a column
// leaves its types to 其它费.
GroupColumns Collect(platform::ClientDataSet& rows, const QString& groupField) {
    GroupColumns g;
    QString name;
    QStringList types;
    // Writes out the group gathered so far. Names and type lists are appended together here, which
    // keeps the two lists parallel; a skipped group adds to neither, nor to allTypes.
    auto close = [&] {
        if (types.isEmpty() || !Writable(name)) return;
        const QString list = SqlText().textList(types);
        g.sums += u",sum(case when t.balance_type in ("_s + list + u") then t.BALANCE_CONFIRM_MONEY else 0 end) as "_s +
                  ColumnName(name);
        g.names << name;
        g.typeLists << list;
        g.allTypes += (g.allTypes.isEmpty() ? QString() : u","_s) + list;
    };
    // The rows must arrive with the types of a group next to each other. X:a, X:b, Y:c gives X
    // with 'a','b' and Y with 'c', but X, Y, X would give two columns named X. The loop leaves the
    // cursor at the end of the rows.
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString next = rows.asString(groupField);
        if (next != name) {
            close();
            name = next;
            types.clear();
        }
        types << rows.asString(u"BALANCE_TYPE"_s);
    }
    // The last group has no change of name after it, so it is closed here.
    close();
    // Each entry ends in a comma, so OuterSelect can put its next column straight after the list,
    // also when the list is empty.
    for (const QString& n : std::as_const(g.names)) g.resultColumns += u"a."_s + ColumnName(n) + u", "_s;
    return g;
}

}  // namespace

// The sums here start with a comma and have no select of their own: GroupBillText writes the
// select, the index hint and t.site_name in front of them.
GroupColumns BuildBillColumns(platform::ClientDataSet& rows) {
    GroupColumns g = Collect(rows, u"SUM_NAME2"_s);
    // This total takes every detail that passes the filter whatever its type, which is what lets
    // 其它费 be found by subtraction.
    g.sums += u",sum(t.balance_confirm_money) as 小计 from tab_balance_detail t "_s;
    g.otherFee = u"select t.*,(nvl(t.小计,0) "_s;
    g.siteHead = u"select a.site_name as 站点,a.BL_OPEN,a.CONFIRM_MONEY as 当前余额,a.WATCH_MONEY as 警戒金额"_s;
    // With groups A and B the middle expression becomes (nvl(t.小计,0) -nvl(t.A,0)-nvl(t.B,0)) as
    // 其它费. The parenthesis opened before the loop is closed after it.
    for (const QString& name : std::as_const(g.names)) {
        g.otherFee += u"-nvl(t."_s + ColumnName(name) + u",0)"_s;
        g.siteColumns += u",nvl(b."_s + ColumnName(name) + u",0) as "_s + ColumnName(name);
    }
    g.otherFee += u") as 其它费"_s;
    // The quoted alias is read again by OuterSelect as a."其它|其它费", so the two must be spelled
    // alike. The middle select's own column is still the plain 其它费.
    g.siteColumns += u",nvl(b.其它费,0) as \"其它|其它费\",nvl(b.小计,0) as 小计"_s + g.receivableTerms();
    return g;
}

// Differs from BuildBillColumns in that the sums form a whole select up to the from clause, so the
// two results cannot be exchanged between the bill texts.
GroupColumns BuildSummaryColumns(platform::ClientDataSet& rows) {
    GroupColumns g = Collect(rows, u"SUM_NAME"_s);
    g.sums = u"select /*+index(t,TAB_BALANCE_SUM_P)*/ t.site_name"_s + g.sums +
             u",sum(t.balance_confirm_money) as 小计 from TAB_BALANCE_SUM t "_s;
    g.otherFee = u"select t.*,(nvl(t.小计,0)"_s;
    g.siteHead = u"select a.site_name as 站点,a.BL_OPEN,a.CONFIRM_MONEY as 当前余额,a.WATCH_MONEY as 警戒金额"_s;
    for (const QString& name : std::as_const(g.names)) {
        g.otherFee += u"-nvl(t."_s + ColumnName(name) + u",0)"_s;
        g.siteColumns += u",nvl(b."_s + ColumnName(name) + u",0) as "_s + ColumnName(name);
    }
    g.otherFee += u") as 其它费"_s;
    // The alias is plain here because the summary's outermost select takes a.* and does not name
    // this column.
    g.siteColumns += u",nvl(b.其它费,0) as 其它费,nvl(b.小计,0) as 小计"_s + g.receivableTerms();
    return g;
}

// The opening and closing balances and the derived figures around the account-level select.
// `withOther` keeps the 其它 column (a batch's per-site bill has none).
SqlText OuterSelect(const GroupColumns& g, const QString& X, const QString& D, const QString& center,
                    const SqlText& range, bool withOther) {
    // X is the index name for the hints and D the date column; range starts at " between " so that
    // it can follow both t.D and b.D. The opening balance is the one before the confirmed detail
    // with the lowest balance_order in the period, the closing balance the one after the highest:
    // with orders 11, 12 and 13, the balance before 11 and the balance after 13. The text ends
    // inside an open parenthesis that the caller has to close and alias as a.
    SqlText s(u"select c.SUPERIOR_SITE as 所属中心,a.站点,a.BL_OPEN,nvl((select /*+index(t,");
    s.add(X)
        .add(u")*/t.BALANCE_PRE_CONFIRM_MONEY from tab_balance_detail t where t.")
        .add(D)
        .add(u" ")
        .add(range)
        .add(u" and t.CENTER_NAME=")
        .text(center)
        .add(u" and t.site_name=a.站点 and t.bl_confirm=1 and t.balance_order=(select /*+index(b,")
        .add(X)
        .add(u")*/ min(b.BALANCE_ORDER) from tab_balance_detail b where b.")
        .add(D)
        .add(range)
        .add(
            u" and b.center_name = t.center_name and b.site_name = t.site_name and b.bl_confirm = 1)),'') as 前余额, "
            u"a.当前余额,nvl((select /*+index(t,")
        .add(X)
        .add(u")*/t.BALANCE_BACK_CONFIRM_MONEY from tab_balance_detail t where t.")
        .add(D)
        .add(range)
        .add(u" and t.CENTER_NAME=")
        .text(center)
        .add(u" and t.site_name=a.站点 and t.bl_confirm=1 and t.balance_order=(select /*+index(b,")
        .add(X)
        .add(u")*/ max(b.BALANCE_ORDER) from tab_balance_detail b where b.")
        .add(D)
        .add(u" ")
        .add(range)
        .add(
            u" and b.center_name = t.center_name and b.site_name = t.site_name and b.bl_confirm = 1)),'') as 后余额, "
            u"a.警戒金额, ")
        .add(g.resultColumns)
        .addIf(withOther, u"a.\"其它|其它费\",")
        // A bill shows what the site owes for the period and what it paid of it.
        .add(
            u"a.小计,a.本期应收,(case when a.当前余额>=a.警戒金额 then abs(a.本期应收) else (case when "
            u"(a.当前余额+abs(a.本期应收))>a.警戒金额 then (a.当前余额+abs(a.本期应收))-a.警戒金额 else 0 end) end) "
            u"as 本期实收,(case when a.当前余额>=a.警戒金额 then 0 else a.当前余额-a.警戒金额 end) as 累积欠款 from (");
    return s;
}

// Nests four selects: inner sums the details per site, middle adds 其它费, sites joins them to the
// accounts, and OuterSelect adds the balances and derived figures.
QString GroupBillText(const GroupColumns& Groups, const GroupBillParams& p, QString* drillFilter) {
    const QString &C = p.center, &site = p.site, &area = p.area, &range = p.range, &superior = p.superior;
    const bool settled = p.settled;
    // The date column and the hinted index are chosen by the same flag and have to change
    // together.
    const QString D = settled ? u"balance_date"_s : u"finance_date"_s;
    const QString X = settled ? u"TAB_BALANCE_DETAIL_I2"_s : u"TAB_BALANCE_DETAIL_I1"_s;

    SqlText filter(u" where t.");
    filter.add(D)
        .add(u" between ")
        .date(p.start)
        .add(u" and ")
        .date(p.end)
        .add(u" and (t.center_name=")
        .text(C)
        .add(u" or t.site_name=")
        .text(C)
        .add(u") and t.bl_confirm=1 and t.center_name=")
        .text(C)
        .when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and t.site_name=").text(site); });
    // The very text the sums use is handed out, so details read with it match the cells. It refers
    // to the alias t, which the reading statement must give to the detail table.
    if (drillFilter) *drillFilter = filter;
    // Holds no column name, because OuterSelect needs the same period behind two different
    // aliases.
    SqlText rt(u" between ");
    rt.date(p.start).add(u" and ").date(p.end).add(u" ");

    SqlText inner(u"select /*+index(t,");
    inner.add(X).add(u")*/t.site_name ").add(Groups.sums).add(filter).add(u" group by t.SITE_NAME");
    SqlText middle(Groups.otherFee);
    middle.add(u" from (").add(inner).add(u") t ");
    // The left join keeps accounts that had no details in the period; their figures come out as 0
    // through the nvl in siteColumns.
    SqlText sites(Groups.siteHead);
    sites.add(Groups.siteColumns)
        .add(u" from tab_balance_account a left join (")
        .add(middle)
        .add(u") b on a.site_name=b.site_name where (a.center_name=")
        .text(C)
        .add(u" or a.site_name=")
        .text(C)
        .add(u") ")
        .when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and a.site_name=").text(site).add(u" "); })
        .when(area != All && !area.isEmpty(),
              [&](SqlText& s) {
                  // An exists test, not a join, so the site table cannot multiply account rows. An
                  // empty area or 全部 leaves the condition out, and the range below works the same
                  // way.
                  s.add(
                       u" and exists(select /*+index(d,TAB_SITE_U)*/1 from tab_site d where d.site_name=a.site_name "
                       u"and d.area_name=")
                      .text(area)
                      .add(u")");
              })
        .when(range != All && !range.isEmpty(), [&](SqlText& s) {
            s.add(
                 u" and exists(select /*+index(d,TAB_SITE_U)*/1 from tab_site e where e.site_name=a.site_name and "
                 u"e.range_name=")
                .text(range)
                .add(u")");
        });
    SqlText sql = OuterSelect(Groups, X, D, C, rt, true);
    sql.add(sites).add(u") a left join tab_site c  on c.site_name = a.站点 ");
    // The site table is left joined, so accounts without a site row still appear; once a superior
    // is given, this condition drops them, as their SUPERIOR_SITE is null.
    sql.when(!superior.isEmpty(), [&](SqlText& s) { s.add(u" where c.SUPERIOR_SITE =").text(superior); });
    return sql.add(u" order by a.站点");
}

// Builds the same nesting as GroupBillText, but with the opening balance as an extra account
// column and without the first and last detail look-ups.
QString SummaryBillText(const GroupColumns& Groups, const SummaryBillParams& p, QString* billFilter) {
    const QString &C = p.center, &box = p.box, &site = p.site;
    const QStringList& areas = p.areas;
    const bool withAreas = p.withAreas;
    const QString Mask = u"yyyy-MM-dd HH:mm:ss"_s;
    // The opening balance is looked up in a window ending one second before the period. A start of
    // 2024-05-01 00:00:00 gives 2024-04-27 23:59:59 to 2024-04-30 23:59:59. The start must match
    // Mask exactly, otherwise the parsed time is invalid and both bounds become empty text.
    const QDateTime opening = QDateTime::fromString(p.start, Mask).addSecs(-1);
    const QString from = opening.addDays(-3).toString(Mask), to = opening.toString(Mask);
    SqlText open(u"(");
    // Takes the day balance of the latest date in the window. A sum without group by returns one
    // row even when nothing matches, so an account without a balance in those three days opens
    // with 0, not null.
    if (p.byDay) {
        open.add(
                u" select /*+index(x,TAB_BALANCE_SITEDAY_MONEY_I)*/ nvl(sum(nvl(x.BALANCE_CONFIRM_MONEY,0)),0) as "
                u"BALANCE_BACK_CUR_MONEY  from TAB_BALANCE_SITEDAY_MONEY x  where  x.BALANCE_DATE between ")
            .date(from)
            .add(u"  and ")
            .date(to)
            .add(
                u"  and x.site_name = a.site_name and x.center_name = a.center_name  and x.BALANCE_DATE=(select "
                u"/*+index(t,TAB_BALANCE_SITEDAY_MONEY_I)*/ max(t.BALANCE_DATE) from TAB_BALANCE_SITEDAY_MONEY t  "
                u"where t.balance_date between ")
            .date(from)
            .add(u"  and ")
            .date(to)
            .add(u" and t.site_name = x.site_name and t.center_name = x.center_name  )");
    } else {
        // Here the latest entry is found by the highest balance_order among confirmed details, and
        // its balance afterwards is used. The window is repeated on x as well as in the subselect.
        open.add(
                u" select /*+index(x,TAB_BALANCE_DETAIL_I2)*/ nvl(sum(nvl(x.BALANCE_BACK_CUR_MONEY,0)),0) as "
                u"BALANCE_BACK_CUR_MONEY from TAB_BALANCE_DETAIL x  where x.balance_order=(select "
                u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/ max(t.balance_order) balance_order from TAB_BALANCE_DETAIL t  "
                u"where t.balance_date between ")
            .date(from)
            .add(u"  and ")
            .date(to)
            .add(
                u" and t.site_name = x.site_name and t.center_name = x.center_name  and  t.bl_confirm=1) and  "
                u"x.balance_date between ")
            .date(from)
            .add(u"  and ")
            .date(to)
            .add(u"  and x.bl_confirm=1 and x.site_name = a.site_name and x.center_name = a.center_name ");
    }
    open.add(u") as 期初金额");

    SqlText filter(u"where t.balance_date  between ");
    filter.date(p.start)
        .add(u" and  ")
        .date(p.end)
        .add(u"  and (t.center_name=")
        .text(C)
        .add(u" or t.site_name=")
        .text(C)
        .add(u")  and t.center_name=")
        .text(box)
        .when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and t.site_name=").text(site); });
    if (billFilter) *billFilter = filter;
    // Groups.sums already begins with select, so the columns must come from BuildSummaryColumns.
    SqlText inner(Groups.sums);
    inner.add(filter).add(u" group by t.SITE_NAME");
    SqlText middle(Groups.otherFee);
    middle.add(u" from (").add(inner).add(u") t");
    SqlText sites(Groups.siteHead);
    // siteHead ends without a comma and siteColumns starts with one, so only the opening balance
    // needs its own separator. Unlike the group-column bill, this one lists open accounts only.
    sites.add(u",")
        .add(open)
        .add(Groups.siteColumns)
        .add(u" from tab_balance_account a left join (")
        .add(middle)
        .add(u") b on a.site_name=b.site_name where a.center_name=")
        .text(C)
        .add(u" and a.bl_open=1")
        .when(withAreas, [&](SqlText& s) {
            s.add(
                 u" and exists(select /*+index(d,TAB_SITE_U)*/1 from tab_site d where d.site_name=a.site_name and "
                 u"d.area_name in (")
                .textList(areas)
                .add(u"))");
        });
    // The received and debt expressions repeat those in OuterSelect and the arithmetic of
    // ReceivedOf and DebtOf; all of them have to be changed together.
    SqlText sql(
        u"select a.*,(case when a.当前余额>=a.警戒金额 then abs(a.本期应收) else (case when "
        u"(a.当前余额+abs(a.本期应收))>a.警戒金额 then (a.当前余额+abs(a.本期应收))-a.警戒金额 else 0 end) end) as "
        u"本期实收,(case when a.当前余额>=a.警戒金额 then 0 else a.当前余额-a.警戒金额 end) as 累积欠款 from (");
    return sql.add(sites).add(u") a order by a.站点");
}

// With a warning amount of 100 and a receivable of -80: a balance of 150 gives 80, a balance of 60
// gives 60+80-100 = 40, and a balance of 10 gives 0 because 90 does not exceed 100. The sign of
// the receivable does not matter.
double ReceivedOf(double balance, double watch, double receivable) {
    const double r = std::abs(receivable);
    if (balance >= watch) return r;
    return balance + r > watch ? balance + r - watch : 0;
}

// Zero or negative. A balance of 60 against a warning amount of 100 gives -40, which with the 40
// received makes up the receivable of 80.
double DebtOf(double balance, double watch) {
    return balance >= watch ? 0 : balance - watch;
}

// Works on the current row of accounts, so the cursor must stand on the row the deposit is meant
// for.
void OpenCenterDeposit(Tfrm_Basic* form, platform::ClientDataSet& accounts, const QString& siteField,
                       const QString& balanceField, const QString& watchField) {
    auto& box = platform::MessageService::instance();
    if (!form->RightFlag1() || !form->RightFlag2() || !form->RightFlag3() || GetGlobalValue(u"userType"_s) == u"2"_s) {
        box.warning(u"详细：您没有权限进行中心代存款操作！"_s, form->Caption());
        return;
    }
    if (accounts.asInteger(u"BL_OPEN"_s) != 1) {
        box.warning(u"详细：未启用的开户站点不允许存款！"_s, form->Caption());
        return;
    }
    // The dialog reads site_name, CONFIRM_MONEY and WATCH_MONEY of its copy, whatever the bill
    // calls them.
    platform::ClientDataSet copy;
    copy.createDataSet({platform::FieldDef{u"site_name"_s, platform::FieldType::String},
                        platform::FieldDef{u"CONFIRM_MONEY"_s, platform::FieldType::Float},
                        platform::FieldDef{u"WATCH_MONEY"_s, platform::FieldType::Float}});
    // The fields are resolved once, and valueAt reads by row number without moving the cursor. The
    // call to Execute relies on that: it still reads the site and amounts of the row the user
    // chose.
    const int site = accounts.fieldIndex(siteField), balance = accounts.fieldIndex(balanceField),
              watch = accounts.fieldIndex(watchField);
    for (int row = 0; row < accounts.recordCount(); ++row) {
        copy.append();
        copy.setValue(u"site_name"_s, accounts.valueAt(row, site));
        copy.setValue(u"CONFIRM_MONEY"_s, accounts.valueAt(row, balance));
        copy.setValue(u"WATCH_MONEY"_s, accounts.valueAt(row, watch));
        copy.post();
    }
    Tfrm_CenterDeposit::Execute(form, copy, accounts.asString(siteField), accounts.asFloat(balanceField),
                                accounts.asFloat(watchField));
}

QList<platform::DBGridColumn> DetailColumns(DetailGrid kind) {
    using querycolumns::col;
    using querycolumns::Money;
    using querycolumns::summed;
    // A bar in a title makes a two-level heading. Hidden columns stay in the list so that their
    // fields keep a place in the grid.
    QList<platform::DBGridColumn> c = {
        col("GUID").hidden(),
        col("CENTER_NAME", "结算中心"),
        col("SITE_NAME", "开户站点"),
        col("BILL_CODE", "运单编号", 110),
        col("BALANCE_DATE", "结算/上传日期", 140),
        col("BALANCE_TYPE", "结算类型"),
        kind == DetailGrid::Groups ? col("FINANCE_DATE", "账单日期", 140) : col("FINANCE_DATE", "扫描时间", 140)};
    if (kind == DetailGrid::Fixed) c << col("operata_date", "账单日期", 140);
    // Only the amount gets a footer sum; the balances before and after are running values, and
    // adding them up would mean nothing.
    c << col("BALANCE_PRE_CUR_MONEY").hidden() << col("BALANCE_PRE_CONFIRM_MONEY", "结算|前余额").format(Money)
      << summed(col("BALANCE_CONFIRM_MONEY", "结算|金额").format(Money), "总金额", Money)
      << col("BALANCE_BACK_CONFIRM_MONEY", "结算|后余额").format(Money) << col("RELATIVE_SITE", "转帐站点")
      << col("SOURCE_TYPE", "来源", 50) << col("REMARK", "备注", 160) << col("BALANCE_CUR_MONEY").hidden()
      << col("BALANCE_BACK_CUR_MONEY").hidden() << col("BALANCE_ORDER").hidden() << col("BL_CONFIRM").hidden()
      << col("BALANCE_SITE", "数据产生来源|站点") << col("BALANCE_MAN", "数据产生来源|姓名")
      << col("BALANCE_MAN_CODE", "数据产生来源|编号") << col("COMPUTER_ID", "数据产生来源|计算机标识")
      << col("CONFIRM_SITE", "结算中心确认|站点") << col("CONFIRM_MAN", "结算中心确认|姓名")
      << col("CONFIRM_MAN_CODE", "结算中心确认|编号") << col("CONFIRM_COMPUTER_ID", "结算中心确认|计算机标识");
    if (kind == DetailGrid::Groups) c << col("SERVIC_NAME", "业务类型");
    return c;
}

QList<platform::DBGridColumn> BillColumns(const QList<QString>& fields) {
    using platform::DBGridFooter;
    QList<platform::DBGridColumn> columns;
    for (int i = 0; i < fields.size(); ++i) {
        platform::DBGridColumn c(fields[i], fields[i], 80);
        c.readOnly = true;
        if (fields[i].compare(u"BL_OPEN"_s, Qt::CaseInsensitive) == 0) c.visible = false;
        if (fields[i] != u"所属中心"_s && fields[i] != u"站点"_s) c.format(querycolumns::Money);
        // The position counts the hidden BL_OPEN as well. In the summary bill index 4 is 期初金额,
        // after 站点, BL_OPEN, 当前余额 and 警戒金额; in the group-column bill it is 当前余额. Adding or moving
        // a leading column in the statements therefore shifts where the totals begin.
        if (i >= 4) {
            c.withFooters({DBGridFooter::staticText(u"总金额"_s), DBGridFooter::sum(querycolumns::Money)});
        }
        if (i == 0) {
            c.width = 120;
            c.withFooters({DBGridFooter::staticText(u"记录数"_s), DBGridFooter::recordCount()});
        }
        columns << c;
    }
    return columns;
}

void PrepareBillPrint(TDataView* view) {
    // A bill is wide: landscape unless the clerk picks otherwise in the preview.
    view->DataViewPrint->setOrientation(QPageLayout::Landscape);
}

void SetBillHeader(TDataView* view, const QString& center, const QString& from, const QString& to, const QString& site,
                   const QString& receivableField, const QString& receivedField, const QString& debtField) {
    platform::ClientDataSet* ds = view->DataSet();
    const QLocale c(QLocale::English);  // 1,234.56 as the grid shows money
    // Adds up the column over the loaded rows without moving the cursor. No dataset, a closed one
    // or an unknown field gives an empty text instead of a zero, and a null value counts as 0.
    auto total = [&](const QString& field) {
        double sum = 0;
        const int index = ds && ds->active() ? ds->fieldIndex(field) : -1;
        if (index < 0) return QString();
        for (int row = 0; row < ds->recordCount(); ++row) sum += ds->valueAt(row, index).toDouble();
        QString text = c.toString(sum, 'f', 2);
        // A tiny negative remainder such as -0.004 rounds to -0.00; the sign is dropped for print.
        return text == u"-0.00"_s ? u"0.00"_s : text;
    };
    // Short labels: the whole line has to fit beside the print time on a landscape page.
    view->DataViewPrint->setConditions({{u"中心"_s, center},
                                        {u"期间"_s, from + u" 至 "_s + to},
                                        {u"站点"_s, site.isEmpty() ? u"全部"_s : site},
                                        {u"应收"_s, total(receivableField)},
                                        {u"实收"_s, total(receivedField)},
                                        {u"欠款"_s, total(debtField)}});
}

bool ExportBill(TDataView* view, const QString& path, QString* error) {
    return gridexport::exportGrid(*view->DataViewGrid, path, error);
}

void AddExportAction(TDataView* view, const QString& caption) {
    platform::DBGridEh* grid = view->DataViewGrid;
    auto* action = new QAction(u"导出Excel"_s, grid);
    action->setObjectName(u"actExportXlsx"_s);
    // The grid is the context object, so the connection ends with it and the captured pointer is
    // not used after that. The caption is captured by value because the call returns long before
    // the action is triggered.
    QObject::connect(action, &QAction::triggered, grid,
                     [grid, caption] { gridexport::exportGridInteractive(*grid, caption, caption + u".xlsx"_s); });
    grid->addAction(action);
    // With this policy Qt builds the context menu from the grid's own actions, so an action added
    // to the grid later shows up in it too.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool KeepsAccounts(QWidget* form, const QString& loginSite) {
    bool keeps = false;
    // comm2 is shared, so it is closed before its command text is replaced and again after
    // reading; whatever a caller had open in it is gone afterwards. The result turns true only
    // once the query has opened and returned a row.
    GuardedQuiet(form, [&] {
        platform::ClientDataSet* comm2 = dm_BasicData->comm2;
        comm2->close();
        comm2->setCommandText(
            SqlText(u"select /*+index(a,TAB_BALANCE_ACCOUNT_P)*/1 from tab_balance_account a where a.center_name=")
                .text(loginSite)
                .add(u" and a.bl_open=1"));
        comm2->open();
        keeps = !comm2->isEmpty();
        comm2->close();
    });
    return keeps;
}

void PresetCenterAndSite(platform::DBLookupComboboxEh* center, platform::DBLookupComboboxEh* site,
                         const QString& loginSite, const QString& financeCenter, bool isCenter) {
    center->setText(isCenter ? loginSite : financeCenter);
    // For a login at site S with finance center F, the center shows F and the site is fixed to S.
    // User type "2", a center, or a login at the finance center itself keeps the site box as it
    // was, neither filled nor locked.
    if (GetGlobalValue(u"userType"_s) != u"2"_s && loginSite != financeCenter && !isCenter) {
        site->setText(loginSite);
        site->setEnabled(false);
    }
}

// The name is read as Latin-1, so it has to be a plain identifier.
platform::DBLookupComboboxEh* BillSiteBox(QWidget* panel, const char* name) {
    auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {u"站点编号"_s, 70}, {u"站点名称"_s, 100},
                              {u"所属站点"_s, 100});
    box->setMinimumWidth(130);
    return box;
}

}  // namespace bills
