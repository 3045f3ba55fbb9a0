/*
 * Runs the settlement query form: it builds the filter tabs, fills them with presets and locks
 * taken from the login, and turns their state into SQL text for the datasets behind the grids. A
 * query button calls a text builder, which only reads the controls, and the result is opened in
 * the dataset of that tab. Details are fetched twice, once as the joined rows that are shown in
 * cdsDetail and once as a narrow single-table set in cds_temp, which receives the audit marks when
 * a row is posted. Details not found on the usual server are looked up on the account server.
 * Construction has a fixed order: datasets, controls, event hooks, then FormCreate, which presets
 * the controls and runs the first balance query.
 */
#include "ufrm_BalanceQuery.h"

#include "ubalancetrend.h"
#include "uquerycolumns.h"
#include "udetailpage.h"
#include "uworkbenchparts.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "frame_TypeTotals.h"
#include "ucommon.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace querycolumns;
using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

// The joins behind every detail row; a deleted site has no TAB_SITE row to join.
QString fieldList(bool deletedSites) {
    // The text starts with a comma because it continues the caller's "t.*". REMARK1 is a computed
    // copy of REMARK without "[]", so the grid's remark and the stored one are different fields.
    // The alias b exists only when deletedSites is false, so a caller that passes true must select
    // null as SUPERIOR_SITE and must not use b in its conditions.
    return uR"( ,y.SERVIC_NAME,a.destination, a.DISPATCH_SITE,a.PIECE_NUMBER as PIECE,a.SETTLEMENT_WEIGHT as WEIGHT,)"
           uR"(a.CLASS,a.GOODS_TYPE,a.SOON_PIECE_TYPE as FAST_TYPE,c.sum_name,replace(t.REMARK,'[]','') as REMARK1 )"
           uR"(from  tab_balance_detail t left join tab_account_list a on t.bill_code=a.bill_code  and )"
           uR"(t.center_name=a.scan_site)"_s +
           (deletedSites ? u""_s : u" left join tab_site b on t.site_name=b.site_name "_s) +
           u" left join TAB_BALANCE_TYPE c on t.balance_type=c.balance_type  left join TAB_SERVICMODE y on "
           u"y.SERVIC_CODE=a.SERVICMODE"_s;
}

}  // namespace

// The datasets come first because buildLayout already attaches cdsAccount to its grid. FormCreate
// comes last because it writes to controls on all the tabs and opens datasets whose events should
// be hooked by then.
Tfrm_BalanceQuery::Tfrm_BalanceQuery(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceQuery"_s);
    SetCaption(FormCaption);
    cdsAccount = NewDataSet(this, u"cdsAccount"_s, true);
    workbench::NewDetailDataSets(*this);
    cdsSiteCenter = NewDataSet(this, u"cdsSiteCenter"_s, true);
    cdsFinaceCenter = NewDataSet(this, u"cdsFinaceCenter"_s, true);
    cdsCenter = NewDataSet(this, u"cdsCenter"_s, true);
    cdsSum = NewDataSet(this, u"cdsSum"_s, true);
    cdsSumDetail = NewDataSet(this, u"cdsSumDetail"_s, true);
    cdsSum1 = NewDataSet(this, u"cdsSum1"_s, true);
    cds = NewDataSet(this, u"cds"_s, true);
    buildLayout();
    workbench::HookDetailEvents(*this);
    // A drill key describes a row of the summary that was open before. Clearing it whenever the
    // summary opens keeps a new result from being taken for one already drilled into; cdsSum1 does
    // the same for the daily grid.
    cdsSum->afterOpen = [this](ClientDataSet&) { SummaryDrillKey.clear(); };
    cdsSum1->afterOpen = [this](ClientDataSet&) { DailyDrillKey.clear(); };
    InitializeForm();
    FormCreate();
}

// The handlers capture this and write to its QString members. Those members are destroyed before
// the QObject base deletes the child objects, so a dataset that fires an event during that last
// phase must no longer find a handler.
Tfrm_BalanceQuery::~Tfrm_BalanceQuery() {
    UnhookHandlers(cdsDetail, DataView2);
    cdsSum->afterOpen = nullptr;
    cdsSum1->afterOpen = nullptr;
}

// Creates the controls only; no data is loaded here. FormCreate later touches controls from each
// of the four tabs, so all four builders have to run even though only the first tab is shown at
// the start.
void Tfrm_BalanceQuery::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1);
    buildBalanceTab();
    buildDetailTab();
    buildStatisticsTab();
    buildDailyTab();
    PageControl1->setCurrentWidget(TabSheet1);
}

