/*
 * Queries a center's bill as one row per site with a column per fee group, and opens the detail
 * rows behind a chosen cell. FormCreate() fills the panel and loads Groups, from which the later
 * statements are built. Button1Click() then fills cdsSum, either with one statement or, when
 * chkBatCh is ticked, site by site. Both ways store BillCenter, DrillIndex, DrillDate and
 * DrillFilter as they build a statement, and DrillText() reads these instead of the panel, so
 * details follow the bill and not later edits of the boxes. DrillKey names the cell whose details
 * cds holds.
 */
#include "ufrm_BalanceQry.h"

#include "ubillcommon.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace bills;
using platform::ClientDataSet;
using namespace Qt::StringLiterals;

namespace {

QLabel* Legend(QWidget* parent, const QColor& colour, const QString& text, QHBoxLayout* row) {
    auto* square = new QLabel(parent);
    square->setFixedSize(14, 14);
    // name() gives the #rrggbb form a style sheet takes, so Qt::red becomes #ff0000.
    square->setStyleSheet(u"background:%1;border:1px solid #808080;"_s.arg(colour.name()));
    auto* label = new QLabel(text, parent);
    row->addWidget(square);
    row->addWidget(label);
    return label;
}

// The columns that open no details.
const QStringList NoDrill = {u"所属中心"_s, u"站点"_s,     u"前余额"_s, u"后余额"_s, u"当前余额"_s,
                             Receivable,    u"警戒金额"_s, Received,    Debt};

}  // namespace

Tfrm_BalanceQry::Tfrm_BalanceQry(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceQry"_s);
    SetCaption(FormCaption);
    cdsSum = NewDataSet(this, u"cdsSum"_s, true);
    cds = NewDataSet(this, u"cds"_s, true);
    cdsSite = NewDataSet(this, u"cdsSite"_s, true);
    cdsDayData = NewDataSet(this, u"cdsDayData"_s, true);
    cdsCenter = NewDataSet(this, u"cdsCenter"_s, true);
    // The order matters: the layout binds its grids to the datasets made above, and FormCreate()
    // fills controls that the layout creates.
    buildLayout();
    // After a reopening, the same site and column may stand for another period, so the details in
    // cds no longer count as current.
    cdsSum->afterOpen = [this](ClientDataSet&) { DrillKey.clear(); };
    InitializeForm();
    FormCreate();
}

Tfrm_BalanceQry::~Tfrm_BalanceQry() {
    // The handler captures the form and writes DrillKey, so it is dropped before the members are
    // destroyed.
    cdsSum->afterOpen = nullptr;
}

