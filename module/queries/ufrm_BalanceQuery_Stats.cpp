// 结算查询, its two analysis tabs: 统计数据 (sums per center, site and type, and the details of
// one sum) and 每日对账查询 (per site and reconciliation day, one column per type group, the day's
// total and the last balance of the day, and the details behind one cell).

#include "ufrm_BalanceQuery.h"

#include "udailychart.h"
#include "uquerycolumns.h"
#include "udetailpage.h"
#include "uworkbenchparts.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QAction>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace querycolumns;
using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

// Oracle reads such a hint only directly after the word select, and it ignores one whose alias is
// not in the statement, so tab_balance_detail has to keep the alias t wherever these are used.
// HintSettled goes with conditions on balance_date, HintBilled with those on finance_date.
const QString HintSettled = u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
const QString HintBilled = u"/*+index(t,TAB_BALANCE_DETAIL_I1)*/"_s;

// A group name as a column name: bare when it is one word, else in double quotes (a "|" makes
// a two-level title). A name holding a double quote cannot be written at all.
bool Writable(const QString& name) {
    // An empty name is refused too, so types without a group name never become a column, and an
    // empty field name can never match an entry of GroupNames.
    return !name.isEmpty() && !name.contains(u'"') &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}
QString ColumnName(const QString& name) {
    // QChar::isLetterOrNumber also accepts Chinese characters, so 中转费 stays bare, while a name
    // with "|", a space or a hyphen is quoted. An empty name would pass as a word; callers test
    // Writable first.
    const bool word = std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
    return word ? name : u'"' + name + u'"';
}

// A date box's text to a date, or an invalid one.
QDate DayOf(const QString& text) {
    // Cutting to ten characters drops a time of day: "2024-05-01 08:00:00" is read as 2024-05-01.
    // Text that does not fit the pattern gives an invalid date, not an error.
    return QDate::fromString(text.left(10), u"yyyy-MM-dd"_s);
}

}  // namespace

void Tfrm_BalanceQuery::buildStatisticsTab() {
    const workbench::StatisticsPanel t = workbench::BuildStatisticsPanel(*this, u"查询日期范围(31天以内)"_s);
    QFrame* panel = t.panel;
    QGroupBox* dates = t.dates;
    RadioButton3 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton4 = new QRadioButton(u"账单日期"_s, dates);
    RadioButton3->setChecked(true);
    // Both buttons are inserted at position 0, so the one inserted last, RadioButton3, ends up
    // leftmost, before the date boxes. They share the parent dates, which makes Qt treat them as
    // an exclusive pair.
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton4);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton3);
    auto site = [panel](const char* name) {
        auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {u"网点编号"_s, 70}, {u"网点名称"_s, 100},
                                  {u"所属网点"_s, 100});
        box->setMinimumWidth(120);
        return box;
    };
    DBLookupComboboxEh4 = site("DBLookupComboboxEh4");
    DBLookupComboboxEh5 = site("DBLookupComboboxEh5");
    DBLookupComboboxEh6 = site("DBLookupComboboxEh6");
    workbench::BuildStatisticsPages(*this, t, All, u"账单日期"_s);
}