void Tfrm_BalanceQuery::buildBalanceTab() {
    TabSheet1 = NewPage(PageControl1, u"TabSheet1"_s, u"余额查询"_s);
    // The cast relies on NewPage giving the page a vertical box layout; the filter strip goes in
    // first and the grid takes the remaining height.
    auto* page = static_cast<QVBoxLayout*>(TabSheet1->layout());
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel1) = NewTopPanel(page, u"Panel1"_s, TopPanelStyle::Strip, top);
    auto site = [panel](const char* name) {
        auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {u"网点编号"_s, 70}, {u"网点名称"_s, 100},
                                  {u"所属网点"_s, 100});
        box->setMinimumWidth(120);
        return box;
    };
    DBLookupComboboxEh7 = site("DBLookupComboboxEh7");
    DBLookupComboboxEh8 = site("DBLookupComboboxEh8");
    DBLookupComboboxEh10 = site("DBLookupComboboxEh10");
    SetResolveOnExit(DBLookupComboboxEh10, false);
    dbc1 = NewChoices<platform::DBComboBoxEh>(panel, u"dbc1"_s, {All, u"已启用"_s, u"未启用"_s});
    // Index 1 is 已启用, which agrees with the BL_OPEN=1 condition in the query that FormCreate runs
    // at start-up.
    dbc1->setItemIndex(1);
    CheckBox1 = NewControl<QCheckBox>(panel, u"CheckBox1"_s);
    CheckBox1->setText(u"余额低于关闭金额"_s);
    auto* group = new QGroupBox(panel);
    group->setObjectName(u"GroupBox3"_s);
    auto* groupRow = new QHBoxLayout(group);
    CBox_Balance = NewControl<QCheckBox>(group, u"CBox_Balance"_s);
    CBox_Balance->setText(u"当前时间余额"_s);
    DBDateTimeEditEh7 = NewControl<platform::DBDateTimeEditEh>(group, u"DBDateTimeEditEh7"_s);
    DBDateTimeEditEh7->setMinimumWidth(150);
    groupRow->addWidget(CBox_Balance);
    groupRow->addWidget(DBDateTimeEditEh7);
    Button3 = NewButton(
        panel, u"Button3"_s, u"查询"_s, Qt::NoFocus, [this] { Button3Click(); }, true);
    AddCaptioned(top, 0, 0, u"结算中心"_s, DBLookupComboboxEh7);
    AddCaptioned(top, 0, 2, u"所属中心"_s, DBLookupComboboxEh8);
    AddCaptioned(top, 0, 4, u"开户网点"_s, DBLookupComboboxEh10);
    AddCaptioned(top, 0, 6, u"启用状态"_s, dbc1);
    top->addWidget(CheckBox1, 0, 8);
    top->addWidget(group, 0, 9);
    top->setColumnStretch(10, 1);
    DataView1 = new TDataView(TabSheet1, u"DataView1"_s);
    DataView1->SetDataSet(cdsAccount);
    // The field names must match the aliases in BalanceQueryText, whose branches each deliver
    // SUPERIOR_SITE, BALANCE_Select and site_name2. BALANCE_Select starts hidden but has to stay
    // in this list, because Button3Click finds it by field name to show or hide it.
    DataView1->DataViewGrid->setColumns(
        {col("CENTER_NAME", "结算中心", 110), col("SUPERIOR_SITE", "所属中心", 110),
         DBGridColumn::checkColumn(u"BL_OPEN"_s, u"启用"_s, 40).readOnlyColumn().hidden(),
         col("SITE_NAME", "开户网点", 110), col("START_DATE", "开户日期", 140), col("CUR_MONEY").hidden(),
         summed(col("CONFIRM_MONEY", "余额", 100).format(Money), "总金额", Money),
         col("WATCH_MONEY", "警戒金额", 100)
             .format(Money)
             .withFooters({DBGridFooter::staticText(u"平均金额"_s), DBGridFooter::average(Money)}),
         col("CLOSE_MONEY", "关闭金额", 100).format(Money),
         DBGridColumn::checkColumn(u"BL_JUDGE_WATCH"_s, u"开户网点转账|判断警戒金额"_s, 90).readOnlyColumn().hidden(),
         summed(col("BALANCE_Select", "所在时间点余额", 110).format(Money), "总金额", Money).hidden(),
         col("site_name2", "网点全称", 180)});
    DataView1->DataViewGrid->onGetCellParams = [this](platform::DBGridCellParams& p) {
        DataView1DataViewGridGetCellParams(p);
    };
    auto* trend = new QAction(u"余额走势"_s, DataView1->DataViewGrid);
    trend->setObjectName(u"actBalanceTrend"_s);
    connect(trend, &QAction::triggered, this, [this] { ShowBalanceTrend(); });
    DataView1->DataViewGrid->addAction(trend);
    // With this policy Qt builds the context menu from the actions added to the grid, so the trend
    // entry needs no menu code of its own.
    DataView1->DataViewGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    page->addWidget(DataView1, 1);
    BindPage(this, PageControl1, TabSheet1, DataView1, cdsAccount, Button3, nullptr);
}

