/*
 * Builds the statements of the fee audit and runs the form around them. A query by waybill list or
 * by date range fills cdsSum with unsettled fees grouped by station, and its where clause is kept
 * in FilterText. The detail page, the marking and the booking all reuse that text, so they follow
 * the last query and not what the input fields show now. An audit run takes the ticked stations
 * one at a time: it marks their open scans with the run's listing code, then books charges from
 * the scans carrying that code. SumTag remembers the query mode, and only a date query can be
 * audited.
 */
#include "ufrm_BalanceFee.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "ufrm_Progress.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "usqltext.h"
#include "uguestlibrary.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>
#include <remote/remoteserver.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;
using namespace Qt::StringLiterals;

namespace {

const QString Money = u"#,##0.00"_s;

// Read-only from the start, so making a grid editable opens only the columns built another way,
// such as the tick.
DBGridColumn col(const char* field, const char* title, int width) {
    return DBGridColumn(QString::fromLatin1(field), QString::fromUtf8(title), width).readOnlyColumn();
}
// Gives the column two footers, the label first and the sum second. Counts and weights pass no
// format, amounts pass Money.
DBGridColumn summed(DBGridColumn c, const char* label, const QString& format = QString()) {
    return c.withFooters({DBGridFooter::staticText(QString::fromUtf8(label)), DBGridFooter::sum(format)});
}

// The fields are the aliases of TFeeAuditSql::Summary. bl_select is a constant 0 in that statement
// and exists only on the client, where a tick turns it to 1.
QList<DBGridColumn> summaryColumns() {
    return {col("PRE_OR_NEXT_STATION", "网点名称", 120),
            col("site_code", "网点编号", 80),
            col("area_name", "片区名称", 80),
            DBGridColumn::checkColumn(u"bl_select"_s, u"审核"_s, 28),
            summed(col("bill_count", "票数", 70), "总票数"),
            summed(col("WEIGHT", "重量", 70), "总重量"),
            summed(col("TRANSFER_OR_DISPATCH_FEE", "中转费", 80).format(Money), "总金额", Money),
            summed(col("OTHER_FEE", "应收派件费", 80).format(Money), "总金额", Money),
            summed(col("NET_MANAGE_FEE", "扫描费", 80).format(Money), "总金额", Money),
            summed(col("sum_fee", "合计金额", 80).format(Money), "总金额", Money)};
}

QList<DBGridColumn> detailColumns() {
    return {col("BILL_CODE", "运单编号", 80),
            col("SUB_BILL_CODE", "子单号", 80),
            col("OWNER_BAG_NO", "袋号", 80),
            col("SCAN_TYPE", "扫描类型", 54),
            col("SCAN_SITE", "扫描网点", 70),
            col("SCAN_DATE", "扫描日期", 120),
            col("SCAN_MAN", "扫描人", 60),
            col("SCAN_MAN_CODE", "扫描人编号", 50),
            col("REGISTER_DATE", "录入日期", 120),
            col("DISPATCH_OR_SEND_MAN", "收/派件员", 60),
            col("SEND_SITE", "寄件网点", 70),
            col("PRE_OR_NEXT_STATION", "上一网点", 70),
            col("DISPATCH_SITE", "目的网点", 70),
            summed(col("PIECE", "件数", 50), "总件数"),
            summed(col("WEIGHT", "重量", 60), "总重量"),
            col("CLASS", "班次", 60),
            col("GOODS_TYPE", "物品类别", 60),
            col("FAST_TYPE", "快件类型", 60),
            summed(col("TRANSFER_OR_DISPATCH_FEE", "中转/派件费", 70).format(Money), "总金额", Money),
            summed(col("other_fee", "应收派件费", 70).format(Money), "总金额", Money),
            summed(col("NET_MANAGE_FEE", "扫描费", 70).format(Money), "总金额", Money),
            summed(col("TOPAYMENT", "到付款", 70).format(Money), "总金额", Money),
            col("REMARK", "备注", 200)};
}

QString book(const TFeeAuditSql::Booking& b, const char16_t* type, const char16_t* column) {
    const QString fee = QString::fromUtf16(column);
    SqlText sql(u"insert into tab_balance_detail select sys_guid(),sysdate,");
    sql.text(QString::fromUtf16(type)).add(u",0,0,").text(b.caption).add(u",").text(b.listingCode);
    sql.add(u",a.").add(fee).add(u",a.").add(fee).add(u",sysdate,'用户',").text(b.financeCenter);
    sql.add(u",a.PRE_OR_NEXT_STATION,0,0,0,1,'',").text(b.employeeName).add(u",").text(b.employeeCode).add(u",");
    sql.text(b.site).add(u",'','','' from (select ").add(TFeeAuditSql::HintDates).add(u" ").text(b.station);
    sql.add(u" as PRE_OR_NEXT_STATION,-sum(a.").add(fee).add(u") as ").add(fee).add(u" from tab_scan_come a ");
    sql.add(b.filter)
        .add(u" and a.PRE_OR_NEXT_STATION=")
        .text(b.station)
        .add(u" and a.LISTING_CODE=")
        .text(b.listingCode);
    // A sum without group by returns one row even when no scan matched. Its null, like a zero
    // total, is dropped here, so no empty charge is booked.
    return sql.add(u") a where  nvl(a.").add(fee).add(u",0)<>0");
}

}  // namespace