void Tfrm_BalanceQuery::buildDailyTab() {
    TabSheet8 = NewPage(PageControl1, u"TabSheet8"_s, u"每日对账查询"_s);
    auto* page = static_cast<QVBoxLayout*>(TabSheet8->layout());
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel4) = NewTopPanel(page, u"Panel5"_s, TopPanelStyle::Strip, top);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh5, DBDateTimeEditEh6) = NewDateRangeBox(
        panel, u"GroupBox4"_s, u"查询日期范围(31天以内)"_s, u"DBDateTimeEditEh5"_s, u"DBDateTimeEditEh6"_s);
    RadioButton5 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton6 = new QRadioButton(u"账单日期"_s, dates);
    RadioButton5->setChecked(true);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton6);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton5);
    auto site = [panel](const char* name) {
        auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {u"网点编号"_s, 70}, {u"网点名称"_s, 100},
                                  {u"所属网点"_s, 100});
        box->setMinimumWidth(120);
        return box;
    };
    DBLookupComboboxEh11 = site("DBLookupComboboxEh11");
    DBLookupComboboxEh12 = site("DBLookupComboboxEh12");
    DBLookupComboboxEh13 = site("DBLookupComboboxEh13");
    SetResolveOnExit(DBLookupComboboxEh13, false);
    auto* note = new QLabel(u"说明：时间小于早上8点则计入前一天"_s, panel);
    note->setObjectName(u"Label20"_s);
    mem1 = new QPlainTextEdit(panel);
    mem1->setObjectName(u"mem1"_s);
    // The memo is never shown by this tab; Button7Click puts the text of the last daily statement
    // into it.
    mem1->hide();
    Button7 = NewButton(
        panel, u"Button7"_s, u"查询"_s, Qt::NoFocus, [this] { Button7Click(); }, true);
    top->addWidget(dates, 0, 0, 2, 1);
    AddCaptioned(top, 0, 1, u"结算中心"_s, DBLookupComboboxEh11);
    AddCaptioned(top, 1, 1, u"开户网点"_s, DBLookupComboboxEh12);
    AddCaptioned(top, 0, 3, u"所属中心"_s, DBLookupComboboxEh13);
    top->addWidget(note, 1, 3, 1, 2);
    top->setColumnStretch(5, 1);
    PageControl4 = NewPageControl(TabSheet8, u"PageControl4"_s);
    page->addWidget(PageControl4, 1);
    std::tie(TabSheet9, DataView6) =
        NewDataViewPage(PageControl4, u"TabSheet9"_s, u"汇总数据"_s, u"DataView6"_s, cdsSum1);
    // The three frozen columns are 所属中心, 站点 and 日期, the first three that DailyQueryText selects. A
    // change to the order of that select list has to be carried over here and to FormatDailyGrid.
    DataView6->DataViewGrid->setFrozenCols(3);
    connect(DataView6->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView6DataViewGridDblClick(); });
    auto* chart = new QAction(u"对账图表"_s, DataView6->DataViewGrid);
    chart->setObjectName(u"actDailyChart"_s);
    connect(chart, &QAction::triggered, this, [this] { ShowDailyChart(); });
    DataView6->DataViewGrid->addAction(chart);
    // With this policy Qt builds the right-click menu from the actions added to the grid, which is
    // how 对账图表 is reached.
    DataView6->DataViewGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    std::tie(TabSheet10, DataView7) =
        NewDataViewPage(PageControl4, u"TabSheet10"_s, u"明细数据"_s, u"DataView7"_s, cds);
    // The detail columns are fixed and can be set once. The columns of DataView6 depend on the
    // type groups, so FormatDailyGrid sets them after each successful query.
    DataView7->DataViewGrid->setColumns(workbench::SumDetailColumns(true, u"账单日期"_s));
    DataView7->DataViewGrid->setFrozenCols(3);
    BindPage(this, PageControl4, TabSheet9, DataView6, cdsSum1, Button7, nullptr);
    BindPage(this, PageControl4, TabSheet10, DataView7, cds, Button7, nullptr);
    // Index 1 is TabSheet10, the second page added. The details are loaded by the page change
    // itself, so a click on the tab and a double click on a cell take the same path.
    connect(PageControl4, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) TabSheet10Show();
    });
}

void Tfrm_BalanceQuery::cbbSumNameChange() {
    const QString category = cbbSumName->text().trimmed();
    // An empty category leaves the list of types as it is. The null test covers a change that
    // arrives before the type box exists.
    if (category.isEmpty() || !DBComboBoxEh3) return;
    workbench::ListCategoryTypes(this, category, DBComboBoxEh3, All);
}

// ------------------------------------------------------------------ statistics