void Tfrm_BalanceQuery::buildDetailTab() {
    TabSheet2 = NewPage(PageControl1, u"TabSheet2"_s, u"明细查询"_s);
    auto* page = static_cast<QVBoxLayout*>(TabSheet2->layout());
    auto* top = new QGridLayout;
    std::tie(Panel3, WorkPanel2) = NewTopPanel(page, u"Panel3"_s, TopPanelStyle::Strip, top);
    InputList1 = NewControl<TInputList>(Panel3, u"InputList1"_s);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh1, DBDateTimeEditEh2) = NewDateRangeBox(
        Panel3, u"GroupBox1"_s, u"查询日期范围(31天以内)"_s, u"DBDateTimeEditEh1"_s, u"DBDateTimeEditEh2"_s);
    RadioButton1 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton2 = new QRadioButton(u"账单日期"_s, dates);
    RadioButton1->setChecked(true);
    // Both inserts go to position 0, so the later one ends up in front: RadioButton1 is leftmost,
    // then RadioButton2, then the date controls.
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton2);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton1);
    Button5 = NewButton(Panel3, u"Button5"_s, u"审核全部"_s, Qt::NoFocus, [this] { Button5Click(); });
    Button6 = NewButton(Panel3, u"Button6"_s, u"审核取消"_s, Qt::NoFocus, [this] { Button6Click(); });
    Button1 = NewButton(
        Panel3, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    Button4 = NewButton(
        Panel3, u"Button4"_s, u"保存"_s, Qt::NoFocus, [this] { Button4Click(); }, true);
    auto site = [this](const char* name) {
        auto* box = NewSiteLookup(Panel3, QString::fromLatin1(name), {u"网点编号"_s, 70}, {u"网点名称"_s, 100},
                                  {u"所属网点"_s, 100});
        box->setMinimumWidth(120);
        return box;
    };
    DBLookupComboboxEh3 = site("DBLookupComboboxEh3");
    DBLookupComboboxEh1 = site("DBLookupComboboxEh1");
    DBLookupComboboxEh9 = site("DBLookupComboboxEh9");
    DBLookupComboboxEh2 = site("DBLookupComboboxEh2");
    // Hidden, yet still read by DetailQueryText: any text placed in it adds a condition on
    // relative_site.
    DBLookupComboboxEh2->hide();
    cbbSumNameDetail = NewControl<platform::DBComboBoxEh>(Panel3, u"cbbSumNameDetail"_s);
    DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(Panel3, u"DBComboBoxEh1"_s);
    DBComboBoxEh2 = NewChoices<platform::DBComboBoxEh>(Panel3, u"DBComboBoxEh2"_s, {All, u"系统"_s, u"用户"_s});
    // The order of the entries matters here and in ComboBox2. DetailQueryText computes the mark
    // from the index, with 0 meaning no condition, so a reordered or extended list would change
    // the SQL.
    ComboBox1 = NewChoices<QComboBox>(Panel3, u"ComboBox1"_s, {All, u"已审核"_s, u"未审核"_s});
    ComboBox2 = NewChoices<QComboBox>(Panel3, u"ComboBox2"_s, {All, u"已审核"_s, u"未审核"_s});
    Edit1 = NewControl<QLineEdit>(Panel3, u"Edit1"_s);
    CheckBox2 = NewControl<QCheckBox>(Panel3, u"CheckBox2"_s);
    CheckBox2->setText(u"已删除站点"_s);
    connect(cbbSumNameDetail, &QComboBox::currentIndexChanged, this, [this] { cbbSumNameDetailChange(); });
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 1, 2);
    top->addWidget(Button5, 1, 1);
    top->addWidget(Button6, 1, 2);
    top->addWidget(CheckBox2, 2, 5, 1, 2);
    // Each entry is row, column, caption and control. The columns advance in twos, the same step
    // as on the balance tab, and CheckBox2 was placed over two columns in row 2 to fit that grid.
    const std::tuple<int, int, const char16_t*, QWidget*> captioned[] = {{0, 3, u"结算中心", DBLookupComboboxEh3},
                                                                         {1, 3, u"开户网点", DBLookupComboboxEh1},
                                                                         {0, 5, u"结算类型大类", cbbSumNameDetail},
                                                                         {1, 5, u"结算类型", DBComboBoxEh1},
                                                                         {0, 7, u"中心审核", ComboBox1},
                                                                         {1, 7, u"姓名", Edit1},
                                                                         {0, 9, u"站点审核", ComboBox2},
                                                                         {1, 9, u"所属中心", DBLookupComboboxEh9},
                                                                         {2, 3, u"来源", DBComboBoxEh2}};
    for (const auto& [row, column, caption, control] : captioned)
        AddCaptioned(top, row, column, QString::fromUtf16(caption), control);
    top->setColumnStretch(11, 1);
    workbench::BuildDetailPages(*this, page, workbench::DetailGrid::Workbench, 2, true);
}