// The filters start with " where" and end in a complete condition, because the statements using
// them append " and ..." directly. An empty userSite falls back to the single login site.
QString TFeeAuditSql::BillFilter(const QString& inList, const QString& userSite, const QString& site) {
    // userSite is the login's own parenthesised list of quoted names, taken as it stands.
    SqlText sql(u" where a.bill_code in ");
    // inList must already be a complete list for "in"; Button1Click leaves before this call when
    // the list is empty.
    sql.add(inList);
    if (!userSite.isEmpty())
        sql.add(u" and a.scan_site in ").add(userSite);
    else
        sql.add(u" and a.scan_site=").text(site);
    // Scans without a transfer fee are left out here and in DateFilter, even when they carry one
    // of the other fees, so they are neither summed nor marked.
    return sql.add(u" and nvl(a.TRANSFER_OR_DISPATCH_FEE,0)<>0");
}

// Both ends of the range are inclusive. An empty previous or destination station adds no
// condition, so it means every station.
QString TFeeAuditSql::DateFilter(const QString& start, const QString& end, const QString& scanSite,
                                 const QString& previous, const QString& destination) {
    SqlText sql(u" where a.scan_date between ");
    sql.date(start).add(u" and ").date(end).add(u" and a.scan_site=").text(scanSite);
    sql.when(!previous.isEmpty(), [&](SqlText& s) { s.add(u" and a.PRE_OR_NEXT_STATION=").text(previous); });
    sql.when(!destination.isEmpty(), [&](SqlText& s) { s.add(u" and a.DISPATCH_SITE=").text(destination); });
    return sql.add(u" and nvl(a.TRANSFER_OR_DISPATCH_FEE,0)<>0");
}

// Besides naming the query, this text is stored in each row the audit books. The optional previous
// and destination stations do not appear in it.
QString TFeeAuditSql::DateCaption(const QString& scanSite, const QString& start, const QString& end) {
    return u"审核结算费用："_s + scanSite + u"["_s + start + u" 至 "_s + end + u"]"_s;
}

// Sums the unsettled scans per station, then keeps the stations that have an open account under
// the finance center. A null bl_balance_id counts as unsettled, like 0.
QString TFeeAuditSql::Summary(const QString& hint, const QString& filter, const QString& financeCenter) {
    SqlText sql(u"select a.*,c.site_code,c.area_name from (select ");
    // Weight is taken only from rows without a sub-bill code, while every row with a waybill
    // number is counted. One main row and two sub-bill rows of weight 10 each give WEIGHT 10 and
    // bill_count 3.
    sql.add(hint).add(
        u"a.PRE_OR_NEXT_STATION,0 as bl_select,sum(nvl(case when SUB_BILL_CODE is null then a.WEIGHT else 0 end,0)) as "
        u"WEIGHT,count(a.BILL_CODE) as bill_count,sum(nvl(TRANSFER_OR_DISPATCH_FEE,0)) as TRANSFER_OR_DISPATCH_FEE,"
        u"sum(nvl(OTHER_FEE,0)) as OTHER_FEE,sum(nvl(NET_MANAGE_FEE,0)) as "
        u"NET_MANAGE_FEE,sum(nvl(TRANSFER_OR_DISPATCH_FEE,0)"
        u"+nvl(OTHER_FEE,0)+nvl(NET_MANAGE_FEE,0)) as sum_fee from tab_scan_come a ");
    sql.add(filter).add(u" and nvl(a.bl_balance_id,0)=0 group by a.PRE_OR_NEXT_STATION) a ");
    // Both joins are inner: a station missing from tab_balance_account or tab_site does not appear
    // in the summary and so cannot be ticked.
    sql.add(
        u"inner join tab_balance_account b on a.PRE_OR_NEXT_STATION=b.site_name inner join tab_site c on "
        u"a.PRE_OR_NEXT_STATION=c.site_name where b.center_name=");
    return sql.text(financeCenter).add(u" and b.bl_open=1");
}