QString Tfrm_BalanceQuery::StatisticsQueryText() {
    // The choice of date sets both the filtered column and the matching index hint. The hint is
    // kept in SummaryHint because TabSheet5Show reads the details behind a sum with the same one.
    const bool billDate = RadioButton4->isChecked();
    SummaryHint = billDate ? HintBilled : HintSettled;
    SqlText sql(u"select ");
    sql.add(SummaryHint)
        .add(
            u"t.center_name,t.site_name,t.balance_type,sum(t.balance_confirm_money) as "
            u"balance_confirm_money from tab_balance_detail t ");
    SqlText filter(billDate ? u"where t.finance_date between " : u"where t.balance_date between ");
    filter.date(DBDateTimeEditEh3->text()).add(u" and ").date(DBDateTimeEditEh4->text()).add(u" ");
    // For other login sites the rows are limited to those where the site is either the center or
    // the settled site. The brackets are needed: and binds tighter than or, so without them the
    // second half would escape the date range.
    filter.when(Login.site != u"revu"_s, [&](SqlText& s) {
        s.add(u" and (t.center_name=").text(Login.site).add(u" or t.site_name=").text(Login.site).add(u") ");
    });
    filter.add(u" and t.bl_confirm=1");
    return workbench::StatisticsGrouped(*this, sql, filter, All);
}

void Tfrm_BalanceQuery::Button2Click() {
    // The destructor runs on every way out, including the early return below, so a click on 查询
    // always ends on the first page, the one with the sums.
    struct Finally {
        Tfrm_BalanceQuery* f;
        ~Finally() {
            if (f->PageControl2->currentIndex() != 0) f->PageControl2->setCurrentIndex(0);
        }
    } finally{this};
    if (!workbench::StatisticsQueryReady(*this)) return;
    cdsSum->close();
    // The dates are compared as text, which gives the right order as long as both are written year
    // first with leading zeros. The end date is enough: if it lies before the limit, so does the
    // start of the range.
    if (DBDateTimeEditEh4->text() < OldDetailsEnd && dm_GlobalData->AccountServer) {
        cdsSum->setRemoteServer(dm_GlobalData->AccountServer);
        SumOnAccountServer = true;
    }
    cdsSum->setIndexName(QString());
    RunQuery(this, WorkPanel3, cdsSum, StatisticsQueryText());
}

void Tfrm_BalanceQuery::DataView3DataViewGridDblClick() {
    // This only turns the page; the query for the details of the current row is in TabSheet5Show.
    if (cdsSum->active() && !cdsSum->isEmpty()) PageControl2->setCurrentWidget(TabSheet5);
}

void Tfrm_BalanceQuery::TabSheet5Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString center = cdsSum->asString(u"CENTER_NAME"_s), site = cdsSum->asString(u"SITE_NAME"_s),
                  type = cdsSum->asString(u"BALANCE_TYPE"_s);
    const QString key = center + site + type;
    if (key == SummaryDrillKey) return;
    // The details have to come from the server that delivered the sums, or the rows might not add
    // up to the figure that was clicked.
    if (SumOnAccountServer) cdsSumDetail->setRemoteServer(cdsSum->remoteServer());
    // The test for 中转费 stands in the join condition on purpose. There it only decides which rows
    // get scan data; other types stay in the result with empty DISPATCH_SITE, PIECE, WEIGHT and so
    // on. In the where clause it would remove them.
    SqlText sql(u"select ");
    // SummaryFilter has to begin with its own where, because it directly follows the join and the
    // conditions after it all start with and.
    sql.add(SummaryHint)
        .add(u" t.*,a.DISPATCH_SITE,a.PIECE,a.WEIGHT,a.CLASS,a.GOODS_TYPE,a.FAST_TYPE from ")
        .add(u"tab_balance_detail t left join tab_scan_come a on t.bill_code=a.bill_code ")
        .add(u"and t.finance_date=a.scan_date and t.BALANCE_SITE=a.scan_site and t.BALANCE_TYPE='中转费' ")
        .add(SummaryFilter)
        .add(u" and t.CENTER_NAME=")
        .text(center)
        .add(u" and t.SITE_NAME=")
        .text(site)
        .add(u" and t.BALANCE_TYPE=")
        .text(type)
        .add(u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
    // The key is stored only after a successful query, so a failed one is tried again the next
    // time the page is shown.
    if (RunQuery(this, nullptr, cdsSumDetail, sql)) SummaryDrillKey = key;
}