// The order of the steps matters: the login is read first, the category lists are filled before
// the type lists are copied, list sources are set before the preset texts, and the first query
// runs last because it reads the preset center. The revu exceptions follow the general locks so
// that they can undo them.
void Tfrm_BalanceQuery::FormCreate() {
    // Without an account server the dataset keeps the server it already has, so balances can still
    // be queried.
    cdsAccount->setRemoteServer(dm_GlobalData->AccountServer ? dm_GlobalData->AccountServer
                                                             : cdsAccount->remoteServer());
    Login = LoginContext::Read();
    SuperiorFinanceCenter =
        workbench::SuperiorFinanceCenterOf(Login.site, Login.superiorFinanceCenter, Login.superiorSite);
    ClientDataSet* allSite = dm_GlobalData->AllSite;
    const bool revu = Login.site == u"revu"_s;
    // Until a category is chosen the type list holds this single entry. DetailQueryText relies on
    // that: a count of 1 means there are no concrete types to list.
    DBComboBoxEh1->setItems({All});
    DBComboBoxEh1->setItemIndex(0);
    const QStringList categories = DistinctValues(*dm_GlobalData->BalanceType, u"Sum_Name"_s, All);
    {
        // Filling the category lists is no choice of the clerk's: the type lists stay "全部".
        const QSignalBlocker detail(cbbSumNameDetail), statistics(cbbSumName);
        cbbSumNameDetail->setItems(categories);
        cbbSumNameDetail->setItemIndex(0);
        cbbSumName->setItems(categories);
        cbbSumName->setKeyItems(categories);
        cbbSumName->setItemIndex(0);
    }
    BuildDailyPivotSql();
    DBComboBoxEh3->setItems(DBComboBoxEh1->items());
    DBComboBoxEh3->setKeyItems(DBComboBoxEh1->items());
    DBComboBoxEh3->setItemIndex(0);
    const QDate today = QDate::currentDate();
    // Details start with today, statistics with the day before.
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, today);
    ShowWholeDay(DBDateTimeEditEh3, DBDateTimeEditEh4, today.addDays(-1));
    // A reconciliation day runs from 08:00:00 to 07:59:59 of the next day. Opened on the 15th, the
    // form offers the 14th 08:00:00 to the 15th 07:59:59.
    DBDateTimeEditEh5->setText(today.addDays(-1).toString(u"yyyy-MM-dd") + u" 08:00:00"_s);
    DBDateTimeEditEh6->setText(today.toString(u"yyyy-MM-dd") + u" 07:59:59"_s);
    // The preset is the first of the current month at 08:59:59. This exact text is what
    // BalanceQueryText looks for when it decides on the monthly snapshot, so the two must be
    // changed together.
    DBDateTimeEditEh7->setText(QDate(today.year(), today.month(), 1).toString(u"yyyy-MM-dd") + u" 08:59:59"_s);

    ClientDataSet* owner = dm_GlobalData->loginSiteOwner;
    DBLookupComboboxEh1->setListSource(owner);
    RunQuery(this, nullptr, cdsSiteCenter, workbench::SiteCentersSql(Login.site));
    RunQuery(this, nullptr, cdsFinaceCenter, workbench::FinanceCentersSql(Login.site));
    DBLookupComboboxEh9->setListSource(cdsSiteCenter);
    for (platform::DBLookupComboboxEh* box :
         {DBLookupComboboxEh3, DBLookupComboboxEh8, DBLookupComboboxEh7, DBLookupComboboxEh4, DBLookupComboboxEh11})
        box->setListSource(cdsFinaceCenter);
    // cdsCenter gets the site data and its own filter, so the filter that narrows the list to
    // centers is not set on the shared AllSite dataset, which other look-ups use unfiltered.
    GuardedQuiet(this, [&] {
        cdsCenter->setData(allSite->data(false));
        cdsCenter->setFilter(u"type='中心' or type='财务中心' or type='一级财务中心'  or type='二级财务中心'"_s);
        cdsCenter->setFiltered(true);
    });
    DBLookupComboboxEh13->setListSource(cdsCenter);
    for (platform::DBLookupComboboxEh* box :
         {DBLookupComboboxEh2, DBLookupComboboxEh5, DBLookupComboboxEh6, DBLookupComboboxEh10, DBLookupComboboxEh12})
        box->setListSource(owner);

    // Presets and locks by user.
    if (Login.userType != u"2"_s && Login.site != Login.financeCenter) {
        DBLookupComboboxEh12->setText(Login.site);
        DBLookupComboboxEh12->setEnabled(false);
    }
    DBLookupComboboxEh11->setText(Login.financeCenter);
    DBLookupComboboxEh3->setText(Login.siteType == u"财务中心"_s ? Login.financeCenter
                                                                 : Login.superiorTwoFinanceCenter);
    DBLookupComboboxEh4->setText(Login.financeCenter);
    // Logins of level 1 and 2 start without a site, so their detail query covers the sites below
    // them; other levels start with their own site.
    if (Login.siteLevel != 1 && Login.siteLevel != 2) DBLookupComboboxEh1->setText(Login.site);
    DBLookupComboboxEh5->setText(Login.site);
    DBLookupComboboxEh7->setText(Login.site);
    // For user types other than "2" the balance center is fixed to the login's site. The site
    // boxes are locked as well, unless the site type contains 中心 or 一级. A 财务中心 login, for example,
    // keeps its site boxes open while the balance center stays locked.
    if (Login.userType != u"2"_s) {
        DBLookupComboboxEh7->setEnabled(false);
        if (!Login.siteType.contains(u"中心"_s) && !Login.siteType.contains(u"一级"_s)) {
            DBLookupComboboxEh1->setEnabled(false);
            DBLookupComboboxEh5->setEnabled(false);
        }
    }
    // This login may choose from all sites and gets the balance center back even if the block
    // above has just disabled it, so this block must stay below the locks.
    if (revu) {
        DBLookupComboboxEh7->setListSource(allSite);
        DBLookupComboboxEh7->setEnabled(true);
        for (platform::DBLookupComboboxEh* box :
             {DBLookupComboboxEh2, DBLookupComboboxEh4, DBLookupComboboxEh5, DBLookupComboboxEh6, DBLookupComboboxEh8,
              DBLookupComboboxEh10, DBLookupComboboxEh12})
            box->setListSource(allSite);
    }
    // Batch auditing works on the opened detail list, so both buttons stay off until Button1Click
    // has opened one.
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    RunQuery(this, nullptr, cdsAccount, BalanceQueryText(true));
    PageControl1->setCurrentWidget(TabSheet1);
}