// Uses the filter and the unsettled test of Summary, so it lists the scans behind one summary row.
// The index hint follows the query mode. The left join keeps scans whose waybill is not in
// tab_bill and shows their TOPAYMENT as 0.
QString TFeeAuditSql::Detail(bool byDate, const QString& filter, const QString& station) {
    SqlText sql(u"select ");
    sql.add(byDate ? HintDates : HintBills)
        .add(
            u"a.*,nvl(b.TOPAYMENT,0) as TOPAYMENT from tab_scan_come a left join tab_bill b on "
            u"a.bill_code=b.bill_code ");
    sql.add(filter).add(u" and nvl(a.bl_balance_id,0)=0 and PRE_OR_NEXT_STATION=").text(station);
    return sql.add(u" order by a.scan_site,a.PRE_OR_NEXT_STATION");
}

// The unsettled test makes the update skip scans that were settled after the summary was read. The
// listing code written here is what the booking statements select by, so they charge just the
// scans this update took.
QString TFeeAuditSql::Mark(const QString& listingCode, const QString& filter, const QString& station) {
    SqlText sql(u"update ");
    sql.add(HintDates).add(u" tab_scan_come a set a.bl_balance_id=1,a.LISTING_CODE=").text(listingCode).add(u" ");
    sql.add(filter).add(u" and nvl(a.bl_balance_id,0)=0 and a.PRE_OR_NEXT_STATION=").text(station);
    return sql;
}

// The first text is the charge type stored in the row, the second the column to sum. The scan fee
// shown in the summary has no booking of its own.
QString TFeeAuditSql::BookTransfer(const Booking& b) {
    return book(b, u"中转费", u"TRANSFER_OR_DISPATCH_FEE");
}
QString TFeeAuditSql::BookDispatch(const Booking& b) {
    return book(b, u"应收派件费", u"OTHER_FEE");
}

// Fourteen digits down to the second, so a run started at 09:05:07 gets a code ending in 090507.
QString TFeeAuditSql::ListingCode(const QDateTime& at) {
    return at.toString(u"yyyyMMddHHmmss"_s);
}

// The order matters: buildLayout binds the data sets to the pages, so they are created first, and
// FormCreate fills controls that buildLayout has made.
Tfrm_BalanceFee::Tfrm_BalanceFee(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceFee"_s);
    SetCaption(FormCaption);
    cdsSum = NewDataSet(this, u"cdsSum"_s);
    // Rows may be changed for the tick, but not inserted or deleted.
    cdsSum->setAllowedOperations(platform::Operation::Modify);
    cds = NewDataSet(this, u"cds"_s, true);
    cdsExec = NewDataSet(this, u"cdsExec"_s);
    buildLayout();
    // Opening the summary clears LastDetailStation, so the detail page loads again after a new
    // query even if the same station is current.
    cdsSum->afterOpen = [this](ClientDataSet&) { cdsSumAfterOpen(); };
    // A tick is the clerk's choice, not a change to store.
    cdsSum->afterPost = [](ClientDataSet& ds) { ds.mergeChangeLog(); };
    InitializeForm();
    FormCreate();
}

// The data set handlers set by this form can call into it, so they are detached while its members
// still exist.
Tfrm_BalanceFee::~Tfrm_BalanceFee() {
    UnhookHandlers(cdsSum, DataView2);
    UnhookHandlers(cds, DataView1);
}