void Tfrm_BalanceQry::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh3, DBDateTimeEditEh4) = NewDateRangeBox(
        panel, u"GroupBox1"_s, u"查询日期范围(32天以内)"_s, u"DBDateTimeEditEh3"_s, u"DBDateTimeEditEh4"_s);
    RadioButton1 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton1->setObjectName(u"RadioButton1"_s);
    RadioButton2 = new QRadioButton(u"账单日期"_s, dates);
    RadioButton2->setObjectName(u"RadioButton2"_s);
    RadioButton1->setChecked(true);
    // Both buttons go in at position 0, so the later one, RadioButton1, ends up leftmost with
    // RadioButton2 next to it.
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton2);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, RadioButton1);
    auto site = [panel](const char* name) { return bills::BillSiteBox(panel, name); };
    DBLookupComboboxEh4 = site("DBLookupComboboxEh4");
    DBLookupComboboxEh5 = site("DBLookupComboboxEh5");
    DBLookupComboboxEh1 = site("DBLookupComboboxEh1");
    DBComboBoxEh4 = NewControl<platform::DBComboBoxEh>(panel, u"DBComboBoxEh4"_s);
    DBComboBoxEh4->setMaxVisibleItems(20);
    DBComboBoxEh4->view()->setMinimumWidth(300);
    DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(panel, u"DBComboBoxEh1"_s);
    chkBatCh = NewControl<QCheckBox>(panel, u"chkBatCh"_s);
    chkBatCh->setText(u"批量汇总"_s);
    Button1 = NewButton(
        panel, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    top->addWidget(dates, 0, 0, 2, 1);
    AddCaptioned(top, 0, 1, u"结算中心"_s, DBLookupComboboxEh4);
    AddCaptioned(top, 1, 1, u"开户站点"_s, DBLookupComboboxEh5);
    AddCaptioned(top, 0, 3, u"片区名称"_s, DBComboBoxEh4);
    AddCaptioned(top, 1, 3, u"所属中心"_s, DBLookupComboboxEh1);
    AddCaptioned(top, 0, 5, u"区域名称"_s, DBComboBoxEh1);
    top->addWidget(chkBatCh, 1, 6);
    top->setColumnStretch(7, 1);

    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1, 1);
    std::tie(TabSheet1, DataView1) =
        NewDataViewPage(PageControl1, u"TabSheet1"_s, u"汇总数据"_s, u"DataView1"_s, cdsSum);
    auto* page = static_cast<QVBoxLayout*>(TabSheet1->layout());
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    grid->setFrozenCols(6);
    grid->onGetCellParams = [this](platform::DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };
    connect(grid, &platform::DBGridEh::gridDblClick, this, [this] { DataView1DataViewGridDblClick(); });
    AddExportAction(DataView1, FormCaption);
    bills::PrepareBillPrint(DataView1);
    prgBar = new QProgressBar(TabSheet1);
    prgBar->setObjectName(u"prgBar"_s);
    prgBar->hide();
    page->addWidget(prgBar);
    mem1 = new QPlainTextEdit(TabSheet1);
    mem1->setObjectName(u"mem1"_s);
    mem1->hide();
    page->addWidget(mem1);
    auto* legend = new QHBoxLayout;
    Legend(TabSheet1, Qt::red, u"累积欠款不等于0"_s, legend);
    legend->addSpacing(20);
    Legend(TabSheet1, Qt::yellow, u"查询日期内无结算数据 前、后余额为空"_s, legend);
    legend->addStretch(1);
    page->addLayout(legend);
    std::tie(TabSheet2, DataView4) = NewDataViewPage(PageControl1, u"TabSheet2"_s, u"明细数据"_s, u"DataView4"_s, cds);
    DataView4->DataViewGrid->setColumns(DetailColumns(DetailGrid::Groups));
    DataView4->DataViewGrid->setFrozenCols(3);
    BindPage(this, PageControl1, TabSheet1, DataView1, cdsSum, Button1, nullptr);
    BindPage(this, PageControl1, TabSheet2, DataView4, cds, Button1, nullptr);
    // The signal fires for a click on the tab and for the page switch made by a double click in
    // the bill, so both load the details through TabSheet2Show().
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) TabSheet2Show();
    });
}