// Picks one of several statements: the current balance (with a narrower form for second-level
// finance centers), the monthly snapshot table, or the balance rebuilt from the details at a past
// time. Each ends inside a WHERE clause, so the later filters can simply append " and ...". With
// initial set, the time and the other filter controls are ignored and only the preset center
// counts.
QString Tfrm_BalanceQuery::BalanceQueryText(bool initial) const {
    const QString center = DBLookupComboboxEh7->text();
    const QString time = DBDateTimeEditEh7->text();
    const bool secondLevel = Login.siteType.contains(u"二级财务中心"_s);
    const bool atTime = !initial && CBox_Balance->isChecked();
    // The snapshot is used only for the login 直营财务中心 and only at the first of a month, 08:59:59. A
    // time ending in "-01 08:59:59" matches; "-01 09:00:00" or "-02 08:59:59" falls through to the
    // calculation from the details.
    const bool snapshot = atTime && Login.site == u"直营财务中心"_s && time.contains(u"-01 08:59:59"_s);
    SqlText sql;
    if (!atTime && secondLevel)
        sql.add(
               u"select a.*,b.SUPERIOR_SITE,a.CONFIRM_MONEY as BALANCE_Select,b.site_name2 as site_name2 from "
               u"tab_balance_account a  left join tab_site b on a.site_name=b.site_name where a.BL_OPEN=1  and "
               u"(a.CENTER_NAME=")
            .text(center)
            .add(u")");
    else if (!atTime)
        sql.add(
               u"select a.*,b.SUPERIOR_SITE,a.CONFIRM_MONEY as BALANCE_Select,b.site_name2 as site_name2 from "
               u"tab_balance_account a left join tab_site b on a.site_name=b.site_name where (a.CENTER_NAME=")
            .text(center)
            .add(u" or a.SITE_NAME=")
            .text(center)
            .add(u") and a.BL_OPEN=1 ");
    else if (snapshot)
        sql.add(
               u"select a.*,b.SUPERIOR_SITE,s1.BALANCE_Time as BALANCE_Select,b.site_name2 as site_name2 "
               u" from tab_balance_account a left join tab_site b on a.site_name=b.site_name "
               u" left join Tab_Balance_Time_Site s1 on s1.Select_Time=")
            .date(time)
            .add(u"  and s1.CENTER_NAME=a.CENTER_NAME and s1.SITE_NAME=a.SITE_NAME  where (a.CENTER_NAME=")
            .text(center)
            .add(u" or a.SITE_NAME=")
            .text(center)
            .add(u") ");
    else {
        // A detail row carries the balance that held after it, so the balance at a time is read
        // from one detail row per account. Here the rows up to that time are joined; the condition
        // on BALANCE_ORDER added at the end reduces them to one. Without it an account would
        // appear once for every earlier detail. An account with no detail up to that time does not
        // appear.
        sql.add(
               u"SELECT /*+index(s1,TAB_BALANCE_DETAIL_I2)*/ a.*,s1.BALANCE_BACK_CONFIRM_MONEY as BALANCE_Select,"
               u"b.SUPERIOR_SITE,b.site_name2 as site_name2  FROM tab_balance_account a, TAB_BALANCE_DETAIL s1   left "
               u"join "
               u"tab_site b on b.site_name=s1.site_name  WHERE s1.CENTER_NAME = a.CENTER_NAME AND s1.SITE_NAME = "
               u"a.SITE_NAME  AND s1.BALANCE_DATE <= ")
            .date(time)
            .add(u"  AND ( a.CENTER_NAME = ")
            .text(center)
            .add(u" OR a.SITE_NAME in ");
        // A second-level finance center sees the accounts of its whole site tree, found by walking
        // from the login's site down through SUPERIOR_SITE. The CASE blanks out the superior of
        // the starting site, so the walk cannot return to it and loop if that site is recorded as
        // its own superior. Other logins see just the chosen center or site.
        if (secondLevel)
            sql.add(
                   u"( select /*+index(a,TAB_SITE_I3)*/a.site_name from tab_site a  where 1=1  start with SITE_NAME = ")
                .text(Login.site)
                .add(u" connect by prior  SITE_NAME =(case SITE_NAME when ")
                .text(Login.site)
                .add(u" then '' else SUPERIOR_SITE end)))");
        else
            sql.add(u"(").text(center).add(u")) and a.BL_OPEN=1");
    }
    if (!initial) {
        sql.when(!DBLookupComboboxEh8->text().isEmpty(),
                 [&](SqlText& s) { s.add(u" and b.SUPERIOR_SITE=").text(DBLookupComboboxEh8->text()); });
        sql.when(!DBLookupComboboxEh10->text().isEmpty(),
                 [&](SqlText& s) { s.add(u" and b.SITE_NAME=").text(DBLookupComboboxEh10->text()); });
        sql.addIf(dbc1->text() == u"已启用"_s, u" and a.BL_OPEN=1");
        sql.addIf(dbc1->text() == u"未启用"_s, u" and a.BL_OPEN=0");
        // Missing amounts count as 0, and the comparison is strict: a balance equal to the closing
        // amount is not listed.
        sql.addIf(CheckBox1->isChecked(), u" and  nvl(a.CUR_MONEY,0) <nvl(a.CLOSE_MONEY,0)");
    }
    // Keeps the last confirmed detail up to the chosen time. If orders 7 and 8 are confirmed and 9
    // is not, all before that time, the maximum is 8 and its balance is shown. Both the date limit
    // and the confirmation must stand inside the subquery; otherwise the maximum could be a later
    // or unconfirmed row, and the account would show a wrong balance or drop out.
    if (atTime && !snapshot)
        sql.add(
               u" AND s1.BALANCE_ORDER = (SELECT /*+index(s2,TAB_BALANCE_DETAIL_I2)*/ MAX (s2.BALANCE_ORDER)  FROM "
               u"TAB_BALANCE_DETAIL s2  WHERE s2.BALANCE_DATE <= ")
            .date(time)
            .add(
                u"  AND s2.CENTER_NAME = s1.CENTER_NAME AND s2.SITE_NAME = s1.SITE_NAME  AND NVL (s2.BL_CONFIRM, 0) = "
                u"1) ");
    return sql;
}