// ------------------------------------------------------------------ daily reconciliation

void Tfrm_BalanceQuery::BuildDailyPivotSql() {
    OtherFeeText = u"select t.*,(nvl(t.小计,0) "_s;
    SiteColumnsText = u"select a.site_name as 站点,a.BL_OPEN,b.日期 "_s;
    GroupSumsText.clear();
    AllGroupTypes.clear();
    ResultColumnsText.clear();
    GroupNames.clear();
    GroupTypeLists.clear();
    ClientDataSet* comm2 = dm_BasicData->comm2;
    QStringList distinctNames;
    GuardedQuiet(this, [&] {
        comm2->close();
        comm2->setCommandText(
            u"select /*+index(a,TAB_BALANCE_TYPE_P)*/ distinct a.sum_name2 from TAB_BALANCE_TYPE a order by sum_name2"_s);
        comm2->open();
        for (comm2->first(); !comm2->eof(); comm2->next()) distinctNames << comm2->asString(u"Sum_name2"_s);
        comm2->close();
        comm2->setCommandText(
            u"select /*+index(a,)*/ a.SUM_NAME,a.SUM_NAME2, a.BALANCE_TYPE from TAB_BALANCE_TYPE a where "
            u"a.SUM_NAME<>'其它费' order by a.SUM_NAME2"_s);
        comm2->open();
        QString name;
        QStringList types;
        // Ends the group collected so far. For the types x and y under the name A it adds a sum
        // over balance_type in ('x','y') named A, and appends both types to AllGroupTypes, which
        // the details of 其它费 later exclude.
        auto closeGroup = [&] {
            // A name that cannot be a column leaves its types to 其它费.
            if (types.isEmpty() || !Writable(name)) return;
            const QString list = SqlText().textList(types);
            GroupSumsText += u",sum(case when t.balance_type in ("_s + list +
                             u") then t.BALANCE_CONFIRM_MONEY else 0 end) as "_s + ColumnName(name);
            GroupNames << name;
            GroupTypeLists << list;
            AllGroupTypes += (AllGroupTypes.isEmpty() ? QString() : u","_s) + list;
        };
        // A group ends where the name changes, which relies on the order by SUM_NAME2; unsorted
        // rows would produce the same column twice. With the rows A/x, A/y, B/z, group A is closed
        // on reaching B, and B only by the call after the loop. The call on the first change finds
        // no types and adds nothing.
        for (comm2->first(); !comm2->eof(); comm2->next()) {
            const QString next = comm2->asString(u"SUM_NAME2"_s);
            if (next != name) {
                closeGroup();
                name = next;
                types.clear();
            }
            types << comm2->asString(u"BALANCE_TYPE"_s);
        }
        closeGroup();
        comm2->close();
    });
    // Only names that are groups become result columns: a name of 其它费 types alone has no sum.
    for (const QString& name : distinctNames)
        if (GroupNames.contains(name)) ResultColumnsText += u"a."_s + ColumnName(name) + u", "_s;
    // This piece brings the from clause, so it must come after all group sums. 小计 adds up every
    // type, including those in no group.
    GroupSumsText += u",sum(t.balance_confirm_money) as 小计 from tab_balance_detail t "_s;
    for (const QString& name : std::as_const(GroupNames)) {
        // 其它费 is what is left of the total: with 小计 100 and groups of 60 and 25 it is 15. Without
        // any groups it equals 小计.
        OtherFeeText += u"-nvl(t."_s + ColumnName(name) + u",0)"_s;
        // The nvl turns the empty sums of an account without details into 0; such accounts come
        // out of the left join in DailyQueryText.
        SiteColumnsText += u",nvl(b."_s + ColumnName(name) + u",0) as "_s + ColumnName(name);
    }
    OtherFeeText += u") as 其它费"_s;
    SiteColumnsText += u",nvl(b.其它费,0) as \"其它|其它费\",nvl(b.小计,0) as 小计"_s;
}