void Tfrm_BalanceFee::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    InputList1 = NewControl<TInputList>(Panel1, u"InputList1"_s);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh1, DBDateTimeEditEh2) = NewDateRangeBox(
        Panel1, u"GroupBox1"_s, u"扫描时间范围(31天以内)"_s, u"DBDateTimeEditEh1"_s, u"DBDateTimeEditEh2"_s);
    // The three station look-ups differ only in name and, later, in list source.
    auto site = [this](const char* name) {
        auto* box = NewSiteLookup(Panel1, QString::fromLatin1(name), {u"网点编号"_s, 80}, {u"网点名称"_s, 120},
                                  {u"所属网点"_s, 120});
        box->setMinimumWidth(120);
        return box;
    };
    DBLookupComboboxEh3 = site("DBLookupComboboxEh3");
    DBLookupComboboxEh5 = site("DBLookupComboboxEh5");
    DBLookupComboboxEh1 = site("DBLookupComboboxEh1");
    // The buttons take no focus when clicked, so a look-up being typed in keeps it; Button1Click
    // moves the focus itself for that reason.
    Button2 = NewButton(Panel1, u"Button2"_s, u"审核(&1)"_s, Qt::NoFocus, [this] { Button2Click(); });
    Button3 = NewButton(Panel1, u"Button3"_s, u"全选"_s, Qt::NoFocus, [this] { Button3Click(); });
    // Not added to the grid below; BindPage passes it to both pages as their query button.
    Button1 = NewButton(
        Panel1, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 2, 1);
    AddCaptioned(top, 0, 2, u"扫描网点"_s, DBLookupComboboxEh3);
    AddCaptioned(top, 1, 2, u"上一站"_s, DBLookupComboboxEh5);
    AddCaptioned(top, 2, 2, u"目的网点"_s, DBLookupComboboxEh1);
    top->addWidget(Button2, 0, 4);
    top->addWidget(Button3, 1, 4);
    // The empty last column takes the spare width and keeps the controls together on the left.
    top->setColumnStretch(5, 1);

    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1, 1);
    std::tie(TabSheet1, DataView2) =
        NewDataViewPage(PageControl1, u"TabSheet1"_s, u"统计数据"_s, u"DataView2"_s, cdsSum);
    std::tie(TabSheet2, DataView1) = NewDataViewPage(PageControl1, u"TabSheet2"_s, u"明细数据"_s, u"DataView1"_s, cds);
    DataView2->DataViewGrid->setColumns(summaryColumns());
    DataView2->DataViewGrid->setEditable(true);  // the tick only: every other column is read-only
    // A tick changes the edit state of the data source; the empty handler makes that change
    // trigger nothing.
    DataView2->DS->onStateChange = [](platform::DataSource&) {};
    DataView1->DataViewGrid->setColumns(detailColumns());
    // Keeps the waybill number in view while the many other columns scroll.
    DataView1->DataViewGrid->setFrozenCols(1);
    connect(DataView2->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView2DataViewGridDblClick(); });
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView1DataViewGridDblClick(); });
    BindPage(this, PageControl1, TabSheet1, DataView2, cdsSum, Button1, nullptr);
    BindPage(this, PageControl1, TabSheet2, DataView1, cds, Button1, nullptr);
    // The detail is loaded only when its page comes to the front, whether by a click on the tab or
    // by a double click in the summary.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheet2) TabSheet2Show();
    });
}

void Tfrm_BalanceFee::FormCreate() {
    Login = LoginContext::Read();
    FinanceCenter = Login.superiorTwoFinanceCenter;
    // The same global value also decides in BillFilter between the user's list of sites and the
    // login site.
    const bool userSites = !GetGlobalValue(u"userSite"_s).isEmpty();
    DBLookupComboboxEh3->setListSource(userSites ? dm_GlobalData->UserSite : dm_GlobalData->loginSiteOwner);
    DBLookupComboboxEh5->setListSource(dm_GlobalData->site);
    DBLookupComboboxEh1->setListSource(dm_GlobalData->site);
    DBLookupComboboxEh3->setText(Login.site);
    const QDate today = QDate::currentDate();
    // The default range runs from noon yesterday to one second before noon today. As both ends are
    // inclusive, the ranges of consecutive days meet without sharing a second.
    DBDateTimeEditEh1->setText(today.addDays(-1).toString(u"yyyy-MM-dd"_s) + u" 12:00:00"_s);
    DBDateTimeEditEh2->setText(today.toString(u"yyyy-MM-dd"_s) + u" 11:59:59"_s);
}