void Tfrm_BalanceQuery::Button3Click() {
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    // The extra column has meaning only for a balance at a chosen time; for current balances
    // BALANCE_Select merely repeats CONFIRM_MONEY.
    grid->setColumnHidden(grid->columnOfField(u"BALANCE_Select"_s), !CBox_Balance->isChecked());
    RunQuery(this, WorkPanel1, cdsAccount, BalanceQueryText(false));
}

void Tfrm_BalanceQuery::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // Equality already counts as a warning: with a limit of 100, a balance of 100 is red and
    // 100.01 is not. A null amount converts to 0.
    if (p.value(u"WATCH_MONEY"_s).toDouble() >= p.value(u"CONFIRM_MONEY"_s).toDouble()) p.background = QColor(Qt::red);
}

// Reloads the type list for the chosen category and resets it to 全部. The reset matters because a
// type left over from another category would otherwise still narrow the query. An empty text, as
// when nothing is selected, leaves the list alone.
void Tfrm_BalanceQuery::cbbSumNameDetailChange() {
    const QString category = cbbSumNameDetail->text().trimmed();
    if (category.isEmpty()) return;
    GuardedQuiet(this, [&] {
        const QString filter = category == All ? QString() : SqlText(u"SUM_NAME=").text(category).add(u" ").str();
        DBComboBoxEh1->setItems(QStringList{All} +
                                FilteredValues(*dm_GlobalData->BalanceType, u"BALANCE_TYPE"_s, filter));
        DBComboBoxEh1->setItemIndex(0);
    });
}