void Tfrm_BalanceQry::FormCreate() {
    // The bill and its details must come from the same server. cdsDayData gets its server from
    // cdsSum in QueryBatch(); cdsSite is left as it is.
    if (dm_GlobalData->BillServer) {
        cdsSum->setRemoteServer(dm_GlobalData->BillServer);
        cds->setRemoteServer(dm_GlobalData->BillServer);
    }
    LoginSite = GetGlobalValue(u"site"_s);
    const QString financeCenter = GetGlobalValue(u"FinanceCenter"_s);
    const QDate today = QDate::currentDate();
    // Yesterday 18:00:00 to today 17:59:59. SQL's between includes both ends, so stopping one
    // second short keeps two successive days from sharing a row stamped 18:00:00.
    DBDateTimeEditEh3->setText(today.addDays(-1).toString(u"yyyy-MM-dd"_s) + u" 18:00:00"_s);
    DBDateTimeEditEh4->setText(today.toString(u"yyyy-MM-dd"_s) + u" 17:59:59"_s);
    GuardedQuiet(this, [&] {
        const QStringList areas = DistinctValues(*GetGlobalDataSet(u"area"_s), u"AREA_NAME"_s, All);
        DBComboBoxEh4->setItems(areas);
        DBComboBoxEh4->setKeyItems(areas);
        DBComboBoxEh4->setItemIndex(0);
        const QStringList ranges = DistinctValues(*GetGlobalDataSet(u"range"_s), u"RANGE_NAME"_s, All);
        DBComboBoxEh1->setItems(ranges);
        DBComboBoxEh1->setKeyItems(ranges);
        DBComboBoxEh1->setItemIndex(0);
    });
    const bool isCenter = bills::KeepsAccounts(this, LoginSite);
    DBLookupComboboxEh4->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh5->setListSource(dm_GlobalData->AllSite);
    GuardedQuiet(this, [&] {
        // cdsCenter carries the site rows under a filter of its own. Filtering AllSite itself
        // would also shorten the lists of the two boxes bound to it above.
        cdsCenter->setData(dm_GlobalData->AllSite->data(false));
        cdsCenter->setFilter(u"type='中心' or type='财务中心' or type='二级财务中心'"_s);
        cdsCenter->setFiltered(true);
    });
    DBLookupComboboxEh1->setListSource(cdsCenter);
    bills::PresetCenterAndSite(DBLookupComboboxEh4, DBLookupComboboxEh5, LoginSite, financeCenter, isCenter);
    BuildBillPivotSql();
}

// The group columns come from the type table once per form, grouped by SUM_NAME2.
void Tfrm_BalanceQry::BuildBillPivotSql() {
    GuardedQuiet(this, [&] {
        ClientDataSet* comm2 = dm_BasicData->comm2;
        comm2->close();
        // The order keeps the types of one SUM_NAME2 together for BuildBillColumns(). The
        // condition drops 其它费 and also rows whose SUM_NAME is null, because a comparison with null
        // is not true in SQL.
        comm2->setCommandText(
            u"select /*+index(a,TAB_BALANCE_TYPE_U)*/ a.SUM_NAME,a.SUM_NAME2, a.BALANCE_TYPE from TAB_BALANCE_TYPE a "
            u"where a.SUM_NAME<>'其它费' order by a.SUM_NAME2"_s);
        comm2->open();
        Groups = BuildBillColumns(*comm2);
        comm2->close();
    });
}

// Both ways of querying pass through here before a statement is built. CheckDateRange() answers
// true when the range is refused, hence the negation; its 32 days match the caption of the dates
// box.
bool Tfrm_BalanceQry::Validate() {
    if (DBLookupComboboxEh4->text().isEmpty()) {
        platform::MessageService::instance().warning(u"详细：\"结算中心\"必须选择！"_s, Caption());
        DBLookupComboboxEh4->setFocus();
        return false;
    }
    return !CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), 32, true);
}

// Besides returning the statement, this records what DrillText() needs, the filter coming back
// through the last argument of GroupBillText(). Call it only when the bill is about to be run, or
// the drill-down will describe a bill that is not on screen.
QString Tfrm_BalanceQry::SingleBillText() {
    GroupBillParams p;
    p.center = DBLookupComboboxEh4->text();
    p.site = DBLookupComboboxEh5->text();
    p.area = DBComboBoxEh4->text().trimmed();
    p.range = DBComboBoxEh1->text().trimmed();
    p.superior = DBLookupComboboxEh1->text();
    p.start = DBDateTimeEditEh3->text();
    p.end = DBDateTimeEditEh4->text();
    p.settled = RadioButton1->isChecked();
    BillCenter = p.center;
    // The index hint and the date column change together, and BatchSiteText() makes the same
    // pairing: I2 with balance_date, I1 with finance_date.
    DrillIndex = p.settled ? u"TAB_BALANCE_DETAIL_I2"_s : u"TAB_BALANCE_DETAIL_I1"_s;
    DrillDate = p.settled ? u"balance_date"_s : u"finance_date"_s;
    return GroupBillText(Groups, p, &DrillFilter);
}