// Builds the statement from the inside out: inner sums per site and day, middle adds 其它费, sites
// attaches the result to the open accounts, and the outermost select adds the superior site and
// the last balance. It also stores the center, date column, hint and filters for the later
// drill-down, so TabSheet10Show depends on this having run.
QString Tfrm_BalanceQuery::DailyQueryText() {
    const QString C = DBLookupComboboxEh11->text();
    const QString site = DBLookupComboboxEh12->text();
    const QString superior = DBLookupComboboxEh13->text();
    DailyCenter = C;
    const bool settled = RadioButton5->isChecked();
    DailyDateColumn = settled ? u"t.balance_date"_s : u"t.finance_date"_s;
    DailyHint = settled ? HintSettled : HintBilled;
    const QString& D = DailyDateColumn;
    // The day starts at 08:00: a row of 2024-05-02 07:59 counts as 2024-05-01, one of 08:00 as
    // 2024-05-02. The expression stops short of its last format on purpose. The select list
    // completes it with the alias 日期, the group by without one, since Oracle accepts no alias
    // there; both must stay the same expression.
    const QString day = u"(case when "_s + D + u" >=to_date(to_char("_s + D +
                        u", 'yyyy-mm-dd')||' 08:00:00', 'yyyy-mm-dd hh24:mi:ss') then to_char("_s + D +
                        u" , 'yyyy-mm-dd') else to_char("_s + D + u" - 1";
    const QString dayInSelect = day + u", 'yyyy-mm-dd') end) as 日期"_s;
    const QString dayInGroup = day + u" , 'yyyy-mm-dd') end)"_s;

    // The scope begins with and, so it can follow any date condition: the range in filter here,
    // and the window of a single day in TabSheet10Show.
    SqlText scope(u" and (t.center_name=");
    scope.text(C).add(u" or t.site_name=").text(C).add(u") and t.bl_confirm=1");
    scope.add(u" and t.center_name=").text(C);
    scope.when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and t.site_name=").text(site); });
    SqlText filter(u" where ");
    filter.add(D)
        .add(u" between ")
        .date(DBDateTimeEditEh5->text())
        .add(u" and ")
        .date(DBDateTimeEditEh6->text())
        .add(scope);
    DailyFilter = filter;
    // Kept without the date range, because the drill-down sets its own limits for the clicked day.
    DailyDrillFilter = scope;

    // The order of the pieces matters: GroupSumsText ends with the from clause and filter begins
    // with where, so nothing can be put between them.
    SqlText inner(u"select ");
    inner.add(DailyHint)
        .add(u" t.site_name,")
        .add(dayInSelect)
        .add(GroupSumsText)
        .add(filter)
        .add(u" group by t.SITE_NAME,")
        .add(dayInGroup);
    SqlText middle(OtherFeeText);
    middle.add(u" from (").add(inner).add(u") t ");
    SqlText sites(SiteColumnsText);
    // Starting from the accounts with a left join keeps open accounts that have no details in the
    // range. They appear once, with sums of 0 and an empty 日期.
    sites.add(u" from tab_balance_account a left join (")
        .add(middle)
        .add(u") b on a.site_name=b.site_name where (a.center_name=")
        .text(C)
        .add(u" or a.site_name=")
        .text(C)
        .add(u") and a.bl_open=1 ");
    sites.when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and a.site_name=").text(site).add(u" "); });

    // An account without details has no 日期. Oracle treats null in a concatenation as empty text,
    // so to_date would get only a time and fail; tomorrow's date stands in to keep the text valid.
    const QString dayText = u" nvl(a.日期,to_char(sysdate+1,'yyyy-mm-dd'))"_s;
    SqlText sql(u"select c.SUPERIOR_SITE as 所属中心,a.站点,a.日期,a.BL_OPEN,");
    // Each entry of ResultColumnsText ends with a comma, so the list may also be empty and the
    // fixed columns still follow correctly.
    sql.add(ResultColumnsText).add(u"a.\"其它|其它费\",a.小计 ");
    // The balance after the last entry of the day: the inner select finds the highest
    // BALANCE_ORDER of the site, the outer one reads the balance of that entry. Both go by
    // balance_date and the calendar day from 00:00:00 to 23:59:59, whichever date the user chose
    // for the sums.
    sql.add(u",  (select /*+index(d,TAB_BALANCE_DETAIL_I2)*/  d.BALANCE_BACK_CUR_MONEY  from tab_balance_detail d ")
        .add(u" where d.balance_date  between to_date( ")
        .add(dayText)
        .add(u"||' 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date( ")
        .add(dayText)
        .add(u"||' 23:59:59','yyyy-mm-dd hh24:mi:ss')  and d.center_name=")
        .text(C)
        .add(
            u" and d.site_name = a.站点  and d.BALANCE_ORDER =  (select /*+index(e,TAB_BALANCE_DETAIL_I2)*/  "
            u"max(e.BALANCE_ORDER)  from tab_balance_detail e  where e.balance_date  between to_date( ")
        .add(dayText)
        .add(u"||' 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date(")
        .add(dayText)
        .add(u"||' 23:59:59','yyyy-mm-dd hh24:mi:ss')  and e.center_name=")
        .text(C)
        .add(u" and e.site_name = a.站点)) as 每天最后余额  from (")
        .add(sites)
        .add(u") a left join tab_site c  on c.site_name = a.站点 ");
    // A condition on c also drops sites that have no row in tab_site, which the left join would
    // otherwise keep.
    sql.when(!superior.isEmpty(), [&](SqlText& s) { s.add(u" where c.SUPERIOR_SITE =").text(superior); });
    return sql.add(u"  order by a.站点,a.日期");
}