// Builds two statements from the same filters. The display version joins names and bill data; the
// audit version reads only key, marks and remark from tab_balance_detail, so its rows can be
// written back. A new filter belongs in the shared part, or rows shown in the grid and rows open
// for auditing drift apart.
QString Tfrm_BalanceQuery::DetailQueryText(bool audit) const {
    const bool billDate = RadioButton2->isChecked();
    const bool deleted = CheckBox2->isChecked();
    // The index hint follows the date column: I1 goes with finance_date, I2 with balance_date.
    // They have to be switched together.
    const QString hint = billDate ? u"/*+index(t,TAB_BALANCE_DETAIL_I1)*/"_s : u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
    const QString column = billDate ? u"finance_date"_s : u"balance_date"_s;
    SqlText sql;
    if (audit)
        sql.add(u" select ")
            .add(hint)
            .add(u" t.GUID,t.BL_CENTER, t.CENTER_MAN,t.CENTER_DATE,t.BL_SITE,t.SITE_MAN,")
            .add(billDate ? u"t.SITE_DATE, t.REMARK from  tab_balance_detail t  where t."
                          : u"t.SITE_DATE, t.REMARK  from  tab_balance_detail t  where t.")
            .add(column)
            .add(u" ");
    else
        sql.add(u"select ")
            .add(hint)
            .add(deleted ? u" null as SUPERIOR_SITE,t.*" : u"b.SUPERIOR_SITE,t.*")
            .add(fieldList(deleted))
            .add(u" where t.")
            .add(column)
            .add(u" ");
    // BETWEEN includes both ends, which is why the end preset covers the whole day.
    sql.add(u"between ").date(DBDateTimeEditEh1->text()).add(u" and ").date(DBDateTimeEditEh2->text()).add(u" ");
    sql.add(u" and t.center_name=").text(DBLookupComboboxEh3->text());
    sql.when(!DBLookupComboboxEh1->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and t.site_name=").text(DBLookupComboboxEh1->text()); });
    // Finds details whose site is no longer in TAB_SITE. The site tree cannot restrict such rows,
    // so the branch on the login's level below is skipped for them.
    sql.addIf(deleted,
              u" and not exists( select /*+index(a,TAB_SITE_U)*/ 1 from TAB_SITE a where a.site_name= t.site_name)");
    sql.add(u" and t.bl_confirm=1");
    // Marks can be set only on rows where the login is the center or the site itself, so the audit
    // set may be much smaller than the list shown.
    if (audit) {
        sql.add(u" and (t.center_name=").text(Login.site).add(u" or t.site_name=").text(Login.site).add(u") ");
    } else if (!deleted) {
        // The tree starts at the chosen superior center, or at the login's own site if none is
        // chosen.
        const QString root = DBLookupComboboxEh9->text().isEmpty() ? Login.site : DBLookupComboboxEh9->text();
        // The whole subtree, not only its centers: a second-level site's superior is a site, and
        // its details belong to the login's accounts as much as any other.
        SqlText centers(u"select /*+index(a,TAB_SITE_I3)*/a.site_name from tab_site a  where 1=1 ");
        centers.add(u" start with SITE_NAME = ")
            .text(root)
            .add(u" connect by prior  SITE_NAME =(case SITE_NAME when ")
            .text(root)
            .add(u" then '' else SUPERIOR_SITE end) ");
        // Levels 1 and 2 see sites whose superior lies in the tree. Level 3 also sees its own
        // rows, since its own superior may lie outside its tree. Other levels see only themselves.
        if (Login.siteLevel == 1 || Login.siteLevel == 2)
            sql.add(u" and b.SUPERIOR_SITE in (").add(centers).add(u")");
        else if (Login.siteLevel == 3)
            sql.add(u" and  (t.site_name=").text(Login.site).add(u" or  b.SUPERIOR_SITE in (").add(centers).add(u"))");
        else
            sql.add(u" and t.site_name=").text(Login.site).add(u" ");
    }
    // A single type wins over the category. With category X and the type list 全部, A, B, choosing A
    // asks for A alone, while 全部 hands the list to AddTypeList; the count check avoids doing so
    // when the list holds nothing but 全部.
    if (DBComboBoxEh1->text() != All) {
        sql.add(u" and t.BALANCE_TYPE=").text(DBComboBoxEh1->text());
    } else if (cbbSumNameDetail->text() != All && DBComboBoxEh1->count() > 1) {
        workbench::AddTypeList(sql, DBComboBoxEh1);
    }
    sql.when(DBComboBoxEh2->text() != All,
             [&](SqlText& s) { s.add(u" and t.source_type=").text(DBComboBoxEh2->text()); });
    sql.when(!DBLookupComboboxEh2->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and nvl(t.relative_site,'*')=").text(DBLookupComboboxEh2->text()); });
    sql.when(!Edit1->text().isEmpty(), [&](SqlText& s) { s.add(u" and t.balance_man=").text(Edit1->text()); });
    // The index maps to the mark: 已审核 is 1 and gives 2 - 1 = 1, 未审核 is 2 and gives 2 - 2 = 0.
    // Because of nvl, a row that was never marked counts as not audited. ComboBox2 works the same
    // way for the site's mark.
    sql.when(ComboBox1->currentIndex() > 0,
             [&](SqlText& s) { s.add(u" and nvl(t.bl_center,0)=").integer(2 - ComboBox1->currentIndex()); });
    sql.when(ComboBox2->currentIndex() > 0,
             [&](SqlText& s) { s.add(u" and nvl(t.bl_site,0)=").integer(2 - ComboBox2->currentIndex()); });
    return sql.addIf(!audit, u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
}

// Searches by bill code, so dates, types and the other filters of the tab have no effect; only
// confirmation, the login's reach and the deleted-site switch remain. inList must arrive as a
// complete, parenthesised SQL list, since it directly follows "in".
QString Tfrm_BalanceQuery::BillQueryText(const QString& inList, bool audit) const {
    // The confirmation condition travels with the ORDER BY, so this piece has to be the last one
    // added on each path.
    const QString order = u" and t.bl_confirm=1 order by t.balance_date,t.balance_order"_s;
    if (audit)
        return SqlText(
                   u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/ t.GUID,t.BL_CENTER,t.CENTER_MAN,t.CENTER_DATE,t.BL_SITE,"
                   u"t.SITE_MAN,t.SITE_DATE, t.REMARK  from tab_balance_detail t where t.bill_code in ")
            .add(inList)
            .add(u" and (t.center_name=")
            .text(Login.site)
            .add(u" or t.site_name=")
            .text(Login.site)
            .add(u" )and t.bl_confirm=1 order by t.balance_date,t.balance_order");
    SqlText sql(CheckBox2->isChecked() ? u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/ null as SUPERIOR_SITE,t.*"
                                       : u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/b.SUPERIOR_SITE,t.*");
    sql.add(fieldList(CheckBox2->isChecked())).add(u" where t.bill_code in ").add(inList);
    // This login returns before the restriction to its own center and site tree is added, and so
    // finds a bill at any site.
    if (Login.site == u"revu"_s) return sql.add(order);
    sql.add(u" and (t.center_name=")
        .text(Login.site)
        .add(
            u" or t.site_name in (select /*+index(a,TAB_SITE_I3)*/a.site_name "
            u"from tab_site a  where 1=1  start with SITE_NAME = ");
    sql.text(Login.site).add(u" connect by prior  SITE_NAME =(case SITE_NAME when ").text(Login.site);
    return sql.add(u" then '' else SUPERIOR_SITE end)  ))").add(order);
}

// Both callers close cdsDetail first, so the server changes between two openings. Nothing here
// switches back: later queries of the same form also use the account server.
void Tfrm_BalanceQuery::moveToAccountServer() {
    // Older details live on the account server; once there, the list stays there, read-only.
    if (dm_GlobalData->AccountServer) cdsDetail->setRemoteServer(dm_GlobalData->AccountServer);
    cdsDetail->setReadOnly(true);
    OnAccountServer = true;
}

// Opens the visible list first and then the audit set with the same search. Since the list may
// have moved to the account server while cds_temp is left where it was, the two can come from
// different servers.
void Tfrm_BalanceQuery::Button1Click() {
    QString inList;
    const bool byBill = InputList1->CheckBox1->isChecked();
    if (!workbench::DetailQueryReady(*this, byBill, inList)) return;
    Guarded(this, [&] {
        WorkPanel2->setFocus(Qt::OtherFocusReason);  // a look-up being typed commits
        cdsDetail->close();
        // The dates are compared as text, which gives the order in time as long as both are
        // written year first with fixed widths. Only the end of the range counts: a range that
        // ends after the limit stays on the usual server.
        if (!byBill && DBDateTimeEditEh2->text() < OldDetailsEnd) moveToAccountServer();
        // Drops an index left from the earlier list, so the rows appear in the order the statement
        // asks for.
        cdsDetail->setIndexName(QString());
        cdsDetail->setCommandText(byBill ? BillQueryText(inList, false) : DetailQueryText(false));
        cdsDetail->open();
        // A bill search has no date to tell where its details are kept, so an empty result is the
        // signal to try the account server. The command text is kept and simply opened again.
        if (byBill && cdsDetail->isEmpty()) {
            cdsDetail->close();
            moveToAccountServer();
            cdsDetail->open();
        }
        cds_temp->close();
        cds_temp->setCommandText(byBill ? BillQueryText(inList, true) : DetailQueryText(true));
        cds_temp->open();
        // Reached only if both sets have opened; an exception in either leaves the lambda earlier,
        // and the buttons keep the state they had.
        Button5->setEnabled(true);
        Button6->setEnabled(true);
    });
}

void Tfrm_BalanceQuery::cdsDetailAfterOpen() {
    TypeTotals->Show(*cdsDetail);
}

// Runs for each row the cursor reaches, because whether the audit columns may be edited depends on
// that row and the login. REMARK1 is the remark alias from fieldList.
void Tfrm_BalanceQuery::cdsDetailAfterScroll() {
    workbench::EditOwnAuditColumns(*this, u"REMARK1"_s);
}

// Posting a grid row copies its marks into cds_temp and posts there too, if CopyAuditMarks reports
// success. The result is true either way, so the grid's own post is never held back. Nothing is
// stored yet at this point; that is left to Button4Click.
bool Tfrm_BalanceQuery::cdsDetailBeforePost() {
    // Not an auditable row: the change stays in the grid.
    if (workbench::CopyAuditMarks(*this, u"REMARK1"_s)) cds_temp->post();
    return true;
}

void Tfrm_BalanceQuery::Button4Click() {
    workbench::SaveAuditMarks(*this);
}

// Serves both buttons, with true setting the marks and false taking them back. It works through
// the rows of cdsDetail, so the reach of a batch is the list last queried.
void Tfrm_BalanceQuery::AuditAll(bool audit) {
    workbench::AuditAllRows(this, *cdsDetail, Login.site, audit, BatchAuditTime);
}

void Tfrm_BalanceQuery::DataView2DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    const bool center = p.value(u"CENTER_NAME"_s).toString() == Login.site;
    const bool site = p.value(u"SITE_NAME"_s).toString() == Login.site;
    const bool centerMark = p.value(u"BL_CENTER"_s).toInt() == 1, siteMark = p.value(u"BL_SITE"_s).toInt() == 1;
    // Blue: audited on the login's side; red: not yet; green: the site has audited, the center not.
    const bool green = (center || site) && !centerMark && siteMark;
    // Green is tested first and wins over blue. A login that is the site and has marked its row
    // sees green while the center's mark is missing, and blue once both are set. A login that is
    // the center sees blue as soon as its own mark is set, whatever the site did. Rows where the
    // login is neither are red.
    p.foreground = green                                          ? QColor(Qt::green)
                   : (center && centerMark) || (site && siteMark) ? QColor(Qt::blue)
                                                                  : QColor(Qt::red);
}

void Tfrm_BalanceQuery::DataView2DataViewGridDblClick() {
    workbench::ShowAuditedScans(*this);
}

// Charts the account in the grid's current row, and does nothing if no balance list is open or it
// is empty.
void Tfrm_BalanceQuery::ShowBalanceTrend() {
    if (!cdsAccount->active() || cdsAccount->isEmpty()) return;
    // The month up to the time chosen for the balance, else up to now.
    const QDateTime to = CBox_Balance->isChecked() ? DBDateTimeEditEh7->value() : QDateTime::currentDateTime();
    const TBalanceTrend::Account account{cdsAccount->asString(u"CENTER_NAME"_s), cdsAccount->asString(u"SITE_NAME"_s),
                                         cdsAccount->asFloat(u"WATCH_MONEY"_s), cdsAccount->asFloat(u"CLOSE_MONEY"_s)};
    // Only one chart exists per form: the earlier one goes before the new one is made, and on the
    // first call the pointer is null, which delete accepts.
    delete BalanceTrend;
    // Reads from the server that supplied the balances, over the 31 days up to the chosen end.
    BalanceTrend = new TBalanceTrend(this, cdsAccount->remoteServer(), account, to.addDays(-31), to);
    // Closing the window must only hide it. If it deleted itself, BalanceTrend would keep pointing
    // at a destroyed object and the delete above would free it a second time on the next call.
    BalanceTrend->setAttribute(Qt::WA_DeleteOnClose, false);
    BalanceTrend->show();
}