// Lists the sites a batch runs through. The center is a fixed condition because Validate()
// requires one; the other boxes add theirs only when filled, and in the area and range boxes the
// entry `All` counts as not filled.
QString Tfrm_BalanceQry::BatchSitesText() const {
    const QString area = DBComboBoxEh4->text().trimmed(), range = DBComboBoxEh1->text().trimmed();
    const QString superior = DBLookupComboboxEh1->text().trimmed(), site = DBLookupComboboxEh5->text().trimmed();
    SqlText sql(u"select /*+index(a,SUPERIOR_FINANCE_CENTER)*/ a.* from TAB_SITE a  where a.SUPERIOR_FINANCE_CENTER=");
    sql.text(DBLookupComboboxEh4->text().trimmed());
    sql.when(area != All && !area.isEmpty(), [&](SqlText& s) { s.add(u" and a.AREA_NAME=").text(area); });
    sql.when(!superior.isEmpty(), [&](SqlText& s) { s.add(u" and a.SUPERIOR_SITE=").text(superior); });
    sql.when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and a.site_name=").text(site); });
    sql.when(range != All && !range.isEmpty(), [&](SqlText& s) { s.add(u" and a.RANGE_NAME=").text(range); });
    return sql;
}

// Builds the bill of one site from the inside out: `inner` sums its confirmed details, `middle`
// selects the other fee over that, `sites` joins the result to the account row, and OuterSelect()
// supplies the head around it all. Like SingleBillText(), it also stores the values for the
// drill-down.
QString Tfrm_BalanceQry::BatchSiteText(const QString& center, const QString& site) {
    const bool settled = RadioButton1->isChecked();
    const QString D = settled ? u"balance_date"_s : u"finance_date"_s;
    const QString X = settled ? u"TAB_BALANCE_DETAIL_I2"_s : u"TAB_BALANCE_DETAIL_I1"_s;
    const QString box = DBLookupComboboxEh4->text();
    BillCenter = box;
    DrillIndex = X;
    DrillDate = D;
    SqlText period(u" where t.");
    period.add(D).add(u" between ").date(DBDateTimeEditEh3->text()).add(u" and ").date(DBDateTimeEditEh4->text());
    SqlText filter(period);
    filter.add(u" and (t.center_name=").text(center).add(u" ) and t.site_name=").text(site).add(u" and t.bl_confirm=1");
    // This takes the center from the box and leaves out the site, so it comes out the same for
    // each site of a batch; DrillText() adds the site of the selected row. The statement's own
    // filter above uses the center and site passed in.
    DrillFilter = SqlText(period)
                      .add(u" and (t.center_name=")
                      .text(box)
                      .add(u"  or t.site_name=")
                      .text(box)
                      .add(u") and t.bl_confirm=1");
    // Only the range, with no column in front; OuterSelect() gets the column separately as D.
    SqlText rt(u" between ");
    rt.date(DBDateTimeEditEh3->text()).add(u" and ").date(DBDateTimeEditEh4->text()).add(u" ");
    SqlText inner(u"select /*+index(t,");
    inner.add(X).add(u")*/t.site_name ").add(Groups.sums).add(filter).add(u" group by t.SITE_NAME");
    SqlText middle(Groups.otherFee);
    middle.add(u" from (").add(inner).add(u") t ");
    SqlText sites(Groups.siteHead);
    // The left join keeps an account that has no confirmed details in the period, so its site
    // still appears in the bill.
    sites.add(Groups.siteColumns)
        .add(u" from tab_balance_account a left join (")
        .add(middle)
        .add(u") b on a.site_name=b.site_name where (a.center_name=")
        .text(center)
        .add(u" ) and a.site_name=")
        .text(site);
    SqlText sql = OuterSelect(Groups, X, D, box, rt, false);
    // The bracket closes the subselect that OuterSelect() leaves open around `sites`.
    return sql.add(sites).add(u") a left join tab_site c  on c.site_name = a.站点  order by a.站点");
}