void Tfrm_BalanceQuery::Button7Click() {
    bool justQueried = false;
    // just is a reference, so the destructor sees the value at the moment of leaving. It is still
    // false after a refused input or a failed query, and the grid then keeps its columns.
    // justQueried has to be declared before this object so that it outlives it.
    struct Finally {
        Tfrm_BalanceQuery* f;
        bool& just;
        ~Finally() {
            f->PageControl4->setCurrentIndex(0);
            if (f->cdsSum1->active() && just) f->FormatDailyGrid();
        }
    } finally{this, justQueried};
    // The center is compared in every level of the statement without a case for an empty one, so
    // it has to be chosen.
    if (DBLookupComboboxEh11->text().isEmpty()) {
        platform::MessageService::instance().warning(u"详细：\"结算中心\"必须选择！"_s, Caption());
        DBLookupComboboxEh11->setFocus();
        return;
    }
    // A result of true means the range was refused, and the query is not sent.
    if (CheckDateRange(DBDateTimeEditEh5->text(), DBDateTimeEditEh6->text(), 31, true)) return;
    cdsSum1->close();
    if (DBDateTimeEditEh6->text() < OldDetailsEnd && dm_GlobalData->AccountServer) {
        cdsSum1->setRemoteServer(dm_GlobalData->AccountServer);
        DailyOnAccountServer = true;
    }
    // Built once, so that the memo holds exactly the text that is sent.
    const QString sql = DailyQueryText();
    mem1->setPlainText(sql);
    justQueried = RunQuery(this, WorkPanel4, cdsSum1, sql);
}

void Tfrm_BalanceQuery::FormatDailyGrid() {
    QList<DBGridColumn> columns;
    const QList<platform::FieldDef> fields = cdsSum1->fieldDefs();
    // Columns follow the select list of DailyQueryText. Indexes 0 to 3 are 所属中心, 站点, 日期 and
    // BL_OPEN; everything from 4 on is an amount and gets the money format and a total. A new text
    // column has to go before the amounts, and the 4 has to move with it.
    for (int i = 0; i < fields.size(); ++i) {
        DBGridColumn c(fields[i].name, fields[i].name, 80);
        c.readOnly = true;
        // Hidden, not left out, so the grid still has one column for each field.
        if (fields[i].name.compare(u"BL_OPEN"_s, Qt::CaseInsensitive) == 0) c.visible = false;
        if (i >= 4) c = summed(c.format(Money), "总金额", Money);
        if (i == 0) {
            c.width = 120;
            c.withFooters({DBGridFooter::staticText(u"记录数"_s), DBGridFooter::recordCount()});
        }
        columns << c;
    }
    DataView6->DataViewGrid->setColumns(columns);
}