// Everything is worked out in local variables first, so leaving early on missing input keeps the
// last summary together with the filter that belongs to it.
void Tfrm_BalanceFee::Button1Click() {
    const bool byBill = InputList1->CheckBox1->isChecked();
    QString filter, caption, hint;
    if (byBill) {
        const QString inList = InputList1->BillList();
        if (inList.isEmpty()) return;
        filter = TFeeAuditSql::BillFilter(inList, GetGlobalValue(u"userSite"_s), Login.site);
        hint = TFeeAuditSql::HintBills;
        caption = u"审核结算费用：按单号审核"_s;
    } else {
        const QString scanSite = DBLookupComboboxEh3->text();
        if (scanSite.isEmpty()) {
            MessageService::instance().warning(u"详细：必须先选择\"扫描网点\"。"_s, Caption());
            DBLookupComboboxEh3->setFocus();
            return;
        }
        // A true result means the range was refused, here for instance when it exceeds 31 days.
        if (CheckDateRange(DBDateTimeEditEh1->text(), DBDateTimeEditEh2->text(), 31, true)) return;
        filter = TFeeAuditSql::DateFilter(DBDateTimeEditEh1->text(), DBDateTimeEditEh2->text(), scanSite,
                                          DBLookupComboboxEh5->text(), DBLookupComboboxEh1->text());
        hint = TFeeAuditSql::HintDates;
        caption = TFeeAuditSql::DateCaption(scanSite, DBDateTimeEditEh1->text(), DBDateTimeEditEh2->text());
    }
    Guarded(this, [&] {
        WorkPanel1->setFocus(Qt::OtherFocusReason);  // a look-up being typed commits
        cdsSum->close();
        // These three describe the rows in cdsSum and must change together with them, since the
        // detail page and the audit read them later instead of the input fields.
        FilterText = filter;
        AuditCaption = caption;
        SumTag = byBill ? 0 : 1;
        cdsSum->setCommandText(TFeeAuditSql::Summary(hint, FilterText, FinanceCenter));
        cdsSum->open();
    });
    if (PageControl1->currentWidget() != TabSheet1) PageControl1->setCurrentWidget(TabSheet1);
}

// Loads the scans of the current summary row. Returning to the page on the same station keeps the
// rows already there.
void Tfrm_BalanceFee::TabSheet2Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString station = cdsSum->asString(u"PRE_OR_NEXT_STATION"_s);
    if (station == LastDetailStation) return;
    Guarded(this, [&] {
        cds->close();
        cds->setCommandText(TFeeAuditSql::Detail(SumTag == 1, FilterText, station));
        cds->open();
        // Set only after the open succeeded, so a station whose load failed is tried again on the
        // next visit.
        LastDetailStation = station;
    });
}

// Only switches the page; the page change then calls TabSheet2Show, which does the loading.
void Tfrm_BalanceFee::DataView2DataViewGridDblClick() {
    if (cdsSum->active() && !cdsSum->isEmpty()) PageControl1->setCurrentWidget(TabSheet2);
}

// Only sets ticks and clears none. Rows already ticked are skipped, which spares them an edit and
// a post.
void Tfrm_BalanceFee::Button3Click() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    Guarded(this, [&] {
        RowWalker(*cdsSum, u"全选"_s).Run([](ClientDataSet& ds) {
            if (ds.asInteger(u"bl_select"_s) != 1) {
                ds.edit();
                ds.setValue(u"bl_select"_s, 1);
                ds.post();
            }
            return true;
        });
    });
}