void Tfrm_BalanceQry::Button1Click() {
    PageControl1->setCurrentWidget(TabSheet1);
    if (chkBatCh->isChecked())
        QueryBatch();
    else
        QuerySingleBill();
}

void Tfrm_BalanceQry::QuerySingleBill() {
    bool done = false;
    // The destructor runs on each way out, so the bill page comes to the front even when
    // Validate() refuses. `done` is a reference and therefore shows what RunQuery() returned; the
    // columns are rebuilt only after a query that succeeded.
    struct Finally {
        Tfrm_BalanceQry* f;
        bool& done;
        ~Finally() {
            f->PageControl1->setCurrentWidget(f->TabSheet1);
            if (done && f->cdsSum->active()) f->FormatBill();
        }
    } finally{this, done};
    if (!Validate()) return;
    const QString sql = SingleBillText();
    // The hidden memo gets the statement before it runs, so it also holds one that fails.
    mem1->setPlainText(sql);
    done = RunQuery(this, WorkPanel1, cdsSum, sql);
}

void Tfrm_BalanceQry::LoadBatchSites() {
    RunQuery(this, nullptr, cdsSite, BatchSitesText());
}

void Tfrm_BalanceQry::QueryBatch() {
    if (!Validate()) return;
    LoadBatchSites();
    // Without a site list there is nothing to loop over, and cdsSum keeps the bill it had.
    if (!cdsSite->active()) return;
    // However the loop ends, this makes cdsSum read-only again and hides the progress bar.
    struct Finally {
        Tfrm_BalanceQry* f;
        ~Finally() {
            f->cdsSum->setReadOnly(true);
            f->prgBar->hide();
            f->PageControl1->setCurrentWidget(f->TabSheet1);
        }
    } finally{this};
    prgBar->setRange(0, cdsSite->recordCount());
    prgBar->setValue(0);
    prgBar->show();
    bool first = true;
    Guarded(this, [&] {
        for (cdsSite->first(); !cdsSite->eof(); cdsSite->next()) {
            const QString sql =
                BatchSiteText(cdsSite->asString(u"SUPERIOR_FINANCE_CENTER"_s), cdsSite->asString(u"Site_name"_s));
            mem1->setPlainText(sql);
            cdsDayData->close();
            cdsDayData->setRemoteServer(cdsSum->remoteServer());
            cdsDayData->setCommandText(sql);
            cdsDayData->open();
            // The first site's rows replace cdsSum as a whole, which gives it its fields and lets
            // FormatBill() build the columns. Later sites are appended to it, so it has to stay
            // writable until the loop is over.
            if (first) {
                cdsSum->close();
                cdsSum->setReadOnly(false);
                cdsSum->setData(cdsDayData->data(false));
                FormatBill();
                first = false;
            } else {
                for (cdsDayData->first(); !cdsDayData->eof(); cdsDayData->next()) {
                    cdsSum->append();
                    // Values are matched by field name, not position, and a field that cdsSum
                    // lacks is skipped.
                    for (const platform::FieldDef& f : cdsDayData->fieldDefs())
                        if (cdsSum->fieldIndex(f.name) >= 0) cdsSum->setValue(f.name, cdsDayData->value(f.name));
                    cdsSum->post();
                }
            }
            prgBar->setValue(prgBar->value() + 1);
            // The loop blocks the event loop, so without this the progress bar would not repaint
            // between sites.
            QApplication::processEvents();
        }
        // Appended rows stand in the change log as inserts; merging turns them into plain data
        // with no changes pending.
        if (cdsSum->active()) cdsSum->mergeChangeLog();
    });
    // The rows came in through setData() and append(), so the key is cleared here directly instead
    // of relying on afterOpen.
    DrillKey.clear();
    UpdateHeader();
}