QString Tfrm_BalanceQuery::DailySelectedField() const {
    platform::DBGridEh* grid = DataView6->DataViewGrid;
    const int column = grid->currentIndex().column();
    // Without a current cell Qt reports column -1. The empty name returned then matches no group,
    // so neither the double click nor the drill-down acts on it.
    if (column < 0 || column >= grid->columnCountDesigned()) return QString();
    return grid->column(column).fieldName;
}

void Tfrm_BalanceQuery::DataView6DataViewGridDblClick() {
    if (!cdsSum1->active() || cdsSum1->isEmpty()) return;
    const QString field = DailySelectedField();
    // Only sums can be opened. The descriptive columns and 每天最后余额 have no list of details behind
    // them, so a double click there does nothing.
    if (GroupNames.contains(field) || field == OtherFee || field == DayTotal)
        PageControl4->setCurrentWidget(TabSheet10);
}

void Tfrm_BalanceQuery::TabSheet10Show() {
    if (!cdsSum1->active() || cdsSum1->isEmpty()) return;
    if (DailyOnAccountServer) cds->setRemoteServer(cdsSum1->remoteServer());
    const QString site = cdsSum1->asString(u"站点"_s), day = cdsSum1->asString(u"日期"_s);
    const QString field = DailySelectedField();
    const QString key = site + day + field;
    if (key == DailyDrillKey) return;
    // The result is -1 for 其它费, the day's total and every column that is not a group; the
    // conditions below tell these cases apart.
    const qsizetype group = GroupNames.indexOf(field);
    if (!day.isEmpty() && (group >= 0 || field == OtherFee || field == DayTotal)) {
        // The window runs from 08:00 of the shown day to 08:00 of the next, in line with the day
        // used for the sums. Adding the day as a date carries over month ends: 2024-05-31 gives
        // 2024-06-01.
        const QDate date = DayOf(day);
        SqlText sql(u"select ");
        sql.add(DailyHint)
            .add(u" t.* from tab_balance_detail t where ")
            .add(DailyDateColumn)
            .add(u" >=to_date(")
            .text(day)
            .add(u"||' 08:00:00','yyyy-mm-dd hh24:mi:ss') and ")
            .add(DailyDateColumn)
            .add(u" <= to_date(")
            .text(date.addDays(1).toString(u"yyyy-MM-dd"_s))
            .add(u"||' 08:00:00', 'yyyy-mm-dd hh24:mi:ss') ")
            .add(DailyDrillFilter)
            .add(u" and t.SITE_NAME=")
            .text(site);
        // 其它费 takes the types in no group, a group its own list, and the day's total gets no
        // condition on the type. With no groups at all the list would be empty, and "not in ()" is
        // not valid SQL; every type is 其它费 then, so no condition is needed.
        if (field == OtherFee && !AllGroupTypes.isEmpty())
            sql.add(u" and t.balance_type not in (").add(AllGroupTypes).add(u")");
        else if (group >= 0)
            sql.add(u" and t.balance_type in (").add(GroupTypeLists[group]).add(u")");
        sql.add(u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
        // Leaving before the key is stored lets a failed query run again when the page is next
        // shown.
        if (!RunQuery(this, nullptr, cds, sql)) return;
    }
    DailyDrillKey = key;
}

void Tfrm_BalanceQuery::ShowDailyChart() {
    if (!cdsSum1->active() || cdsSum1->isEmpty()) return;
    const QString day = cdsSum1->asString(u"日期"_s);
    if (day.isEmpty()) return;  // an account without details has no day to draw
    // One chart at a time: the previous one is removed before the new one is made for the current
    // row's day. On the first call the pointer is null, which delete accepts.
    delete DailyChart;
    // The day's total is left out of the series, since it is the sum of the groups and 其它费.
    DailyChart = new TDailyChart(this, *cdsSum1, day, GroupNames + QStringList{OtherFee});
    DailyChart->show();
}