// Audits the ticked stations of a date query, then runs the summary again. The stations are
// collected first, so the loop does not depend on the cursor of cdsSum.
void Tfrm_BalanceFee::Button2Click() {
    MessageService& messages = MessageService::instance();
    // A tick still being edited is posted first, as the walk below moves off the row.
    if (cdsSum->active() && cdsSum->isEditing()) cdsSum->post();
    QStringList stations;
    if (cdsSum->active())
        for (cdsSum->first(); !cdsSum->eof(); cdsSum->next())
            if (cdsSum->asInteger(u"bl_select"_s) == 1) stations << cdsSum->asString(u"PRE_OR_NEXT_STATION"_s);
    if (stations.isEmpty()) {
        messages.warning(u"详细：没有任何数据！"_s, Caption());
        return;
    }
    // Ticks are possible on a waybill query too, so the mode is checked here, before anything is
    // written.
    if (SumTag == 0) {
        messages.information(u"详细：按单号查询的数据不允许审核！"_s, Caption());
        return;
    }
    if (messages.show(u"详细：您确定要审核结算费用吗？"_s, Caption(), MessageService::Icon::Question,
                      MessageService::Buttons::OkCancel, MessageService::Button::Cancel) != MessageService::Button::Ok)
        return;
    // Taken once, before the loop, so all stations of this run share one code.
    ListingCode = TFeeAuditSql::ListingCode(QDateTime::currentDateTime());
    // The values follow the field order of Booking. All are strings, so a swapped pair would still
    // compile and book wrong rows. The last one, the station, is filled in by the loop.
    TFeeAuditSql::Booking b{AuditCaption,       ListingCode, FinanceCenter, Login.employeeName,
                            Login.employeeCode, Login.site,  FilterText,    QString()};
    const QString lastText = cdsSum->commandText();
    cdsSum->disableControls();
    bool done = true;
    ShowProgress(this, Caption(), QString(), static_cast<int>(stations.size()));
    for (const QString& station : stations) {
        StepProgress(u"正在审核：%1"_s.arg(station), -1);
        b.station = station;
        // One transaction per station: a refusal rolls back this station alone, the ones before
        // stay audited and the ones after are left for the next run.
        done = Guarded(
            this,
            [&] {
                ScopedTransaction tx(*cdsExec);
                // The marking has to come first: the two bookings find their scans by the listing
                // code it writes, and would sum nothing before it.
                for (const QString& sql : {TFeeAuditSql::Mark(ListingCode, FilterText, station),
                                           TFeeAuditSql::BookTransfer(b), TFeeAuditSql::BookDispatch(b)}) {
                    cdsExec->setCommandText(sql);
                    cdsExec->execute();
                }
                tx.commit();
            },
            u"（网点：%1，此网点及其后的网点未审核）"_s.arg(station));
        // The first failing station ends the run, and the success message below is then skipped.
        if (!done) break;
        // The loop runs on the interface thread, so pending events are handled here to let the
        // progress display repaint.
        QCoreApplication::processEvents();
        QThread::msleep(StationPauseMs);
    }
    StepProgress(QString(), -2);
    if (done) messages.information(u"详细：成功审核结算费用！"_s, Caption());
    cdsExec->close();
    cdsSum->enableControls();
    // Runs after a failure as well. Stations committed before it now have settled scans, so those
    // drop out of the reloaded summary.
    GuardedQuiet(this, [&] {
        cdsSum->close();
        cdsSum->setCommandText(lastText);
        cdsSum->open();
    });
}

// Opens the waybill of the current scan; a waybillQuery set from outside takes the place of the
// library call.
void Tfrm_BalanceFee::DataView1DataViewGridDblClick() {
    if (!cds->active() || cds->isEmpty()) return;
    const QStringList bills{cds->asString(u"bill_code"_s)};
    if (waybillQuery)
        waybillQuery(bills);
    else
        showQuestQuery(bills);
}

void Tfrm_BalanceFee::showQuestQuery(const QStringList& bills) {
    // Bound when the module loaded; a form made without the module reports why it is not.
    const GuestLibrary::ShowQuestQueryFunction call = GuestLibrary::ShowQuestQuery();
    if (!call) {
        MessageService::instance().warning(u"详细："_s + GuestLibrary::Error(), Caption());
        return;
    }
    // The library takes a pointer to a list it may change, so it gets a local copy.
    QStringList list = bills;
    // Both entries are the same host connection. The final argument of the call is the highest
    // index of this array, 1 for two entries, and not its length.
    platform::RemoteServer* const connections[2] = {dm_BasicData->HostConnection, dm_BasicData->HostConnection};
    call(&list, qobject_cast<QApplication*>(QCoreApplication::instance()), screen(), connections, 1);
}