// The set of fee columns depends on Groups, so the grid's columns are derived from the fields
// cdsSum really has. It must therefore hold data before this is called.
void Tfrm_BalanceQry::FormatBill() {
    QList<QString> fields;
    for (const platform::FieldDef& f : cdsSum->fieldDefs()) fields << f.name;
    DataView1->DataViewGrid->setColumns(BillColumns(fields));
    UpdateHeader();
}

void Tfrm_BalanceQry::UpdateHeader() {
    SetBillHeader(DataView1, BillCenter, DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(),
                  DBLookupComboboxEh5->text(), Receivable, Received, Debt);
}

void Tfrm_BalanceQry::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // The yellow test comes second and wins: a row with a debt of 120 and an empty 后余额 turns
    // yellow, not red. A debt that is empty converts to 0 and leaves the row uncoloured here.
    if (p.value(Debt).toDouble() != 0) p.background = Qt::red;
    if (p.value(u"前余额"_s).toString().isEmpty() || p.value(u"后余额"_s).toString().isEmpty())
        p.background = Qt::yellow;
}

QString Tfrm_BalanceQry::SelectedField() const {
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    const int column = grid->currentIndex().column();
    // With no current cell the column is -1; that and an index past the designed columns give an
    // empty name.
    if (column < 0 || column >= grid->columnCountDesigned()) return QString();
    return grid->column(column).fieldName;
}

void Tfrm_BalanceQry::DataView1DataViewGridDblClick() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString field = SelectedField();
    if (Groups.isGroup(field) || field == OtherFee || field == Total) PageControl1->setCurrentWidget(TabSheet2);
}

// Builds the details' statement for the current row's site. A group narrows it to the group's own
// types, OtherFee to the types in no group, and Total leaves the types open. Another field gives
// an empty string, on which TabSheet2Show() runs nothing.
QString Tfrm_BalanceQry::DrillText(const QString& field) const {
    const qsizetype group = Groups.names.indexOf(field);
    if (group < 0 && field != OtherFee && field != Total) return QString();
    const QString site = cdsSum->asString(u"站点"_s);
    SqlText sql(u"select /*+index(t,");
    sql.add(DrillIndex)
        .add(
            u")*/t.*,c.SERVIC_NAME from tab_balance_detail t left join tab_bill b on t.bill_code=b.bill_code left join "
            u"TAB_SERVICMODE c on b.SERVICMODE=c.SERVIC_CODE")
        .addIf(field != Total, u" ")
        .add(DrillFilter)
        .add(u" and (t.CENTER_NAME=")
        .text(BillCenter)
        .add(u" or t.site_name=")
        .text(BillCenter)
        .add(u") and t.SITE_NAME=")
        .text(site);
    // With no types known the brackets would be empty and the SQL invalid, so the condition is
    // then left out and OtherFee lists all types.
    if (field == OtherFee && !Groups.allTypes.isEmpty())
        sql.add(u" and t.balance_type not in (").add(Groups.allTypes).add(u")");
    else if (group >= 0)
        sql.add(u" and t.balance_type in (").add(Groups.typeLists[group]).add(u")");
    return sql.add(u" order by t.CENTER_NAME,t.SITE_NAME,t.").add(DrillDate).add(u",t.balance_order");
}

void Tfrm_BalanceQry::TabSheet2Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString field = SelectedField();
    // Site and column together name a cell. Returning to the tab with the same cell keeps the rows
    // in cds, and a column from NoDrill leaves the earlier details in view.
    const QString key = cdsSum->asString(u"站点"_s) + field;
    if (key == DrillKey || NoDrill.contains(field)) return;
    const QString sql = DrillText(field);
    if (sql.isEmpty()) return;
    // The key is stored only after a query that succeeded, so a failed drill-down is tried again
    // the next time the tab is shown.
    if (RunQuery(this, nullptr, cds, sql)) DrillKey = key;
}
